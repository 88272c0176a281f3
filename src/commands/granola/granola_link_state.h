// What every part of the meeting-notes link shares: its refusal codes, the owner links are bound
// to, the operations lock that serialises link commands, saves, restores and agent-run checks, and
// the table of sign-in attempts waiting for the browser (at most 64, one per member and workspace,
// 600 seconds each). Lock order: operations, then the attempt table, then the connection store's
// lock; the tool host's registry lock only under operations.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/remote_connections.h"
#include "auth/remote_oauth.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "mcp_host/granola.h"
#include "mcp_host/host.h"

namespace velmoria::commands::granola_link {

inline constexpr std::string_view kConnectionUnavailable = "granola_connection_unavailable";
inline constexpr std::string_view kStorageUnavailable = "granola_storage_unavailable";
inline constexpr std::string_view kSignInRequired = "granola_sign_in_required";
inline constexpr std::string_view kCallbackUnavailable = "granola_callback_unavailable";
inline constexpr std::string_view kAccountLimit = "granola_account_limit";
inline constexpr std::string_view kCancelled = "granola_cancelled";
inline constexpr std::string_view kAlreadyConnected = "granola_account_already_connected";
inline constexpr std::string_view kSignInFailed = "granola_sign_in_failed";

inline constexpr std::size_t kMaxPendingAttempts = 64;
inline constexpr std::chrono::seconds kAttemptLifetime{600};

// The tool-server kind: the interface reads "mcp error: <code>".
IpcError refused(std::string_view code);

struct GranolaOwner {
  std::string tenant_id;
  std::string principal;
  bool operator==(const GranolaOwner&) const = default;
};

bool owns(const GranolaOwner& attempt_owner, const GranolaOwner& owner);
mcp_host::GranolaBinding binding(const GranolaOwner& owner, const auth::RemoteAccount& account);
auth::RemoteOwner store_owner(const GranolaOwner& owner);

struct Attempt {
  GranolaOwner owner;
  std::optional<std::string> account_id;
  std::optional<std::string> failure;
  std::chrono::steady_clock::time_point started;
  std::shared_ptr<std::atomic<bool>> cancelled;
};

// The attempts by id; the caller holds `mutex` for every call below.
struct PendingTable {
  std::mutex mutex;
  std::map<std::string, Attempt, std::less<>> attempts;
};

void cancel(const Attempt& attempt);
void prune_pending(PendingTable& table, std::chrono::steady_clock::time_point now);
void cancel_owned_in(PendingTable& table, const GranolaOwner& owner, const std::optional<std::string>& account_id);
Expected<void, IpcError> pending_capacity(PendingTable& table, const GranolaOwner& owner);
Expected<void, IpcError> insert_attempt(PendingTable& table, const GranolaOwner& owner, const std::string& attempt_id,
                                        Attempt attempt);
Expected<void, IpcError> require_live_attempt(PendingTable& table, const GranolaOwner& owner,
                                              std::string_view attempt_id, const std::atomic<bool>& listener_cancelled);

// The running meeting-notes tool servers, as the link reaches them.
class GranolaServers {
 public:
  virtual ~GranolaServers() = default;
  virtual Expected<mcp_host::GranolaSessionInfo, IpcError> start(std::string access_token,
                                                                 const mcp_host::GranolaBinding& binding,
                                                                 const std::optional<std::string>& expected) = 0;
  virtual Expected<bool, IpcError> stop(const mcp_host::GranolaBinding& binding) = 0;
  // Proves the account of the server bound exactly to `binding` again; false when there is none.
  virtual Expected<bool, IpcError> verify(const mcp_host::GranolaBinding& binding) = 0;
  // Narrows the running server of the binding's connection; never widens it.
  virtual Expected<void, IpcError> narrow(const mcp_host::GranolaBinding& binding) = 0;
  // Gives the running server of the binding's connection a refreshed token in place; false when
  // there is none or it cannot take one.
  virtual Expected<bool, IpcError> hand_token(std::string access_token, const mcp_host::GranolaBinding& binding) = 0;
  // Brings the running server of the binding's connection to the binding's permissions (wider or
  // narrower), its account proved and its tools listed again.
  virtual Expected<void, IpcError> resync(const mcp_host::GranolaBinding& binding) = 0;
  // The binding of a registered server the caller may use, or the host's refusal.
  virtual Expected<mcp_host::GranolaBinding, IpcError> binding_of(std::string_view server_id,
                                                                  const mcp_host::McpCaller& caller) = 0;
};

// The tool host's own servers.
std::shared_ptr<GranolaServers> host_servers(mcp_host::McpHost& host);

// How long a callback listener waits, and how often it looks for a connection.
struct ListenerTimes {
  std::chrono::milliseconds deadline = std::chrono::seconds(600);
  std::chrono::milliseconds poll{50};
  std::chrono::milliseconds io{2000};
};

// Everything the link reaches outside itself; the process's own by default, replaced in tests.
struct LinkServices {
  // The workspace's member: the subject of its runtime bearer under the own-call authority.
  std::function<Expected<std::string, IpcError>(std::string_view tenant)> principal_now;
  // The user id of the stored team session of the active sign-in; none when there is none.
  std::function<std::optional<std::string>()> session_user;
  std::shared_ptr<auth::ConnectionStore> store;
  std::shared_ptr<auth::OAuthHttp> http;
  auth::RemoteOAuthSetting oauth;
  std::shared_ptr<GranolaServers> servers;
  std::shared_ptr<PendingTable> pending;
  std::shared_ptr<std::mutex> operations;
  ListenerTimes times;
};

// Unix seconds, or granola_connection_unavailable for a clock before 1970.
Expected<std::uint64_t, IpcError> now(const LinkServices& link);
Expected<GranolaOwner, IpcError> owner_now(const LinkServices& link, std::string_view tenant);
Expected<void, IpcError> check_owner(const LinkServices& link, const GranolaOwner& owner);
Expected<std::vector<auth::RemoteAccount>, IpcError> stored_accounts(const LinkServices& link,
                                                                     const GranolaOwner& owner);

}  // namespace velmoria::commands::granola_link
