#include "core/text/uuid.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <unistd.h>

#include "core/error.h"

namespace velmoria::text {

namespace {

// Random bytes drawn from the generator a batch at a time: one draw costs about as much as a row
// of the audit log spends on everything else of its id. The batch belongs to the thread and to the
// process that drew it, so a forked child never hands out its parent's next ids.
class RandomBatch {
 public:
  void take(std::uint8_t* out, std::size_t n) {
    const pid_t pid = ::getpid();
    if (pid != owner_ || used_ + n > bytes_.size()) {
      if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) fatal("RAND_bytes failed: no random source");
      owner_ = pid;
      used_ = 0;
    }
    std::memcpy(out, bytes_.data() + used_, n);
    // Handed out once: not left in memory after use.
    OPENSSL_cleanse(bytes_.data() + used_, n);
    used_ += n;
  }

 private:
  std::array<std::uint8_t, 512> bytes_{};
  std::size_t used_ = 0;
  pid_t owner_ = 0;
};

}  // namespace

std::string uuid_v4() {
  thread_local RandomBatch batch;
  std::array<std::uint8_t, 16> b{};
  batch.take(b.data(), b.size());
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // variant 10xx
  constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kDigits[b[i] >> 4]);
    out.push_back(kDigits[b[i] & 0x0f]);
  }
  return out;
}

bool is_lower_hyphenated_uuid4(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return text[14] == '4';
}

bool is_canonical_uuid4(std::string_view text) {
  if (!is_lower_hyphenated_uuid4(text)) return false;
  const char variant = text[19];
  return variant == '8' || variant == '9' || variant == 'a' || variant == 'b';
}

}  // namespace velmoria::text
