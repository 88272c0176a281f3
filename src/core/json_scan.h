// A forward scanner over JSON text held in memory, for readers that fill their own values straight
// from the text instead of building a document first. It takes only what the library parser takes
// and reads it to the same values (number kinds, escapes, surrogate pairs, UTF-8 rules); every
// read answers false on anything else, malformed or merely unusual, and the caller then reads the
// whole text again with the library parser, which gives the refusal and its message. So a false
// is "not taken here", never a verdict on the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velmoria::json_scan {

// The first byte from `at` that a JSON string cannot hold as it is (a quote, a backslash, a
// control character) or that is not ASCII, or `end`. Eight bytes at a time while none is there:
// string text is mostly plain, and a byte at a time was the larger part of reading a reply.
inline const char* plain_run_end(const char* at, const char* end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  while (end - at >= 8) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    // A high bit per byte that is zero (the quote or backslash found), below 0x20, or 0x80 and up.
    const std::uint64_t special =
        ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | (word - kOnes * 0x20) | word;
    if (special & kHighs) break;
    at += 8;
  }
  while (at != end) {
    const auto c = static_cast<unsigned char>(*at);
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
    ++at;
  }
  return at;
}

struct Number {
  enum class Kind { Unsigned, Integer, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;  // Unsigned: no sign, fits 64 bits
  std::int64_t integer_value = 0;    // Integer: a minus sign, fits 64 bits
  double float_value = 0;            // Float: a fraction, an exponent, or too wide for either; finite
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  // JSON white space only: space, tab, line feed, carriage return.
  void skip_space() {
    while (at_ != end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
  }
  bool at_end() const { return at_ == end_; }
  // Where the cursor is, so a caller can keep a value's text as it was written.
  const char* position() const { return at_; }
  // The next byte, or NUL at the end (callers never take a NUL as a token).
  char peek() const { return at_ == end_ ? '\0' : *at_; }
  bool consume(char c) {
    if (at_ == end_ || *at_ != c) return false;
    ++at_;
    return true;
  }
  // The next white space and then `c`.
  bool expect(char c) {
    skip_space();
    return consume(c);
  }

  // A string literal at the cursor, decoded into `out` (replacing what it held).
  bool read_string(std::string& out);
  // A string literal at the cursor that holds no escape, answered as the text between its quotes
  // (valid UTF-8, no control character); false for one with an escape too, which read_string takes.
  bool read_plain_string(std::string_view& out);
  // A number at the cursor.
  bool read_number(Number& out);
  // A whole number of no sign after any white space; false for any other value.
  bool read_count(std::uint64_t& out) {
    skip_space();
    Number n;
    if (!read_number(n) || n.kind != Number::Kind::Unsigned) return false;
    out = n.unsigned_value;
    return true;
  }
  // `true`, `false` or `null` at the cursor, given which one the first byte announced.
  bool read_word(std::string_view word);

 private:
  bool read_escape(std::string& out);
  bool read_hex4(std::uint32_t& out);

  const char* at_;
  const char* end_;
};

}  // namespace velmoria::json_scan
