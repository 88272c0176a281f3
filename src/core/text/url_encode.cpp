/*
 * Escapes text for URLs byte by byte, so a character outside ASCII becomes one %XX for each of its
 * UTF-8 bytes.
 */
#include "core/text/url_encode.h"

namespace velmoria::text {
namespace {

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void append_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[c >> 4];
  out += kHex[c & 15];
}

}  // namespace

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, as a negative char would index outside kHex.
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~') out += static_cast<char>(c);
    else append_escaped(out, c);
  }
  return out;
}

// A literal '+' becomes %2B, which keeps it distinct from a space.
std::string form_urlencode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (is_alnum(c) || c == '*' || c == '-' || c == '.' || c == '_') out += static_cast<char>(c);
    else if (c == ' ') out += '+';
    else append_escaped(out, c);
  }
  return out;
}

}  // namespace velmoria::text
