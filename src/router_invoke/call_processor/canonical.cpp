/*
 * Writes a WireValue tree as one fixed JSON text and hashes bytes, so that a value's digest does
 * not depend on member order or on which numeric kind holds a number. canonical() starts
 * append_value, which calls itself for array items and goes through append_object for members, all
 * adding to the same string. A false from a nested value travels up to canonical(), which then
 * drops the partly written text. The three numeric kinds all end in canonical_number. The wire_
 * builders make values that can be passed to canonical().
 */
#include "router_invoke/call_processor/canonical.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "core/text/sha256.h"
#include "core/text/utf8.h"

namespace velmoria::calls {
namespace {

using runtime::WireValue;

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    // Where char is signed, a byte such as 0xc3 would be negative and pass the < 0x20 test below,
    // so UTF-8 text would be escaped as if it were control characters.
    const auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0a: out += "\\n"; break;
      case 0x0c: out += "\\f"; break;
      case 0x0d: out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

// A key as UTF-16 code units, the order keys are sorted in.
std::u16string utf16_units(std::string_view utf8) {
  std::u16string units;
  units.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const auto unit = text::decode_utf8_at(utf8, pos);
    pos += unit.length;
    const char32_t cp = unit.code_point;
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xf600: its upper bits, 0x3d, give 0xd83d and its low ten bits,
      // 0x200, give 0xde00. The split affects the order, as this key now sorts before U+FF5E,
      // although its code point is higher.
      units.push_back(static_cast<char16_t>(0xd800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xdc00 + ((cp - 0x10000) & 0x3ff)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  return units;
}

bool append_value(std::string& out, const WireValue& value, int depth);

bool append_object(std::string& out, const WireValue& value, int depth) {
  const auto& members = value.members;
  std::vector<std::u16string> keys;
  keys.reserve(members.size());
  for (const auto& member : members) keys.push_back(utf16_units(member.name));
  // Sorting positions leaves the const members in place, and each position still leads to both the
  // key and its member.
  std::vector<std::size_t> order(members.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  // A repeated key has no single meaning, so the value has no canonical text.
  for (std::size_t i = 1; i < order.size(); ++i)
    if (keys[order[i]] == keys[order[i - 1]]) return false;
  out.push_back('{');
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i > 0) out.push_back(',');
    append_string(out, members[order[i]].name);
    out.push_back(':');
    if (!append_value(out, members[order[i]].value, depth + 1)) return false;
  }
  out.push_back('}');
  return true;
}

bool append_number(std::string& out, double number) {
  auto text = canonical_number(number);
  if (!text) return false;
  out += *text;
  return true;
}

bool append_value(std::string& out, const WireValue& value, int depth) {
  // The outermost value has depth 0, so 257 nested levels are written and the next is refused,
  // which bounds the recursion.
  if (depth > 256) return false;
  switch (value.kind) {
    case WireValue::Kind::Null: out += "null"; return true;
    case WireValue::Kind::Bool: out += value.boolean ? "true" : "false"; return true;
    case WireValue::Kind::Integer: {
      const auto n = value.integer;
      // Inside this range an integer converts to double exactly, so the cast below loses no digit.
      if (n > 9007199254740991LL || n < -9007199254740991LL) return false;
      return append_number(out, static_cast<double>(n));
    }
    case WireValue::Kind::Unsigned:
      if (value.unsigned_integer > 9007199254740991ULL) return false;
      return append_number(out, static_cast<double>(value.unsigned_integer));
    // A Float of 1.0 comes out as "1", the same text as the Integer 1.
    case WireValue::Kind::Float: return append_number(out, value.number);
    case WireValue::Kind::String: append_string(out, value.text); return true;
    case WireValue::Kind::Array:
      out.push_back('[');
      for (std::size_t i = 0; i < value.items.size(); ++i) {
        if (i > 0) out.push_back(',');
        if (!append_value(out, value.items[i], depth + 1)) return false;
      }
      out.push_back(']');
      return true;
    case WireValue::Kind::Object: return append_object(out, value, depth);
  }
  return false;
}

}  // namespace

std::optional<std::string> canonical_number(double value) {
  if (!std::isfinite(value) || std::fabs(value) > kMaxCanonicalMagnitude) return std::nullopt;
  // Negative zero compares equal to 0 and so loses its sign here.
  if (value == 0) return "0";
  // The shortest digits that read back as this double, in scientific form: d[.ddd]e±x.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  if (result.ec != std::errc{}) return std::nullopt;
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const auto e = scientific.find('e');
  std::string digits;
  for (const char c : scientific.substr(0, e))
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  const auto exponent_text = scientific.substr(e + 1);
  // from_chars accepts a minus sign but no plus; without the step over '+', the exponent of
  // 1.25e+02 would stay 0.
  const auto* first = exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0);
  std::from_chars(first, exponent_text.data() + exponent_text.size(), exponent);
  // magnitude = 0.D × 10^n
  const int n = exponent + 1;
  // For 125 the digits are "125", the exponent is 2 and n is 3: n counts the digits before the
  // decimal point, and zero or less means the number starts after it.
  const int length = static_cast<int>(digits.size());
  std::string out = value < 0 ? "-" : "";
  if (std::fabs(value) < 1e-6) {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    // 1 - n is the exponent without its minus sign: 1.5e-7 has n = -6 and is written "1.5e-7".
    out += "e-" + std::to_string(1 - n);
  } else if (n <= 0) {
    out += "0.";
    // 0.00125 has the digits "125" and n = -2, so two zeros follow the point.
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else if (n >= length) {
    out += digits;
    // 1200 has the digits "12" and n = 4, so two zeros are added. The magnitude limit keeps this
    // branch to 16 digits, so large numbers need no exponent form.
    out.append(static_cast<std::size_t>(n - length), '0');
  } else {
    // 12.5 has the digits "125" and n = 2, which puts the point after the second digit.
    out.append(digits, 0, static_cast<std::size_t>(n));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::string> canonical(const WireValue& value) {
  std::string out;
  if (!append_value(out, value, 0)) return std::nullopt;
  return out;
}

std::string digest(std::string_view bytes) { return text::sha256_hex(bytes); }

bool is_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

WireValue wire_string(std::string text) {
  WireValue v;
  v.kind = WireValue::Kind::String;
  v.text = std::move(text);
  return v;
}

WireValue wire_unsigned(std::uint64_t n) {
  WireValue v;
  v.kind = WireValue::Kind::Unsigned;
  v.unsigned_integer = n;
  return v;
}

// Relies on a default-built WireValue being of kind Null.
WireValue wire_null() { return WireValue{}; }

WireValue wire_array(std::vector<WireValue> items) {
  WireValue v;
  v.kind = WireValue::Kind::Array;
  v.items = std::move(items);
  return v;
}

// Members may be given in any order, since append_object sorts when writing. A repeated name is
// accepted here and fails later, in canonical().
WireValue wire_object(std::vector<runtime::WireMember> members) {
  WireValue v;
  v.kind = WireValue::Kind::Object;
  v.members = std::move(members);
  return v;
}

}  // namespace velmoria::calls
