// Base64 (RFC 4648 section 4) and Base64url (section 5). Bytes travel in std::string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::text {

enum class Base64Padding { with, without };

enum class Base64Mode {
  // Only the one canonical spelling of a byte string: its own alphabet, '=' padding to a multiple
  // of four, no white space, and zero bits after the last encoded byte. Use for anything that is
  // compared, hashed or signed as text.
  strict,
  // For text from encoders we don't control: the padding may be left out and set bits after the
  // last byte are ignored. The alphabet is still enforced, white space is still refused, and
  // padding that is present must be complete.
  lenient,
};

struct Base64Error {
  std::string message;
  std::size_t offset = 0;  // byte offset in the input where the problem was found
  std::string display() const;
};

std::string base64_encode(std::string_view bytes, Base64Padding padding = Base64Padding::with);
std::string base64url_encode(std::string_view bytes, Base64Padding padding = Base64Padding::with);

Expected<std::string, Base64Error> base64_decode(std::string_view text, Base64Mode mode = Base64Mode::strict);
Expected<std::string, Base64Error> base64url_decode(std::string_view text,
                                                    Base64Mode mode = Base64Mode::strict);

}  // namespace velmoria::text
