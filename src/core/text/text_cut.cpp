#include "core/text/text_cut.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "core/text/redact.h"
#include "core/text/utf8.h"

namespace velmoria::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One character as the text is read: where its spelling ends, and what it reads as.
struct Unit {
  std::size_t end = 0;
  char32_t scalar = 0;
};

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `digits` hex digits at `at`, or none.
std::optional<char32_t> hex_at(std::string_view text, std::size_t at, std::size_t digits) {
  if (at + digits > text.size()) return std::nullopt;
  char32_t value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    const int d = hex_digit(text[i]);
    if (d < 0) return std::nullopt;
    value = value * 16 + static_cast<char32_t>(d);
  }
  return value;
}

char32_t scalar_or_replacement(char32_t value) {
  return (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF ? kReplacement : value;
}

Unit utf8_unit(std::string_view text, std::size_t pos) {
  const auto byte = static_cast<unsigned char>(text[pos]);
  if (byte < 0x80) return {pos + 1, byte};
  const Utf8Unit u = decode_utf8_at(text, pos);
  return {pos + u.length, u.valid ? u.code_point : kReplacement};
}

// "\uXXXX" (two of them when they are a surrogate pair), "\u{X…}", or a backslash and the
// character after it.
Unit backslash_unit(std::string_view text, std::size_t pos) {
  if (pos + 1 >= text.size()) return {pos + 1, U'\\'};
  if (text[pos + 1] == 'u') {
    if (auto unit = hex_at(text, pos + 2, 4)) {
      char32_t value = *unit;
      if (value >= 0xD800 && value <= 0xDBFF && pos + 12 <= text.size() && text[pos + 6] == '\\' &&
          text[pos + 7] == 'u')
        if (auto low = hex_at(text, pos + 8, 4); low && *low >= 0xDC00 && *low <= 0xDFFF)
          return {pos + 12, 0x10000 + ((value - 0xD800) << 10) + (*low - 0xDC00)};
      return {pos + 6, scalar_or_replacement(value)};
    }
    if (pos + 2 < text.size() && text[pos + 2] == '{') {
      std::size_t close = pos + 3;
      char32_t value = 0;
      while (close < text.size() && close < pos + 9 && hex_digit(text[close]) >= 0)
        value = value * 16 + static_cast<char32_t>(hex_digit(text[close++]));
      if (close > pos + 3 && close < text.size() && text[close] == '}') return {close + 1, scalar_or_replacement(value)};
    }
  }
  const Unit next = utf8_unit(text, pos + 1);
  switch (next.scalar) {
    case U'n': return {next.end, U'\n'};
    case U'r': return {next.end, U'\r'};
    case U't': return {next.end, U'\t'};
    default: return next;
  }
}

// A run of "%XX" that spells one UTF-8 character, or one "%XX" on its own.
std::optional<Unit> percent_unit(std::string_view text, std::size_t pos) {
  auto byte_at = [&](std::size_t at) -> std::optional<unsigned char> {
    if (at >= text.size() || text[at] != '%') return std::nullopt;
    auto value = hex_at(text, at + 1, 2);
    if (!value) return std::nullopt;
    return static_cast<unsigned char>(*value);
  };
  const auto lead = byte_at(pos);
  if (!lead) return std::nullopt;
  if (*lead < 0x80) return Unit{pos + 3, *lead};
  std::string bytes(1, static_cast<char>(*lead));
  for (std::size_t at = pos + 3; bytes.size() < 4; at += 3) {
    const auto more = byte_at(at);
    if (!more || (*more & 0xC0) != 0x80) break;
    bytes += static_cast<char>(*more);
  }
  const Utf8Unit u = decode_utf8_at(bytes, 0);
  if (!u.valid) return Unit{pos + 3, kReplacement};
  return Unit{pos + 3 * u.length, u.code_point};
}

// "&#NNN;", "&#xHHH;" or "&name;". A name this table does not know reads as a character of its
// own, which is all a cut needs of it.
std::optional<Unit> entity_unit(std::string_view text, std::size_t pos) {
  constexpr std::size_t kLongestName = 32;
  // Looked for only as far as the longest reference reaches, so a run of "&" stays linear.
  const std::size_t found = text.substr(pos + 1, kLongestName + 2).find(';');
  if (found == std::string_view::npos) return std::nullopt;
  const std::size_t semicolon = pos + 1 + found;
  if (semicolon - pos < 3) return std::nullopt;
  const std::string_view body = text.substr(pos + 1, semicolon - pos - 1);
  const std::size_t end = semicolon + 1;
  if (body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::string_view digits = body.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 7) return std::nullopt;
    char32_t value = 0;
    for (char c : digits) {
      const int d = hex ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
      if (d < 0) return std::nullopt;
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(d);
    }
    return Unit{end, scalar_or_replacement(value)};
  }
  const bool name = std::all_of(body.begin(), body.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!name || !((body[0] >= 'a' && body[0] <= 'z') || (body[0] >= 'A' && body[0] <= 'Z'))) return std::nullopt;
  struct Named {
    std::string_view name;
    char32_t scalar;
  };
  // The references that change where a letter ends, and the common ones.
  static constexpr std::array<Named, 9> kNamed{{{"amp", U'&'},
                                                {"lt", U'<'},
                                                {"gt", U'>'},
                                                {"quot", U'"'},
                                                {"apos", U'\''},
                                                {"nbsp", 0xA0},
                                                {"shy", 0xAD},
                                                {"zwj", 0x200D},
                                                {"zwnj", 0x200C}}};
  for (const Named& n : kNamed)
    if (n.name == body) return Unit{end, n.scalar};
  return Unit{end, kReplacement};
}

Unit unit_at(std::string_view text, std::size_t pos, const CutReading& reading) {
  const char c = text[pos];
  if (c == '\\' && reading.backslash) return backslash_unit(text, pos);
  if (c == '%' && reading.percent)
    if (auto unit = percent_unit(text, pos)) return *unit;
  if (c == '&' && reading.html)
    if (auto unit = entity_unit(text, pos)) return *unit;
  return utf8_unit(text, pos);
}

icu::BreakIterator* letter_breaks() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return iterator.get();
}

// How many of `units` may stay when `fit` of them fit: the last letter boundary at or before
// `fit`, judged over the characters the units read as (a few past `fit` included, so the letter
// standing at the cut is seen whole).
std::size_t letter_boundary(const std::vector<Unit>& units, std::size_t fit) {
  if (fit == 0) return 0;
  icu::BreakIterator* breaks = letter_breaks();
  if (!breaks) return fit;
  icu::UnicodeString read;
  std::vector<std::int32_t> offsets;
  offsets.reserve(units.size() + 1);
  for (const Unit& unit : units) {
    offsets.push_back(read.length());
    read.append(static_cast<UChar32>(unit.scalar));
  }
  offsets.push_back(read.length());
  breaks->setText(read);
  const std::int32_t at = offsets[fit];
  const std::int32_t boundary = breaks->isBoundary(at) ? at : breaks->preceding(at);
  // The last character starting at or before the boundary (a boundary never falls inside one).
  const auto after = std::upper_bound(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(fit) + 1, boundary);
  const auto kept = static_cast<std::size_t>(after - offsets.begin()) - 1;
  // One letter longer than the whole limit: cut between its characters rather than keep nothing.
  return kept == 0 ? fit : kept;
}

// Characters past the cut read to judge the letter standing at it.
constexpr std::size_t kLookahead = 8;

std::size_t cut_point(std::string_view text, std::size_t limit, bool by_bytes, const CutReading& reading) {
  if (by_bytes && text.size() <= limit) return text.size();
  std::vector<Unit> units;
  std::size_t pos = 0;
  std::optional<std::size_t> fit;
  while (pos < text.size()) {
    const Unit unit = unit_at(text, pos, reading);
    if (!fit && (by_bytes ? unit.end > limit : units.size() == limit)) fit = units.size();
    if (fit && units.size() >= *fit + kLookahead) break;
    units.push_back(unit);
    pos = unit.end;
  }
  if (!fit) return text.size();
  const std::size_t kept = letter_boundary(units, *fit);
  return kept == 0 ? 0 : units[kept - 1].end;
}

}  // namespace

std::string_view cut_chars(std::string_view text, std::size_t chars, CutReading reading) {
  return text.substr(0, cut_point(text, chars, false, reading));
}

std::string_view cut_bytes(std::string_view text, std::size_t max_bytes, CutReading reading) {
  return text.substr(0, cut_point(text, max_bytes, true, reading));
}

std::string cut_bytes_marked(std::string_view text, std::size_t max_bytes, std::string_view marker,
                             CutReading reading) {
  if (text.size() <= max_bytes) return std::string(text);
  if (max_bytes < marker.size()) return std::string(cut_bytes(text, max_bytes, reading));
  std::string out(cut_bytes(text, max_bytes - marker.size(), reading));
  out += marker;
  return out;
}

std::size_t shared_start(std::string_view one, std::string_view other) {
  const auto [end, unused] = std::mismatch(one.begin(), one.end(), other.begin(), other.end());
  return static_cast<std::size_t>(end - one.begin());
}

namespace {

std::string excerpt(std::string_view text, std::size_t chars, CutReading reading, bool returned) {
  const Redactor* redactor = Redactor::shared();
  if (!redactor) return std::string(kUnredactable);
  const std::string plain = is_valid_utf8(text) ? std::string(text) : repair_utf8(text);
  const std::string masked = returned ? redactor->redact_returned(plain) : redactor->redact(plain);
  return std::string(cut_chars(masked, chars, reading));
}

}  // namespace

std::string masked_excerpt(std::string_view text, std::size_t chars, CutReading reading) {
  return excerpt(text, chars, reading, false);
}

std::string returned_excerpt(std::string_view text, std::size_t chars, CutReading reading) {
  return excerpt(text, chars, reading, true);
}

}  // namespace velmoria::text
