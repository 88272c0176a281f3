#include "core/text/redact/spellings.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "core/text/html_entities.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::text::redaction {

namespace {

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The dashes a text may write a key's hyphen with (hyphen, non-breaking hyphen, figure dash, en
// and em dashes, the horizontal bar, the minus sign): read as the hyphen.
bool is_dash(char32_t c) { return (c >= 0x2010 && c <= 0x2015) || c == 0x2212; }

// The compatibility form of one character (a full-width colon is a colon, a full-width letter
// the letter), or none when it has none.
std::optional<std::string> normalized_form(char32_t code_point) {
  static const icu::Normalizer2* nfkc = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* made = icu::Normalizer2::getNFKCInstance(status);
    return U_FAILURE(status) ? nullptr : made;
  }();
  if (!nfkc || nfkc->isInert(static_cast<UChar32>(code_point))) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString one(static_cast<UChar32>(code_point));
  const icu::UnicodeString normal = nfkc->normalize(one, status);
  if (U_FAILURE(status) || normal == one) return std::nullopt;
  std::string out;
  normal.toUTF8String(out);
  return out;
}

bool can_stand_in_no_spelling(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
  return std::string_view("\\/\"'%&#;").find(c) == std::string_view::npos;
}

// The same character again and again (a run of no-break spaces, a full-width line) asks once.
std::optional<std::string> compatibility_form(char32_t code_point) {
  thread_local char32_t last = 0;
  thread_local std::optional<std::string> last_form;
  if (code_point != last) {
    last_form = normalized_form(code_point);
    last = code_point;
  }
  return last_form;
}

std::string utf8_of(char32_t code_point) {
  std::string bytes;
  append_utf8(bytes, code_point);
  return bytes;
}

// One byte still to read: from the text, or handed back to be read again.
struct Unit {
  char byte;
  Span from;
  bool settled;  // the compatibility form of something: not normalised again
};

class Decoder {
 public:
  explicit Decoder(std::string_view input) : input_(input), budget_(8 * input.size() + 1024) {
    out_.text.reserve(input.size());
    out_.origin.reserve(input.size());
    settled_.reserve(input.size());
  }

  std::optional<Tracked> run() {
    while (more()) {
      // A bound that no text spelt over a few times comes near; past it the rest is kept as it is.
      if (budget_ == 0) {
        copy(1);
        continue;
      }
      const int c = peek(0);
      bool done = false;
      if (c == '\\') done = backslash();
      else if (c == '%') done = percent();
      else if (c == '&') done = entity();
      else if (c >= 0x80) done = beyond_ascii();
      if (!done) copy(1);
    }
    if (!changed_) return std::nullopt;
    return std::move(out_);
  }

 private:
  // The longest spelling is a character's four percent-encoded bytes or a surrogate pair's two
  // escapes, twelve bytes: what a decoding yields is read again with up to this many bytes before it.
  static constexpr std::size_t kLookback = 16;

  bool more() const { return !back_.empty() || next_ < input_.size(); }

  // The k-th byte ahead, or -1 past the end.
  int peek(std::size_t k) const {
    if (k < back_.size()) return static_cast<unsigned char>(back_[back_.size() - 1 - k].byte);
    k -= back_.size();
    return next_ + k < input_.size() ? static_cast<unsigned char>(input_[next_ + k]) : -1;
  }
  bool peek_settled() const { return !back_.empty() && back_.back().settled; }

  Unit take_one() {
    if (!back_.empty()) {
      Unit unit = back_.back();
      back_.pop_back();
      return unit;
    }
    const std::size_t at = next_++;
    return {input_[at], {at, at + 1}, false};
  }

  // Takes count bytes and answers the stretch of the given text they came from.
  Span take(std::size_t count) {
    Span from = take_one().from;
    for (std::size_t i = 1; i < count; ++i) from.end = take_one().from.end;
    return from;
  }

  void copy(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const Unit unit = take_one();
      out_.text += unit.byte;
      out_.origin.push_back(unit.from);
      settled_.push_back(unit.settled);
    }
  }

  // What a spelling stood for: read again, with the bytes before it, as the next bytes.
  void decoded(std::string_view bytes, Span from, bool settled) {
    changed_ = true;
    --budget_;
    // A blank or a sign that no spelling holds (what a no-break space and most full-width signs
    // become) can neither finish nor start one: it is written as it is.
    if (std::all_of(bytes.begin(), bytes.end(), can_stand_in_no_spelling)) {
      for (char c : bytes) {
        out_.text += c;
        out_.origin.push_back(from);
        settled_.push_back(true);
      }
      return;
    }
    std::size_t keep = out_.text.size() > kLookback ? out_.text.size() - kLookback : 0;
    while (keep > 0 && (static_cast<unsigned char>(out_.text[keep]) & 0xC0) == 0x80) --keep;
    for (std::size_t i = bytes.size(); i-- > 0;) back_.push_back({bytes[i], from, settled});
    for (std::size_t i = out_.text.size(); i-- > keep;) back_.push_back({out_.text[i], out_.origin[i], settled_[i]});
    out_.text.resize(keep);
    out_.origin.resize(keep);
    settled_.resize(keep);
  }

  std::optional<char32_t> hex4_at(std::size_t k) const {
    char32_t value = 0;
    for (std::size_t i = k; i < k + 4; ++i) {
      const int digit = hex_value(peek(i));
      if (digit < 0) return std::nullopt;
      value = value << 4 | static_cast<char32_t>(digit);
    }
    return value;
  }

  // "\u" and four hex digits (and a low surrogate's escape after a high one), or "\/", "\"", "\'".
  // The backslashes before the last one (an escape escaped again in a body inside a body) belong
  // to the escape.
  bool backslash() {
    const int next = peek(1);
    if (next == '/' || next == '"' || next == '\'') {
      // Read again and again, "\\\"" ends as the quote alone: at once here.
      const char plain = static_cast<char>(next);
      decoded(std::string_view(&plain, 1), with_backslashes_before(take(2)), false);
      return true;
    }
    if (next == 'x') return hex_escape();
    // A line break or a tab escaped in a JSON string is one in its plain form, so a value's syntax
    // that ends with its line (a YAML block, a line of words) is read there as it was written.
    // The backslashes before it are a string's own (an escaped backslash, a shell's continuation).
    if (next == 'n' || next == 'r' || next == 't') {
      const char plain = next == 'n' ? '\n' : next == 'r' ? '\r' : '\t';
      decoded(std::string_view(&plain, 1), take(2), false);
      return true;
    }
    if (next != 'u') return false;
    auto unit = hex4_at(2);
    if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) return false;
    std::size_t length = 6;
    char32_t code_point = *unit;
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      std::size_t k = length;
      while (peek(k) == '\\') ++k;
      if (k == length || peek(k) != 'u') return false;
      auto low = hex4_at(k + 1);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
      code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
      length = k + 5;
    }
    decoded(utf8_of(code_point), with_backslashes_before(take(length)), false);
    return true;
  }

  // The escape's stretch with the run of backslashes the output ends in, which belongs to it.
  Span with_backslashes_before(Span from) {
    while (!out_.text.empty() && out_.text.back() == '\\') {
      from.begin = out_.origin.back().begin;
      out_.text.pop_back();
      out_.origin.pop_back();
      settled_.pop_back();
    }
    return from;
  }

  // "%HH"; beyond ASCII, only a whole character's bytes, each percent-encoded.
  bool percent() {
    auto byte_at = [this](std::size_t k) -> int {
      if (peek(k) != '%') return -1;
      const int high = hex_value(peek(k + 1)), low = hex_value(peek(k + 2));
      return high < 0 || low < 0 ? -1 : high << 4 | low;
    };
    const int lead = byte_at(0);
    if (lead < 0) return false;
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else if (lead >= 0x80) return false;
    std::string bytes(1, static_cast<char>(lead));
    for (std::size_t i = 1; i < length; ++i) {
      const int more = byte_at(3 * i);
      if (more < 0) return false;
      bytes += static_cast<char>(more);
    }
    const Utf8Unit unit = decode_utf8_at(bytes, 0);
    if (!unit.valid || unit.length != length) return false;
    decoded(bytes, take(3 * length), false);
    return true;
  }

  // "&name;", "&#NNN;" or "&#xHH;"; a numeric one also without its ";", as a browser reads it.
  bool entity() {
    constexpr std::size_t kLongest = 10;
    std::size_t semi = 2;
    while (semi <= kLongest && peek(semi) != ';' && peek(semi) >= 0) ++semi;
    if (semi > kLongest || peek(semi) != ';') return numeric_entity_without_semicolon();
    std::string name;
    for (std::size_t k = 1; k < semi; ++k) name += static_cast<char>(peek(k));
    const char32_t code_point = html_entity_value(name);
    if (code_point == 0) return false;
    decoded(utf8_of(code_point), take(semi + 1), false);
    return true;
  }

  bool numeric_entity_without_semicolon() {
    if (peek(1) != '#') return false;
    const bool hex = peek(2) == 'x' || peek(2) == 'X';
    std::size_t end = hex ? 3 : 2;
    auto is_digit = [hex](int c) { return hex ? hex_value(c) >= 0 : c >= '0' && c <= '9'; };
    while (end < 10 && is_digit(peek(end))) ++end;
    if (end == (hex ? 3u : 2u) || is_digit(peek(end))) return false;
    std::string name;
    for (std::size_t k = 1; k < end; ++k) name += static_cast<char>(peek(k));
    const char32_t code_point = html_entity_value(name);
    if (code_point == 0) return false;
    decoded(utf8_of(code_point), take(end), false);
    return true;
  }

  // "\xHH", as a shell's printf and a C string write a byte of ASCII.
  bool hex_escape() {
    const int high = hex_value(peek(2)), low = hex_value(peek(3));
    if (high < 0 || low < 0 || (high << 4 | low) >= 0x80 || (high << 4 | low) < 0x20) return false;
    const char plain = static_cast<char>(high << 4 | low);
    decoded(std::string_view(&plain, 1), with_backslashes_before(take(4)), false);
    return true;
  }

  // A character beyond ASCII: an invisible one is dropped, one with a compatibility form becomes it.
  bool beyond_ascii() {
    if (peek_settled()) return false;
    std::string bytes;
    for (std::size_t k = 0; k < 4 && peek(k) >= 0; ++k) bytes += static_cast<char>(peek(k));
    const Utf8Unit unit = decode_utf8_at(bytes, 0);
    if (!unit.valid) return false;
    if (is_invisible_mark(unit.code_point)) {
      decoded({}, take(unit.length), false);
      return true;
    }
    if (is_dash(unit.code_point)) {
      decoded("-", take(unit.length), true);
      return true;
    }
    auto form = compatibility_form(unit.code_point);
    if (!form) {
      copy(unit.length);
      return true;
    }
    decoded(*form, take(unit.length), true);
    return true;
  }

  std::string_view input_;
  std::size_t next_ = 0;
  std::vector<Unit> back_;  // handed back, the next at the end
  Tracked out_;
  std::vector<bool> settled_;
  std::size_t budget_;
  bool changed_ = false;
};

}  // namespace

std::optional<Tracked> decode_spellings(std::string_view text) {
  const bool may_be_spelt = std::any_of(text.begin(), text.end(), [](char c) {
    return c == '\\' || c == '%' || c == '&' || static_cast<unsigned char>(c) >= 0x80;
  });
  if (!may_be_spelt) return std::nullopt;
  return Decoder(text).run();
}

}  // namespace velmoria::text::redaction
