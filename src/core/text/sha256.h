// SHA-256 through OpenSSL: one-shot over a buffer, or incrementally over data that arrives in parts.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace velmoria::text {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view data);
// The digest as 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  Sha256& update(std::string_view data);
  Sha256& update(std::span<const std::uint8_t> data);
  // The digest of everything given since construction or the previous finish(); the hasher then
  // starts over, so one object can hash several messages in turn.
  Sha256Digest finish();
  std::string finish_hex();

 private:
  evp_md_ctx_st* ctx_ = nullptr;  // null only after being moved from
};

}  // namespace velmoria::text
