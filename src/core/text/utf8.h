// UTF-8 checks and repairs. "Well-formed" is Unicode's definition (Table 3-7): no overlong forms,
// no surrogates, nothing above U+10FFFF, no truncated sequences.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmoria::text {

// One step through UTF-8 text: a whole code point, or one maximal ill-formed subpart (the longest
// run of bytes that starts a well-formed sequence but does not finish it, or a single bad byte).
struct Utf8Unit {
  char32_t code_point = 0;  // U+FFFD when !valid
  std::size_t length = 0;   // bytes consumed; at least 1 unless pos was at the end
  bool valid = false;
};

Utf8Unit decode_utf8_at(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a scalar value; surrogates and values above U+10FFFF append U+FFFD.
void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view text);

// Replaces each maximal ill-formed subpart with one U+FFFD, the practice Unicode recommends (and
// the WHATWG decoder follows), so the count of replacement characters matches other tools.
std::string repair_utf8(std::string_view text);

// The first n characters. An ill-formed subpart counts as one character, the one U+FFFD it would
// become, so the cut never lands inside a sequence.
std::string_view utf8_prefix_chars(std::string_view text, std::size_t n);

// The longest prefix of at most max_bytes bytes that ends on a character boundary.
std::string_view truncate_utf8_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace velmoria::text
