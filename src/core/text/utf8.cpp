/*
 * Decodes, writes, checks, repairs and cuts UTF-8. The functions that walk a text step over
 * non-ASCII bytes with decode_utf8_at, so they agree on where each character or ill-formed subpart
 * ends. Inside the text its length is at least 1, which is what ends their loops on bad input too.
 */
#include "core/text/utf8.h"

#include <cstdint>
#include <cstring>

namespace velmoria::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

}  // namespace

Utf8Unit decode_utf8_at(std::string_view text, std::size_t pos) {
  // Length 0 here means a loop must test for the end itself.
  if (pos >= text.size()) return {kReplacement, 0, false};
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};

  // Table 3-7: the lead byte fixes the length and the range allowed for the second byte; the
  // narrowed ranges are what exclude overlongs (E0, F0), surrogates (ED) and > U+10FFFF (F4).
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1, false};  // continuation byte, C0, C1 or F5..FF: never a lead
  }

  // A byte that doesn't fit is not consumed: in E2 82 41 the third byte fails, the length is 2,
  // and 41 is read next as a character of its own.
  std::size_t len = 1;
  for (; len < need; ++len) {
    if (pos + len >= text.size()) return {kReplacement, len, false};
    const unsigned char b = byte(pos + len);
    if (b < lo || b > hi) return {kReplacement, len, false};
    cp = (cp << 6) | (b & 0x3F);
    // The narrowed range holds for the second byte only.
    lo = 0x80, hi = 0xBF;
  }
  return {cp, need, true};
}

void append_utf8(std::string& out, char32_t cp) {
  // Replaced first, since the three-byte branch would otherwise encode a surrogate.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    // Eight ASCII bytes at a time: most text is all ASCII.
    std::uint64_t word;
    if (text.size() - pos >= sizeof word) {
      std::memcpy(&word, text.data() + pos, sizeof word);
      // Tests the top bit of all eight bytes at once, whatever the byte order. If one is set, the
      // steps below advance by single characters until a whole word is ASCII again.
      if ((word & 0x8080808080808080ULL) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Unit u = decode_utf8_at(text, pos);
    if (!u.valid) return false;
    pos += u.length;
  }
  return true;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t clean_from = 0;  // start of the well-formed run not yet copied
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Unit u = decode_utf8_at(text, pos);
    if (!u.valid) {
      // Well-formed runs are copied in one piece; a text with nothing to repair is copied once, by
      // the append after the loop.
      out.append(text.substr(clean_from, pos - clean_from));
      append_utf8(out, kReplacement);
      clean_from = pos + u.length;
    }
    pos += u.length;
  }
  out.append(text.substr(clean_from));
  return out;
}

std::string_view utf8_prefix_chars(std::string_view text, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < n && pos < text.size(); ++i) pos += decode_utf8_at(text, pos).length;
  return text.substr(0, pos);
}

std::string_view truncate_utf8_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t next = pos + decode_utf8_at(text, pos).length;
    // With a limit of 4, "ab" and a three-byte character stop at 2, because the next boundary is
    // 5.
    if (next > max_bytes) break;
    pos = next;
  }
  return text.substr(0, pos);
}

}  // namespace velmoria::text
