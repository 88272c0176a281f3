// The meeting-notes link over doubles: an in-memory keyring, a tool-server double that reports a
// fingerprint per token, a principal the test changes, and a scripted or stand-in OAuth client.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "auth/keyring.h"
#include "auth/remote/remote_oauth_fixture.h"
#include "commands/granola/granola_link_save.h"
#include "commands/granola/granola_link_state.h"
#include "core/text/uuid.h"

namespace velmoria::commands::granola_link::test {

inline std::string fingerprint_of(char c) { return std::string(64, c); }

// Running sessions by account id; each token proves the account its fingerprint names.
class FakeServers final : public GranolaServers {
 public:
  Expected<mcp_host::GranolaSessionInfo, IpcError> start(std::string token, const mcp_host::GranolaBinding& binding,
                                                         const std::optional<std::string>& expected) override {
    std::lock_guard lock(mutex);
    ++starts;
    tokens_seen.insert(token);
    if (start_failure) return std::unexpected(IpcError::mcp(*start_failure));
    if (start_hook) start_hook();
    const auto fp = fingerprints.contains(token) ? fingerprints.at(token) : fingerprint_of('a');
    if (expected && *expected != fp) return std::unexpected(IpcError::mcp(std::string(mcp_host::kGranolaChangedText)));
    running[binding.account_id] = binding;
    running_tokens[binding.account_id] = token;
    proved[binding.account_id] = fp;
    return mcp_host::GranolaSessionInfo{mcp_host::McpHandle{"srv-" + binding.account_id, "velmoria-granola", {}, {}}, fp};
  }
  Expected<bool, IpcError> stop(const mcp_host::GranolaBinding& binding) override {
    std::lock_guard lock(mutex);
    return running.erase(binding.account_id) > 0;
  }
  Expected<bool, IpcError> verify(const mcp_host::GranolaBinding& binding) override {
    std::lock_guard lock(mutex);
    auto it = running.find(binding.account_id);
    if (it == running.end() || it->second != binding) return false;
    ++verifications;
    const auto& token = running_tokens.at(binding.account_id);
    const auto fp = fingerprints.contains(token) ? fingerprints.at(token) : fingerprint_of('a');
    if (fp != proved.at(binding.account_id))
      return std::unexpected(IpcError::mcp(std::string(mcp_host::kGranolaChangedText)));
    return true;
  }
  Expected<void, IpcError> narrow(const mcp_host::GranolaBinding& binding) override {
    std::lock_guard lock(mutex);
    auto it = running.find(binding.account_id);
    if (it == running.end()) return {};
    it->second.notes_enabled = it->second.notes_enabled && binding.notes_enabled;
    it->second.transcripts_enabled = it->second.transcripts_enabled && binding.transcripts_enabled;
    return {};
  }
  Expected<bool, IpcError> hand_token(std::string token, const mcp_host::GranolaBinding& binding) override {
    std::lock_guard lock(mutex);
    if (!takes_tokens || !running.contains(binding.account_id)) return false;
    ++handed;
    tokens_seen.insert(token);
    running_tokens[binding.account_id] = token;
    return true;
  }
  Expected<void, IpcError> resync(const mcp_host::GranolaBinding& binding) override {
    std::lock_guard lock(mutex);
    auto it = running.find(binding.account_id);
    if (it == running.end() || it->second == binding) return {};
    ++resyncs;
    it->second = binding;
    const auto& token = running_tokens.at(binding.account_id);
    const auto fp = fingerprints.contains(token) ? fingerprints.at(token) : fingerprint_of('a');
    if (fp != proved.at(binding.account_id))
      return std::unexpected(IpcError::mcp(std::string(mcp_host::kGranolaChangedText)));
    return {};
  }
  Expected<mcp_host::GranolaBinding, IpcError> binding_of(std::string_view server_id,
                                                          const mcp_host::McpCaller& caller) override {
    std::lock_guard lock(mutex);
    for (const auto& [account, binding] : running)
      if ("srv-" + account == server_id) {
        if (caller.workspace != binding.workspace_id || caller.member_id != binding.member_id)
          return std::unexpected(IpcError::mcp("Granola is available only to its connected Velmoria member"));
        return binding;
      }
    return std::unexpected(IpcError::mcp("no such server"));
  }

  bool runs(const std::string& account) {
    std::lock_guard lock(mutex);
    return running.contains(account);
  }

  std::mutex mutex;
  std::map<std::string, std::string> fingerprints;  // token -> fingerprint
  std::map<std::string, mcp_host::GranolaBinding> running;
  std::map<std::string, std::string> running_tokens;  // account -> the token its session holds
  std::map<std::string, std::string> proved;          // account -> the fingerprint proved at start
  std::set<std::string> tokens_seen;
  std::optional<std::string> start_failure;
  std::function<void()> start_hook;
  bool takes_tokens = true;  // false: a running session cannot be handed a new token
  int starts = 0;
  int verifications = 0;
  int handed = 0;
  int resyncs = 0;
};

struct LinkWorld {
  std::shared_ptr<auth::MemorySecretStore> raw = std::make_shared<auth::MemorySecretStore>();
  std::shared_ptr<auth::NativeConnectionStore> store = std::make_shared<auth::NativeConnectionStore>(auth::Keyring(raw));
  std::shared_ptr<FakeServers> servers = std::make_shared<FakeServers>();
  std::shared_ptr<auth::test::ScriptedHttp> http = std::make_shared<auth::test::ScriptedHttp>();
  auth::test::OAuthWorld oauth;
  std::shared_ptr<std::string> principal = std::make_shared<std::string>("user_01");
  // The signed-in session's user, which cancel trusts.
  std::shared_ptr<std::string> session = std::make_shared<std::string>("user_01");
  LinkServices link;
  GranolaOwner owner{"acme", "user_01"};

  LinkWorld() {
    link.principal_now = [p = principal](std::string_view) -> Expected<std::string, IpcError> {
      if (p->empty()) return std::unexpected(IpcError::runtime("call_authority_closed"));
      return *p;
    };
    link.session_user = [s = session]() -> std::optional<std::string> {
      if (s->empty()) return std::nullopt;
      return *s;
    };
    link.store = store;
    link.http = http;
    link.oauth = oauth.setting;
    link.servers = servers;
    link.pending = std::make_shared<PendingTable>();
    link.operations = std::make_shared<std::mutex>();
  }

  auth::OAuthCredential credential(std::string token, std::uint64_t expires_in = 3600) const {
    auth::OAuthCredential c;
    c.client_id = "client_1";
    c.access_token = auth::Secret(std::move(token));
    c.refresh_token = auth::Secret("refresh_1");
    c.expires_at = auth::test::kStart + expires_in;
    return c;
  }

  std::string insert(const std::optional<std::string>& account = std::nullopt,
                     std::shared_ptr<std::atomic<bool>> flag = std::make_shared<std::atomic<bool>>(false)) {
    std::string id = text::uuid_v4();
    std::lock_guard lock(link.pending->mutex);
    EXPECT_TRUE(insert_attempt(*link.pending, owner, id, Attempt{owner, account, std::nullopt,
                                                                std::chrono::steady_clock::now(), std::move(flag)}));
    return id;
  }

  // A sign-in saved as the listener would; the token proves `fp`.
  Expected<void, IpcError> sign_in(const std::string& token, char fp, const std::optional<std::string>& account = {},
                                   std::uint64_t expires_in = 3600) {
    servers->fingerprints[token] = fingerprint_of(fp);
    const auto flag = std::make_shared<std::atomic<bool>>(false);
    const std::string attempt = insert(account, flag);
    return save_connection(link, owner, account, attempt, *flag, credential(token, expires_in));
  }

  std::vector<auth::RemoteAccount> accounts() { return stored_accounts(link, owner).value(); }

  // Every stored item's text, joined: what a leak check scans.
  std::string everything_stored() const {
    std::string out;
    for (const auto& [key, value] : raw->items()) out += key.first + " " + key.second + " " + value + "\n";
    return out;
  }
};

}  // namespace velmoria::commands::granola_link::test
