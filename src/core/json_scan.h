// A forward scanner over JSON text held in memory, for readers that fill their own values straight
// from the text instead of building a document first. It takes only what the library parser takes
// and reads it to the same values (number kinds, escapes, surrogate pairs, UTF-8 rules); every
// read answers false on anything else, malformed or merely unusual, and the caller then reads the
// whole text again with the library parser, which gives the refusal and its message. So a false
// is "not taken here", never a verdict on the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmoria::json_scan {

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
  // A number at the cursor.
  bool read_number(Number& out);
  // `true`, `false` or `null` at the cursor, given which one the first byte announced.
  bool read_word(std::string_view word);

 private:
  bool read_escape(std::string& out);
  bool read_hex4(std::uint32_t& out);

  const char* at_;
  const char* end_;
};

}  // namespace velmoria::json_scan
