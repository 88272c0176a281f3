// Sizes of well-formed UTF-8 text (strings read from JSON always are) in the units the call
// exchange counts: Unicode scalar values and UTF-16 code units.
#pragma once

#include <cstddef>
#include <string_view>

namespace velmoria::calls {

// Every byte that is not a continuation byte starts one scalar value.
inline std::size_t scalar_count(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++n;
  return n;
}

// A lead byte of a four-byte sequence stands for two UTF-16 units, any other lead byte for one.
inline std::size_t utf16_length(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xc0) == 0x80) continue;
    n += byte >= 0xf0 ? 2 : 1;
  }
  return n;
}

}  // namespace velmoria::calls
