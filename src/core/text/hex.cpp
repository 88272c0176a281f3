/*
 * Each byte becomes two characters, high half first, and decoding turns each pair back into a
 * byte. Both directions size the output first and fill it by index; decoding stops at the first
 * fault and returns that instead of a partial result.
 */
#include "core/text/hex.h"

#include <fmt/format.h>

namespace velmoria::text {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexError::display() const {
  return fmt::format("invalid hex text: {} at offset {}", message, offset);
}

std::string hex_encode(std::string_view bytes) {
  std::string out;
  out.resize(bytes.size() * 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Plain char may be signed: byte 0xff would then shift to a negative index into kDigits.
    auto b = static_cast<unsigned char>(bytes[i]);
    out[2 * i] = kDigits[b >> 4];
    out[2 * i + 1] = kDigits[b & 0x0f];
  }
  return out;
}

std::string hex_encode(std::span<const std::uint8_t> bytes) {
  return hex_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Expected<std::string, HexError> hex_decode(std::string_view text) {
  // An even length is what lets the loop read text[i + 1] unchecked. Empty text passes and decodes
  // to an empty string.
  if (text.size() % 2 != 0)
    return std::unexpected(HexError{fmt::format("odd length {}", text.size()), text.size()});
  std::string out;
  out.resize(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int hi = digit_value(text[i]);
    if (hi < 0) return std::unexpected(HexError{"not a hex digit", i});
    int lo = digit_value(text[i + 1]);
    if (lo < 0) return std::unexpected(HexError{"not a hex digit", i + 1});
    // "4f" gives hi 4 and lo 15, so 64 + 15 = 79.
    out[i / 2] = static_cast<char>((hi << 4) | lo);
  }
  return out;
}

}  // namespace velmoria::text
