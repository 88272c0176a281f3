#include "audit/head_seal.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <map>
#include <mutex>

#include "core/child_process.h"
#include "core/log.h"
#include "core/state_file.h"
#include "core/text/hex.h"

namespace velmoria::audit {
namespace {

// How long the writer goes without asking a keyring that could not give the key.
constexpr std::chrono::seconds kAskAgainAfter{10};

// The newest sealed head of one log as this process keeps it in the keyring.
struct KeptHead {
  bool read = false;                   // the keyring's was read (once per process)
  std::optional<AuditAnchor> known;    // the keyring's, then the last one this process kept
  std::optional<AuditAnchor> pending;  // sealed since the last write to the keyring
  std::optional<std::chrono::steady_clock::time_point> written_at;
};

struct Keys {
  std::mutex mutex;
  std::optional<HeadKeyring> keyring;
  std::optional<WriterKey> writer;  // once read or made
  std::optional<std::chrono::steady_clock::time_point> failed_at;
  std::map<std::string, KeptHead, std::less<>> heads;  // by log path
};

Keys& keys() {
  static Keys k;
  return k;
}

bool is_key(std::string_view value) {
  if (value.size() != 64) return false;
  for (char c : value)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string new_key() {
  unsigned char bytes[32];
  if (RAND_bytes(bytes, sizeof bytes) != 1) fatal("the secure random source failed");
  return text::hex_encode(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

}  // namespace

void install_head_keyring(std::optional<HeadKeyring> keyring) {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  k.keyring = std::move(keyring);
  k.writer.reset();
  k.failed_at.reset();
  k.heads.clear();
}

Expected<std::optional<std::string>, HeadKeyError> read_head_key() {
  std::optional<HeadKeyring> keyring;
  {
    Keys& k = keys();
    std::lock_guard lock(k.mutex);
    keyring = k.keyring;
  }
  if (!keyring) return std::optional<std::string>{};
  auto key = keyring->read();
  if (!key) return std::unexpected(key.error());
  // A value that is not a key of ours cannot have sealed anything: it reads as none.
  if (*key && !is_key(**key)) return std::optional<std::string>{};
  return key;
}

std::optional<WriterKey> writer_head_key() {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  if (k.writer) {
    WriterKey kept = *k.writer;
    k.writer->made_now = false;  // told once
    return kept;
  }
  if (!k.keyring) return std::nullopt;
  const auto now = std::chrono::steady_clock::now();
  if (k.failed_at && now - *k.failed_at < kAskAgainAfter) return std::nullopt;
  auto failed = [&](const std::string& why) -> std::optional<WriterKey> {
    if (!k.failed_at) log_line("[audit] the head of the log is written unsealed for now: {}", sanitize_for_log(why));
    k.failed_at = now;
    return std::nullopt;
  };
  auto stored = k.keyring->read();
  if (!stored) return failed(stored.error().message);
  WriterKey key;
  if (*stored && is_key(**stored)) {
    key.key = **stored;
  } else {
    key.replaced = stored->has_value();
    if (auto kept = k.keyring->write(new_key()); !kept) return failed(kept.error());
    // What the keyring holds is what seals: verification reads it there.
    auto back = k.keyring->read();
    if (!back) return failed(back.error().message);
    if (!*back || !is_key(**back)) return failed("the key just stored cannot be read back");
    key.key = **back;
    key.made_now = true;
  }
  k.failed_at.reset();
  k.writer = WriterKey{key.key, false};
  return key;
}

namespace {

Expected<std::optional<AuditAnchor>, std::string> read_kept_locked(const HeadKeyring& keyring,
                                                                    const std::filesystem::path& log) {
  if (!keyring.read_head) return std::optional<AuditAnchor>{};
  auto text = keyring.read_head(log.native());
  if (!text) return std::unexpected(text.error().message);
  if (!*text) return std::optional<AuditAnchor>{};
  auto head = parse_state<AuditAnchor>(**text);
  if (!head) return std::unexpected("the head kept in the keyring is not a head: " + head.error());
  return std::optional<AuditAnchor>(std::move(*head));
}

// Writes the pending head of `log`; with the keys' lock held.
void write_kept_locked(Keys& k, const std::string& log, KeptHead& kept, std::chrono::steady_clock::time_point now) {
  if (!kept.pending || !k.keyring || !k.keyring->write_head) return;
  kept.written_at = now;
  const AuditAnchor head = *std::exchange(kept.pending, std::nullopt);
  if (auto written = k.keyring->write_head(log, write_json(head).dump()); !written) {
    log_line("[audit] could not keep the log's head in the keyring: {}", sanitize_for_log(written.error()));
    return;
  }
  kept.known = head;
}

}  // namespace

Expected<std::optional<AuditAnchor>, std::string> read_kept_head(const std::filesystem::path& log) {
  std::optional<HeadKeyring> keyring;
  {
    Keys& k = keys();
    std::lock_guard lock(k.mutex);
    keyring = k.keyring;
  }
  if (!keyring) return std::optional<AuditAnchor>{};
  return read_kept_locked(*keyring, log);
}

std::optional<AuditAnchor> writer_kept_head(const std::filesystem::path& log) {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  if (!k.keyring) return std::nullopt;
  KeptHead& kept = k.heads[log.native()];
  if (!kept.read) {
    auto head = read_kept_locked(*k.keyring, log);
    // A keyring that cannot be read now is asked again at the next connection's first write.
    if (!head) return std::nullopt;
    kept.read = true;
    if (!kept.known) kept.known = *head;
  }
  return kept.known;
}

void keep_sealed_head(const std::filesystem::path& log, const AuditAnchor& head, bool now) {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  if (!k.keyring || !k.keyring->write_head) return;
  KeptHead& kept = k.heads[log.native()];
  if (kept.known == head && !kept.pending) return;
  kept.pending = head;
  const auto at = std::chrono::steady_clock::now();
  if (now || !kept.written_at || at - *kept.written_at >= kKeepHeadEvery) write_kept_locked(k, log.native(), kept, at);
}

void forget_kept_head(const std::filesystem::path& log) {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  KeptHead& kept = k.heads[log.native()];
  kept = KeptHead{};
  kept.read = true;
}

void keep_sealed_heads_now() {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  const auto at = std::chrono::steady_clock::now();
  for (auto& [log, kept] : k.heads) write_kept_locked(k, log, kept, at);
}

std::string head_seal(std::string_view key, const AuditAnchor& head) {
  const std::string message = fmt::format("audit-head|{}|{}", head.rows, head.last_hash);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &size))
    fatal("HMAC-SHA256 failed");
  return text::hex_encode(std::string_view(reinterpret_cast<const char*>(mac), size));
}

}  // namespace velmoria::audit
