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
  std::uint64_t installed = 0;      // counts installs: which keyring a key came from
  std::optional<WriterKey> writer;  // once read or made
  std::optional<std::chrono::steady_clock::time_point> failed_at;
  std::map<std::string, KeptHead, std::less<>> heads;  // by the log's canonical path
  std::map<std::string, std::string, std::less<>> names;  // a log's path as given, to its canonical one
};

// Never destroyed: the writer's timer may still ask it while the process's statics are destroyed.
Keys& keys() {
  static Keys* k = new Keys;
  return *k;
}

std::string canonical_name(const std::filesystem::path& log) {
  std::error_code ec;
  auto canonical = std::filesystem::weakly_canonical(std::filesystem::absolute(log, ec), ec);
  if (ec || canonical.empty()) return log.lexically_normal().native();
  return canonical.native();
}

// With the keys' lock held. Resolved once per spelling: a write must not walk the folders each time.
const std::string& name_locked(Keys& k, const std::filesystem::path& log) {
  auto it = k.names.find(log.native());
  if (it == k.names.end()) it = k.names.emplace(log.native(), canonical_name(log)).first;
  return it->second;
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
  ++k.installed;
  k.writer.reset();
  k.failed_at.reset();
  k.heads.clear();
  k.names.clear();
}

std::string kept_head_name(const std::filesystem::path& log) {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  return name_locked(k, log);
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
  key.keyring = k.installed;
  k.writer = WriterKey{key.key, false, false, k.installed};
  return key;
}

namespace {

Expected<std::optional<AuditAnchor>, std::string> read_text(const HeadKeyring& keyring, const std::string& name) {
  auto text = keyring.read_head(name);
  if (!text) return std::unexpected(text.error().message);
  if (!*text) return std::optional<AuditAnchor>{};
  auto head = parse_state<AuditAnchor>(**text);
  if (!head) return std::unexpected("the head kept in the keyring is not a head: " + head.error());
  return std::optional<AuditAnchor>(std::move(*head));
}

// The head kept under the log's canonical name; when none is, the one an older version kept under
// the path as it was spelt, until this version keeps one of its own.
Expected<std::optional<AuditAnchor>, std::string> read_kept_locked(const HeadKeyring& keyring, const std::string& name,
                                                                    const std::filesystem::path& log) {
  if (!keyring.read_head) return std::optional<AuditAnchor>{};
  auto head = read_text(keyring, name);
  if (!head || *head || log.native() == name) return head;
  return read_text(keyring, log.native());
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

std::chrono::steady_clock::time_point due_locked(const Keys& k, const KeptHead& kept) {
  if (!kept.written_at) return std::chrono::steady_clock::time_point::min();
  return *kept.written_at + k.keyring->keep_every;
}

}  // namespace

Expected<std::optional<AuditAnchor>, std::string> read_kept_head(const std::filesystem::path& log) {
  std::optional<HeadKeyring> keyring;
  std::string name;
  {
    Keys& k = keys();
    std::lock_guard lock(k.mutex);
    keyring = k.keyring;
    name = name_locked(k, log);
  }
  if (!keyring) return std::optional<AuditAnchor>{};
  return read_kept_locked(*keyring, name, log);
}

std::optional<AuditAnchor> writer_kept_head(const std::filesystem::path& log) {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  if (!k.keyring) return std::nullopt;
  const std::string& name = name_locked(k, log);
  KeptHead& kept = k.heads[name];
  if (!kept.read) {
    auto head = read_kept_locked(*k.keyring, name, log);
    // A keyring that cannot be read now is asked again at the next connection's first write.
    if (!head) return std::nullopt;
    kept.read = true;
    if (!kept.known) kept.known = *head;
  }
  return kept.known;
}

std::optional<std::chrono::steady_clock::time_point> keep_sealed_head(const std::filesystem::path& log,
                                                                      const AuditAnchor& head, std::uint64_t keyring,
                                                                      bool now) {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  // A head sealed with another keyring's key is no head of this one.
  if (!k.keyring || !k.keyring->write_head || keyring != k.installed) return std::nullopt;
  const std::string& name = name_locked(k, log);
  KeptHead& kept = k.heads[name];
  if (kept.known == head && !kept.pending) return std::nullopt;
  kept.pending = head;
  const auto at = std::chrono::steady_clock::now();
  if (now || due_locked(k, kept) <= at) {
    write_kept_locked(k, name, kept, at);
    return std::nullopt;
  }
  return due_locked(k, kept);
}

std::chrono::steady_clock::time_point next_keep_at(const std::filesystem::path& log) {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  if (!k.keyring) return std::chrono::steady_clock::time_point::min();
  auto it = k.heads.find(name_locked(k, log));
  return it == k.heads.end() ? std::chrono::steady_clock::time_point::min() : due_locked(k, it->second);
}

std::optional<std::chrono::steady_clock::time_point> keep_due_heads() {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  if (!k.keyring) return std::nullopt;
  const auto at = std::chrono::steady_clock::now();
  std::optional<std::chrono::steady_clock::time_point> next;
  for (auto& [log, kept] : k.heads) {
    if (!kept.pending) continue;
    const auto due = due_locked(k, kept);
    if (due <= at) write_kept_locked(k, log, kept, at);
    else if (!next || due < *next) next = due;
  }
  return next;
}

void forget_kept_head(const std::filesystem::path& log) {
  Keys& k = keys();
  std::lock_guard lock(k.mutex);
  KeptHead& kept = k.heads[name_locked(k, log)];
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
