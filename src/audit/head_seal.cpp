#include "audit/head_seal.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <chrono>
#include <mutex>

#include "core/child_process.h"
#include "core/log.h"
#include "core/text/hex.h"

namespace velmoria::audit {
namespace {

// How long the writer goes without asking a keyring that could not give the key.
constexpr std::chrono::seconds kAskAgainAfter{10};

struct Keys {
  std::mutex mutex;
  std::optional<HeadKeyring> keyring;
  std::optional<WriterKey> writer;  // once read or made
  std::optional<std::chrono::steady_clock::time_point> failed_at;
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
    key.key = new_key();
    key.made_now = true;
    if (auto kept = k.keyring->write(key.key); !kept) return failed(kept.error());
  }
  k.failed_at.reset();
  k.writer = WriterKey{key.key, false};
  return key;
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
