/*
 * Turns a JSON value into one settled text form and recognises text already in that form. Three
 * recursive steps build it: long strings give way to their SHA-256, then invalid UTF-8 is repaired
 * and object members are put in byte order, then the result is dumped. Digesting has to come
 * before repair, so that a digest covers the string's bytes as they were given. The recogniser
 * works on text alone, in one forward pass without building a tree, and has to agree with the
 * writing side on key order, escapes and number form.
 */
#include "audit/canonical_json.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/text/sha256.h"
#include "core/text/utf8.h"

namespace velmoria::audit {

// The limit is inclusive: a string of exactly kLongStringBytes bytes is kept, and one byte more
// makes it a digest. The size counts bytes, not characters. None means that the caller keeps the
// string.
std::optional<std::string> long_string_digest(const std::string& s) {
  if (s.size() <= kLongStringBytes) return std::nullopt;
  return "sha256:" + text::sha256_hex(s);
}

// Returns a new value and leaves the argument as it was. Only string values are digested; object
// keys are copied whole whatever their length.
Json hash_long_strings(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: {
      auto digest = long_string_digest(value.get_ref<const std::string&>());
      return digest ? Json(std::move(*digest)) : value;
    }
    case Json::value_t::array: {
      Json out = Json::array();
      for (const auto& element : value) out.push_back(hash_long_strings(element));
      return out;
    }
    case Json::value_t::object: {
      Json out = Json::object();
      auto& members = out.get_ref<Json::object_t&>();
      members.reserve(value.size());
      for (const auto& [key, element] : value.items()) members.emplace(key, hash_long_strings(element));
      return out;
    }
    default:
      return value;
  }
}

namespace {

std::string repaired(const std::string& s) { return text::is_valid_utf8(s) ? s : text::repair_utf8(s); }

}  // namespace

Json canonicalize_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: {
      const auto& s = value.get_ref<const std::string&>();
      if (text::is_valid_utf8(s)) return value;
      return text::repair_utf8(s);
    }
    case Json::value_t::array: {
      Json out = Json::array();
      auto& elements = out.get_ref<Json::array_t&>();
      elements.reserve(value.size());
      for (const auto& element : value) elements.push_back(canonicalize_value(element));
      return out;
    }
    case Json::value_t::object: {
      std::vector<std::pair<std::string, const Json*>> items;
      items.reserve(value.size());
      // Sorting goes by the repaired key, the one that is written, since repair can change where a
      // key falls. The pointers refer into `value`, which outlives the vector, so no subtree is
      // copied just to be sorted. The sort has to be stable: keys made equal by repair stay in
      // their original order, which decides the member kept below.
      for (const auto& [key, element] : value.items()) items.emplace_back(repaired(key), &element);
      // Byte order: std::string compares its chars as unsigned, like memcmp.
      std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      Json out = Json::object();
      // Two keys that only became equal through repair keep the first.
      auto& members = out.get_ref<Json::object_t&>();
      members.reserve(items.size());
      for (auto& [key, element] : items)
        if (members.count(key) == 0) members.emplace(std::move(key), canonicalize_value(*element));
      return out;
    }
    default:
      return value;
  }
}

// Does no sorting or repair itself, so the value must already have come through
// canonicalize_value.
Expected<std::string, JsonReadError> canonical_text(const Json& canonical) { return dump_json(canonical); }

namespace {

// A recogniser of canonical text. Anything it is not sure about answers false.
class CanonicalScanner {
 public:
  explicit CanonicalScanner(std::string_view text) : s_(text) {}

  // The text must end where the value ends, so even a trailing space or newline answers false. A
  // false from any step ends the whole scan, which is why no step puts pos_ back.
  bool whole() { return value(0) && pos_ == s_.size(); }

 private:
  static constexpr int kMaxDepth = 512;  // the parser refuses deeper text; leave that to it

  bool literal(std::string_view word) {
    if (s_.compare(pos_, word.size(), word) != 0) return false;
    pos_ += word.size();
    return true;
  }

  bool value(int depth) {
    if (pos_ >= s_.size()) return false;
    switch (s_[pos_]) {
      case '{': return object(depth + 1);
      case '[': return array(depth + 1);
      case '"': return string(nullptr);
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      // Whitespace and stray characters also land here and fail for want of digits. That is how
      // `[1,]` is refused: after the comma the scan asks for a value and finds `]`.
      default: return number();
    }
  }

  bool object(int depth) {
    // The outermost container has depth 1, so 512 nested levels pass and the 513th is refused.
    // This also bounds the recursion.
    if (depth > kMaxDepth) return false;
    ++pos_;  // '{'
    if (pos_ < s_.size() && s_[pos_] == '}') return ++pos_, true;
    std::string_view previous;
    bool first = true;
    while (true) {
      std::string_view key;
      if (pos_ >= s_.size() || s_[pos_] != '"' || !string(&key)) return false;
      // Strictly ascending, so a repeated key is refused as well as one out of order.
      if (!first && !(previous < key)) return false;
      previous = key;
      first = false;
      if (pos_ >= s_.size() || s_[pos_] != ':') return false;
      ++pos_;
      if (!value(depth)) return false;
      if (pos_ >= s_.size()) return false;
      if (s_[pos_] == '}') return ++pos_, true;
      if (s_[pos_] != ',') return false;
      ++pos_;
    }
  }

  bool array(int depth) {
    if (depth > kMaxDepth) return false;
    ++pos_;  // '['
    if (pos_ < s_.size() && s_[pos_] == ']') return ++pos_, true;
    while (true) {
      if (!value(depth)) return false;
      if (pos_ >= s_.size()) return false;
      if (s_[pos_] == ']') return ++pos_, true;
      if (s_[pos_] != ',') return false;
      ++pos_;
    }
  }

  static bool lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
  static int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

  // A string; `raw_key` (when given) receives its content, and only escape-free keys are accepted
  // so that the raw bytes are the key itself.
  bool string(std::string_view* raw_key) {
    const std::size_t start = ++pos_;  // after '"'
    while (pos_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        std::string_view content = s_.substr(start, pos_ - start);
        ++pos_;
        // Checked once over the whole content; the escapes in it are plain ASCII and cannot change
        // the outcome.
        if (!text::is_valid_utf8(content)) return false;
        if (raw_key) *raw_key = content;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (raw_key || pos_ + 1 >= s_.size()) return false;
        char e = s_[pos_ + 1];
        // `\/` is not among the short escapes and is refused, since a slash needs no escape.
        if (e == '"' || e == '\\' || e == 'b' || e == 't' || e == 'n' || e == 'f' || e == 'r') {
          pos_ += 2;
          continue;
        }
        if (e != 'u' || pos_ + 6 > s_.size()) return false;
        // Only \u00xx for a control character without a short form.
        if (s_[pos_ + 2] != '0' || s_[pos_ + 3] != '0' || !lower_hex(s_[pos_ + 4]) || !lower_hex(s_[pos_ + 5]))
          return false;
        int code = hex_value(s_[pos_ + 4]) * 16 + hex_value(s_[pos_ + 5]);
        if (code >= 0x20 || code == 0x08 || code == 0x09 || code == 0x0a || code == 0x0c || code == 0x0d) return false;
        pos_ += 6;
        continue;
      }
      ++pos_;
    }
    return false;
  }

  // Integers only, in the range the parser keeps as integers; fractions and exponents go the
  // slow road, since their shortest form needs the conversion itself.
  bool number() {
    bool negative = false;
    if (s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    const std::size_t digits_start = pos_;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
    std::string_view digits = s_.substr(digits_start, pos_ - digits_start);
    if (digits.empty()) return false;
    if (pos_ < s_.size() && (s_[pos_] == '.' || s_[pos_] == 'e' || s_[pos_] == 'E')) return false;
    if (digits.size() > 1 && digits[0] == '0') return false;
    if (negative && digits == "0") return false;  // "-0" is written "0"
    std::string_view limit = negative ? std::string_view("9223372036854775808") : std::string_view("18446744073709551615");
    if (digits.size() > limit.size()) return false;
    // With leading zeros ruled out, digit strings of equal length compare as text just as they do
    // as numbers. 18446744073709551615 passes, while 18446744073709551616 differs in its last
    // digit and is refused.
    if (digits.size() == limit.size() && digits > limit) return false;
    return true;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

// True settles the matter, but false does not prove the text uncanonical: `1.5` answers false only
// because fractions are not judged here.
bool is_canonical_text(std::string_view text) { return CanonicalScanner(text).whole(); }

}  // namespace velmoria::audit
