#include "core/text/given_name.h"

#include <vector>

#include <unicode/uchar.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::text {
namespace {

constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;

bool is_control_or_separator(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_CONTROL_CHAR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

bool is_format(char32_t c) { return c >= 0x80 && u_charType(static_cast<UChar32>(c)) == U_FORMAT_CHAR; }

// A joiner is kept only between two characters outside ASCII that are themselves no format
// characters: where a script or an emoji sequence needs it.
bool joiner_in_place(const std::vector<char32_t>& chars, std::size_t at) {
  if (at == 0 || at + 1 >= chars.size()) return false;
  const char32_t before = chars[at - 1];
  const char32_t after = chars[at + 1];
  return before >= 0x80 && after >= 0x80 && !is_format(before) && !is_format(after);
}

}  // namespace

Expected<std::string, GivenNameFault> normalise_given_name(std::string_view given, std::size_t max_characters) {
  // Ill-formed UTF-8 comes out of the normalisation as U+FFFD, a visible character.
  std::string name = nfc(trim_unicode_whitespace(given));
  std::vector<char32_t> chars;
  for (std::size_t pos = 0; pos < name.size();) {
    const Utf8Unit unit = decode_utf8_at(name, pos);
    chars.push_back(unit.code_point);
    pos += unit.length;
    // The length is judged first, before a long text is looked at any further.
    if (chars.size() > max_characters) return std::unexpected(GivenNameFault::TooLong);
  }
  for (char32_t c : chars)
    if (is_control_or_separator(c)) return std::unexpected(GivenNameFault::Control);
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (!is_format(chars[i])) continue;
    const bool joiner = chars[i] == kZeroWidthJoiner || chars[i] == kZeroWidthNonJoiner;
    if (!joiner || !joiner_in_place(chars, i)) return std::unexpected(GivenNameFault::Invisible);
  }
  return name;
}

}  // namespace velmoria::text
