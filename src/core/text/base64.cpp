/*
 * Turns bytes into Base64 or Base64url text and back, with one encoder and one decoder shared by
 * both alphabets. Each alphabet is a table built at compile time, holding its digits and the
 * reverse lookup, and the public functions differ only in which table they pass. Decoding checks
 * the characters, then the group length, the padding and last the leftover bits, so the first
 * check that fails decides the message and offset.
 */
#include "core/text/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace velmoria::text {
namespace {

constexpr std::string_view kStandard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrl = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

struct Alphabet {
  std::string_view name;
  std::string_view digits;
  // Indexed by byte: the digit's value, 0 to 63, or -1 for a byte outside the alphabet.
  std::array<std::int8_t, 256> values;
};

constexpr Alphabet make_alphabet(std::string_view name, std::string_view digits) {
  Alphabet a{name, digits, {}};
  // Zero can't mark an absent byte, since it is the value of 'A'.
  a.values.fill(-1);
  for (std::size_t i = 0; i < digits.size(); ++i)
    a.values[static_cast<unsigned char>(digits[i])] = static_cast<std::int8_t>(i);
  return a;
}

constexpr Alphabet kStandardAlphabet = make_alphabet("base64", kStandard);
constexpr Alphabet kUrlAlphabet = make_alphabet("base64url", kUrl);

std::string encode(std::string_view bytes, const Alphabet& alpha, Base64Padding padding) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Without the unsigned step, a byte from 0x80 up could sign-extend and overwrite its neighbours
  // in the OR.
  auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" is 0x4D616E, which splits into 19, 22, 5, 46: "TWFu".
    std::uint32_t n = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    out.push_back(alpha.digits[n >> 18 & 63]);
    out.push_back(alpha.digits[n >> 12 & 63]);
    out.push_back(alpha.digits[n >> 6 & 63]);
    out.push_back(alpha.digits[n & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 0) return out;
  // The absent bytes count as zero, which strict decoding relies on: "M" gives 19 and 16, so
  // "TQ==".
  std::uint32_t n = byte(i) << 16 | (rest == 2 ? byte(i + 1) << 8 : 0);
  out.push_back(alpha.digits[n >> 18 & 63]);
  out.push_back(alpha.digits[n >> 12 & 63]);
  if (rest == 2) out.push_back(alpha.digits[n >> 6 & 63]);
  if (padding == Base64Padding::with) out.append(rest == 1 ? "==" : "=");
  return out;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Expects a character that `alpha` lacks. The table is recognised by its address, so `alpha` must
// be one of the two constants, not a copy.
Base64Error bad_char(const Alphabet& alpha, std::string_view text, std::size_t at) {
  char c = text[at];
  if (is_space(c)) return {"white space is not allowed", at};
  if (c == '=') return {"padding '=' before the end of the text", at};
  const Alphabet& other = &alpha == &kStandardAlphabet ? kUrlAlphabet : kStandardAlphabet;
  if (other.values[static_cast<unsigned char>(c)] >= 0)
    return {fmt::format("'{}' belongs to the {} alphabet, not {}", c, other.name, alpha.name), at};
  auto u = static_cast<unsigned char>(c);
  // Only visible ASCII is quoted; a control character or part of a multibyte character is shown as
  // hex.
  if (u >= 0x21 && u < 0x7f) return {fmt::format("'{}' is not a {} character", c, alpha.name), at};
  return {fmt::format("byte 0x{:02x} is not a {} character", u, alpha.name), at};
}

Expected<std::string, Base64Error> decode(std::string_view text, const Alphabet& alpha, Base64Mode mode) {
  // Only trailing '=' are stripped, so one further in fails the character check. "TQ==" leaves
  // body 2, pad 2, tail 2.
  std::size_t body = text.size();
  while (body > 0 && text[body - 1] == '=') --body;
  const std::size_t pad = text.size() - body;
  const std::size_t tail = body % 4;  // characters in the last, partial group

  for (std::size_t i = 0; i < body; ++i)
    if (alpha.values[static_cast<unsigned char>(text[i])] < 0) return std::unexpected(bad_char(alpha, text, i));

  // One character carries only six bits: never a whole byte, whatever the padding.
  if (tail == 1) return std::unexpected(Base64Error{"truncated: one character in the last group", body - 1});
  // Padding that is present must be exact in both modes: "TWFu=" and "TQ=" are refused even when
  // lenient.
  if (pad > 0) {
    const std::size_t want = tail == 0 ? 0 : 4 - tail;
    if (pad != want)
      return std::unexpected(Base64Error{
          want == 0 ? fmt::format("{} padding character(s) after a complete group", pad)
                    : fmt::format("{} padding character(s) where {} belong", pad, want),
          body});
  } else if (tail != 0 && mode == Base64Mode::strict) {
    return std::unexpected(Base64Error{fmt::format("missing padding: {} '=' expected", 4 - tail), text.size()});
  }

  // The character check above has ruled out -1, so the cast can't produce a huge value.
  auto value = [&](std::size_t k) {
    return static_cast<std::uint32_t>(alpha.values[static_cast<unsigned char>(text[k])]);
  };
  std::string out;
  out.reserve(body / 4 * 3 + 2);
  std::size_t i = 0;
  for (; i + 4 <= body; i += 4) {
    std::uint32_t n = value(i) << 18 | value(i + 1) << 12 | value(i + 2) << 6 | value(i + 3);
    out.push_back(static_cast<char>(n >> 16 & 0xff));
    out.push_back(static_cast<char>(n >> 8 & 0xff));
    out.push_back(static_cast<char>(n & 0xff));
  }
  if (tail == 0) return out;

  // Here tail is 2 or 3: 12 bits carry one byte, 18 bits carry two.
  std::uint32_t n = value(i) << 18 | value(i + 1) << 12 | (tail == 3 ? value(i + 2) << 6 : 0);
  // Bits below the last whole byte must be zero, or two texts would decode to the same bytes.
  const std::uint32_t unused = tail == 2 ? n & 0xffff : n & 0xff;
  // "TR==" gives 0x4D1000, leaving 0x1000: strict refuses it, lenient answers "M" as for "TQ==".
  if (unused != 0 && mode == Base64Mode::strict)
    return std::unexpected(Base64Error{"non-zero bits after the last byte", body - 1});
  out.push_back(static_cast<char>(n >> 16 & 0xff));
  if (tail == 3) out.push_back(static_cast<char>(n >> 8 & 0xff));
  return out;
}

}  // namespace

std::string Base64Error::display() const {
  return fmt::format("invalid base64 text: {} at offset {}", message, offset);
}

std::string base64_encode(std::string_view bytes, Base64Padding padding) {
  return encode(bytes, kStandardAlphabet, padding);
}

std::string base64url_encode(std::string_view bytes, Base64Padding padding) {
  return encode(bytes, kUrlAlphabet, padding);
}

Expected<std::string, Base64Error> base64_decode(std::string_view text, Base64Mode mode) {
  return decode(text, kStandardAlphabet, mode);
}

Expected<std::string, Base64Error> base64url_decode(std::string_view text, Base64Mode mode) {
  return decode(text, kUrlAlphabet, mode);
}

}  // namespace velmoria::text
