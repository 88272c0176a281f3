#include "core/text/unicode_text.h"

#include <algorithm>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include "core/error.h"
#include "core/text/utf8.h"

namespace velmoria::text {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// White_Space among ASCII: tab, line feed, vertical tab, form feed, carriage return and space.
// Answered here without ICU: front matter and names are almost all ASCII.
bool is_ascii_space(char32_t c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

bool is_space_unit(const Utf8Unit& u) { return u.valid && is_unicode_whitespace(u.code_point); }

// The character at `pos`, an ASCII byte without decoding.
Utf8Unit unit_at(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return Utf8Unit{byte, 1, true};
  return decode_utf8_at(text, pos);
}

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

icu::UnicodeString from_utf8(std::string_view text) {
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) fatal("text longer than ICU can take (2 GiB)");
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = upper(c);
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_iequals(text.substr(0, prefix.size()), prefix);
}

bool is_invisible_mark(char32_t c) {
  return c == 0xAD || c == 0x34F || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFE0F || c == 0xFEFF;
}

bool is_unicode_whitespace(char32_t c) {
  if (c < 0x80) return is_ascii_space(c);
  return c <= 0x10FFFF && u_isUWhiteSpace(static_cast<UChar32>(c));
}

namespace {

// Where the last character at or after `begin` that is not white space ends. Trailing ASCII is
// read backwards: an ASCII byte is a character of its own, also in ill-formed text (it is never
// taken into a sequence), so only a text ending in other bytes needs the walk forwards.
std::size_t end_of_text(std::string_view text, std::size_t begin) {
  std::size_t end = text.size();
  while (end > begin) {
    const auto byte = static_cast<unsigned char>(text[end - 1]);
    if (byte >= 0x80) break;
    if (!is_ascii_space(byte)) return end;
    --end;
  }
  // UTF-8 can't be decoded backwards safely when it may be ill-formed, so find the end of the
  // last non-space character going forwards.
  std::size_t last = begin;
  for (std::size_t pos = begin; pos < end;) {
    const Utf8Unit u = unit_at(text, pos);
    pos += u.length;
    if (!is_space_unit(u)) last = pos;
  }
  return last;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Utf8Unit u = unit_at(text, begin);
    if (!is_space_unit(u)) break;
    begin += u.length;
  }
  return text.substr(begin, end_of_text(text, begin) - begin);
}

std::string_view trim_end_unicode_whitespace(std::string_view text) {
  return text.substr(0, end_of_text(text, 0));
}

bool contains_whitespace_or_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Unit u = decode_utf8_at(text, pos);
    if (u.valid && (is_control(u.code_point) || is_unicode_whitespace(u.code_point))) return true;
    pos += u.length;
  }
  return false;
}

bool contains_control(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Unit u = decode_utf8_at(text, pos);
    if (u.valid && is_control(u.code_point)) return true;
    pos += u.length;
  }
  return false;
}

std::string unicode_lower(std::string_view text) {
  return to_utf8(from_utf8(text).toLower(icu::Locale::getRoot()));
}

std::string unicode_upper(std::string_view text) {
  return to_utf8(from_utf8(text).toUpper(icu::Locale::getRoot()));
}

std::string nfc(std::string_view text) {
  // ASCII is its own normal form, and most names are ASCII: they skip the two conversions.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) fatal(fmt::format("ICU NFC data unavailable: {}", u_errorName(status)));
  const icu::UnicodeString in = from_utf8(text);
  icu::UnicodeString out = normalizer->normalize(in, status);
  if (U_FAILURE(status)) fatal(fmt::format("ICU NFC normalisation failed: {}", u_errorName(status)));
  return to_utf8(out);
}

std::string snake_to_lower_camel(std::string_view name) {
  const std::size_t first = name.find_first_not_of('_');
  if (first == std::string_view::npos) return std::string(name);
  const std::size_t last = name.find_last_not_of('_');

  std::string out(name.substr(0, first));
  bool word_start = false;
  for (std::size_t i = first; i <= last; ++i) {
    if (name[i] == '_') {
      word_start = true;
      continue;
    }
    out.push_back(word_start ? upper(name[i]) : name[i]);
    word_start = false;
  }
  out.append(name.substr(last + 1));
  return out;
}

}  // namespace velmoria::text
