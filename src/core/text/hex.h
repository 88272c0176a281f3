// Lower-case hexadecimal text of bytes and back. Bytes travel in std::string (any value 0-255),
// the same as everywhere else that carries binary data through text helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::text {

struct HexError {
  std::string message;     // what was wrong, e.g. "not a hex digit"
  std::size_t offset = 0;  // byte offset in the input where it was found
  std::string display() const;
};

std::string hex_encode(std::string_view bytes);
std::string hex_encode(std::span<const std::uint8_t> bytes);

// Accepts upper- and lower-case digits; refuses odd lengths and anything that is not a digit
// (no prefixes, separators or white space).
Expected<std::string, HexError> hex_decode(std::string_view text);

}  // namespace velmoria::text
