/*
 * Moves one cursor forward through the text, checking the JSON grammar as it decodes strings,
 * numbers and words. Both string readers hop between plain runs and look closely only at the byte
 * that ended a run. A failed read may leave the cursor midway, and read_string may leave part of
 * its output, so a caller cannot simply try another read from there.
 */
#include "core/json_scan.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/text/utf8.h"

namespace velmoria::json_scan {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Copies nothing: the view points into the scanned text and must not outlive it. `out` is set only
// once the closing quote is found.
bool Scanner::read_plain_string(std::string_view& out) {
  if (!consume('"')) return false;
  const char* start = at_;
  for (;;) {
    at_ = plain_run_end(at_, end_);
    if (at_ == end_) return false;
    const auto c = static_cast<unsigned char>(*at_);
    if (c == '"') {
      out = std::string_view(start, static_cast<std::size_t>(at_ - start));
      ++at_;
      return true;
    }
    if (c < 0x80) return false;  // an escape or a raw control character
    const text::Utf8Unit unit = text::decode_utf8_at(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), 0);
    if (!unit.valid) return false;
    // Steps over the whole character, since its continuation bytes would be refused if decoded by
    // themselves.
    at_ += unit.length;
  }
}

bool Scanner::read_string(std::string& out) {
  out.clear();
  if (!consume('"')) return false;
  for (;;) {
    // The longest run that needs no decoding, copied at once.
    const char* run = at_;
    at_ = plain_run_end(at_, end_);
    out.append(run, static_cast<std::size_t>(at_ - run));
    if (at_ == end_) return false;
    const auto c = static_cast<unsigned char>(*at_);
    if (c == '"') {
      ++at_;
      return true;
    }
    if (c == '\\') {
      ++at_;
      if (!read_escape(out)) return false;
      continue;
    }
    if (c < 0x20) return false;  // a raw control character
    const text::Utf8Unit unit = text::decode_utf8_at(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), 0);
    if (!unit.valid) return false;
    out.append(at_, unit.length);
    at_ += unit.length;
  }
}

// Takes exactly four digits of either case, each shifting the earlier ones up four bits: "00e9"
// ends as 0xE9.
bool Scanner::read_hex4(std::uint32_t& out) {
  if (end_ - at_ < 4) return false;
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = *at_++;
    std::uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else return false;
    out = (out << 4) | digit;
  }
  return true;
}

// Expects the cursor just past the backslash, where read_string leaves it.
bool Scanner::read_escape(std::string& out) {
  if (at_ == end_) return false;
  switch (*at_++) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    default: return false;
  }
  std::uint32_t cp = 0;
  if (!read_hex4(cp)) return false;
  if (cp >= 0xDC00 && cp <= 0xDFFF) return false;  // a low surrogate with no high one before it
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    std::uint32_t low = 0;
    if (!consume('\\') || !consume('u') || !read_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return false;
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
  }
  text::append_utf8(out, static_cast<char32_t>(cp));
  return true;
}

bool Scanner::read_number(Number& out) {
  const char* start = at_;
  const bool negative = consume('-');
  if (at_ == end_) return false;
  // A leading zero is the whole integer part, so "01" reads as 0 and leaves the "1" for the caller
  // to meet.
  if (*at_ == '0') {
    ++at_;
  } else if (*at_ >= '1' && *at_ <= '9') {
    while (at_ != end_ && is_digit(*at_)) ++at_;
  } else {
    return false;
  }
  const char* integer_end = at_;
  bool whole = true;
  // peek() answers NUL at the end, so these comparisons need no end test of their own.
  if (peek() == '.') {
    ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    while (at_ != end_ && is_digit(*at_)) ++at_;
    whole = false;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++at_;
    if (peek() == '+' || peek() == '-') ++at_;
    if (at_ == end_ || !is_digit(*at_)) return false;
    while (at_ != end_ && is_digit(*at_)) ++at_;
    whole = false;
  }
  if (whole) {
    std::uint64_t magnitude = 0;
    bool fits = true;
    for (const char* p = negative ? start + 1 : start; p != integer_end; ++p) {
      const auto digit = static_cast<std::uint64_t>(*p - '0');
      // Tested before multiplying, as unsigned overflow would wrap unnoticed: 1844674407370955161
      // can still take a final 5, the largest 64-bit value, but not a 6.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        fits = false;
        break;
      }
      magnitude = magnitude * 10 + digit;
    }
    constexpr std::uint64_t kMostNegative = std::uint64_t{1} << 63;
    if (fits && !negative) {
      out.kind = Number::Kind::Unsigned;
      out.unsigned_value = magnitude;
      return true;
    }
    // The negative range reaches one further than the positive, to 2^63. "-0" also lands here, as
    // the integer 0.
    if (fits && magnitude <= kMostNegative) {
      out.kind = Number::Kind::Integer;
      // 2^63 has no positive int64_t to negate, so the minimum is named directly.
      out.integer_value = magnitude == kMostNegative ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
      return true;
    }
    // Too wide for 64 bits: the library reads it as a floating point number, as below.
  }
  double value = 0;
  // Reads the same bytes the grammar check passed, and must use them all.
  const auto [ptr, ec] = std::from_chars(start, at_, value, std::chars_format::general);
  // Out of range (an overflow the library refuses, or an underflow it rounds): left to it.
  if (ec != std::errc() || ptr != at_ || !std::isfinite(value)) return false;
  out.kind = Number::Kind::Float;
  out.float_value = value;
  return true;
}

bool Scanner::read_word(std::string_view word) {
  // The length is compared first so that the view cannot run past the end. A mismatch leaves the
  // cursor where it was.
  if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word) return false;
  at_ += word.size();
  return true;
}

}  // namespace velmoria::json_scan
