#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::text {
namespace {

using namespace std::string_literals;

// Shows bytes as hex in failure messages; most inputs here are not printable.
std::string bytes_of(std::string_view s) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out = "[";
  for (unsigned char c : s) {
    if (out.size() > 1) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out + "]";
}

const std::string R = "\xef\xbf\xbd";  // U+FFFD

// ---- UTF-8 ----------------------------------------------------------------------------------

struct Utf8Case {
  std::string bytes;
  bool valid;
  std::string repaired;
};

// Each ill-formed case repairs to one U+FFFD per maximal subpart; the last case is the worked
// example from the Unicode standard (chapter 3, "U+FFFD Substitution of Maximal Subparts").
std::vector<Utf8Case> utf8_cases() {
  return {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"a\0b"s, true, "a\0b"s},
      {"\xc2\x80", true, "\xc2\x80"},                  // U+0080, smallest two-byte
      {"\xc3\xa9", true, "\xc3\xa9"},                  // é
      {"\xe0\xa0\x80", true, "\xe0\xa0\x80"},          // U+0800, smallest three-byte
      {"\xe2\x82\xac", true, "\xe2\x82\xac"},          // €
      {"\xed\x9f\xbf", true, "\xed\x9f\xbf"},          // U+D7FF, just below the surrogates
      {"\xee\x80\x80", true, "\xee\x80\x80"},          // U+E000, just above them
      {"\xef\xbf\xbf", true, "\xef\xbf\xbf"},          // U+FFFF: a noncharacter, still well-formed
      {"\xf0\x90\x80\x80", true, "\xf0\x90\x80\x80"},  // U+10000, smallest four-byte
      {"\xf0\x9f\x98\x80", true, "\xf0\x9f\x98\x80"},  // 😀
      {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},  // U+10FFFF, the last scalar value
      {"\xef\xbf\xbd", true, R},                       // U+FFFD itself
      // Overlong forms.
      {"\xc0\xaf", false, R + R},
      {"\xc1\xbf", false, R + R},
      {"\xe0\x80\xaf", false, R + R + R},
      {"\xe0\x9f\xbf", false, R + R + R},
      {"\xf0\x80\x80\xaf", false, R + R + R + R},
      {"\xf0\x8f\xbf\xbf", false, R + R + R + R},
      // Surrogates, alone and as a CESU-8 pair.
      {"\xed\xa0\x80", false, R + R + R},
      {"\xed\xbf\xbf", false, R + R + R},
      {"\xed\xa0\xbd\xed\xb8\x80", false, R + R + R + R + R + R},
      // Beyond U+10FFFF and the retired five- and six-byte forms.
      {"\xf4\x90\x80\x80", false, R + R + R + R},
      {"\xf5\x80\x80\x80", false, R + R + R + R},
      {"\xf8\x88\x80\x80\x80", false, R + R + R + R + R},
      {"\xfc\x84\x80\x80\x80\x80", false, R + R + R + R + R + R},
      {"\xfe", false, R},
      {"\xff", false, R},
      // Stray continuation bytes.
      {"\x80", false, R},
      {"a\xbf\xbf" "b", false, "a" + R + R + "b"},
      // Truncated sequences: a started sequence that stops short is one subpart.
      {"\xc3", false, R},
      {"a\xc3", false, "a" + R},
      {"\xe2\x82", false, R},
      {"\xe2\x82" "A", false, R + "A"},
      {"\xf0\x9f\x98", false, R},
      {"\xf0\x9f\x98 x", false, R + " x"},
      {"\xc3\xc3\xa9", false, R + "\xc3\xa9"},
      {"\xf0\x9f\xf0\x9f\x98\x80", false, R + "\xf0\x9f\x98\x80"},
      {"\x61\xf1\x80\x80\xe1\x80\xc2\x62\x80\x63\x80\xbf\x64", false, "a" + R + R + R + "b" + R + "c" + R + R + "d"},
  };
}

TEST(Utf8, ValidatesAndRepairsHostileSequences) {
  for (const auto& c : utf8_cases()) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << bytes_of(c.bytes);
    const std::string repaired = repair_utf8(c.bytes);
    EXPECT_EQ(repaired, c.repaired) << bytes_of(c.bytes) << " -> " << bytes_of(repaired);
    EXPECT_TRUE(is_valid_utf8(repaired)) << bytes_of(c.bytes);
  }
}

TEST(Utf8, DecodesAndEncodesBoundaryScalarValues) {
  for (char32_t cp : {0x0u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0xFFFFu, 0x10000u, 0x10FFFFu}) {
    std::string s;
    append_utf8(s, cp);
    const Utf8Unit u = decode_utf8_at(s, 0);
    EXPECT_TRUE(u.valid) << std::hex << static_cast<std::uint32_t>(cp);
    EXPECT_EQ(u.code_point, cp);
    EXPECT_EQ(u.length, s.size());
  }
  for (char32_t bad : {0xD800u, 0xDFFFu, 0x110000u}) {
    std::string s;
    append_utf8(s, bad);
    EXPECT_EQ(s, R) << std::hex << static_cast<std::uint32_t>(bad);
  }
  const Utf8Unit end = decode_utf8_at("ab", 2);
  EXPECT_EQ(end.length, 0u);
  EXPECT_FALSE(end.valid);
}

// a é € 😀: one, two, three and four bytes.
const std::string kMixed = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";

TEST(Utf8, PrefixOfCharactersNeverCutsASequence) {
  const std::size_t bytes_for[] = {0, 1, 3, 6, 10, 10};
  for (std::size_t n = 0; n < std::size(bytes_for); ++n)
    EXPECT_EQ(utf8_prefix_chars(kMixed, n), kMixed.substr(0, bytes_for[n])) << n;

  // An ill-formed subpart counts as the one character it repairs to, so prefixing and repairing
  // commute.
  const std::string broken = "a\xe2\x82" "b\xff";
  EXPECT_EQ(utf8_prefix_chars(broken, 2), "a\xe2\x82");
  EXPECT_EQ(utf8_prefix_chars(broken, 3), "a\xe2\x82" "b");
  for (const auto& c : utf8_cases())
    for (std::size_t n = 0; n < 8; ++n)
      EXPECT_EQ(repair_utf8(utf8_prefix_chars(c.bytes, n)), utf8_prefix_chars(repair_utf8(c.bytes), n))
          << bytes_of(c.bytes) << " n=" << n;
}

TEST(Utf8, TruncateToBytesBacksOffToACharacterBoundary) {
  const std::size_t kept[] = {0, 1, 1, 3, 3, 3, 6, 6, 6, 6, 10, 10, 10};
  for (std::size_t max = 0; max < std::size(kept); ++max) {
    const std::string_view cut = truncate_utf8_bytes(kMixed, max);
    EXPECT_EQ(cut, kMixed.substr(0, kept[max])) << max;
    EXPECT_TRUE(is_valid_utf8(cut)) << max;
  }
  EXPECT_EQ(truncate_utf8_bytes("", 0), "");
  EXPECT_EQ(truncate_utf8_bytes("abc", 2), "ab");
}

// ---- White space and controls --------------------------------------------------------------

TEST(UnicodeText, WhiteSpacePropertyNotTheLooserIcuOrCDefinitions) {
  for (char32_t c : {0x09u, 0x0Au, 0x0Bu, 0x0Cu, 0x0Du, 0x20u, 0x85u, 0xA0u, 0x1680u, 0x2000u, 0x2003u, 0x200Au,
                     0x2028u, 0x2029u, 0x202Fu, 0x205Fu, 0x3000u})
    EXPECT_TRUE(is_unicode_whitespace(c)) << std::hex << static_cast<std::uint32_t>(c);
  // U+001C..U+001F count as space for u_isWhitespace and Java; U+200B, U+FEFF and U+180E are
  // format characters; none of them is White_Space.
  for (char32_t c : {0x00u, 0x1Cu, 0x1Fu, 0x41u, 0x200Bu, 0x180Eu, 0xFEFFu, 0x110000u, 0xFFFFFFFFu})
    EXPECT_FALSE(is_unicode_whitespace(c)) << std::hex << static_cast<std::uint32_t>(c);
}

// ASCII is answered without ICU; every answer there must still be ICU's White_Space.
TEST(UnicodeText, AsciiWhiteSpaceAgreesWithIcu) {
  for (char32_t c = 0; c < 0x80; ++c) {
    EXPECT_EQ(is_unicode_whitespace(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << std::hex << static_cast<std::uint32_t>(c);
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(trim_unicode_whitespace("a" + one + "b" + one), is_unicode_whitespace(c) ? "a" + one + "b" : "a" + one + "b" + one)
        << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(UnicodeText, TrimsWhiteSpaceCharactersOnly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"  hello  ", "hello"},
      {"\t\n\v\f\r hello \r\n", "hello"},
      {"\u00a0hello\u00a0", "hello"},
      {"\u2003hello\u3000", "hello"},
      {"\u0085\u1680hello\u2028\u2029\u202f\u205f", "hello"},
      {" hello world ", "hello world"},
      {"\u3000a\u00a0b\u3000", "a\u00a0b"},
      {"", ""},
      {" \u3000\u00a0 ", ""},
      {"\u200bhello\ufeff", "\u200bhello\ufeff"},
      {"\u180ehello", "\u180ehello"},
      {"\x1chello\x1f", "\x1chello\x1f"},
      // Ill-formed bytes are ordinary characters: a raw A0 byte or a truncated U+00A0 / U+3000 is
      // not a space.
      {"\xa0hello", "\xa0hello"},
      {"\xc2 hello ", "\xc2 hello"},
      {" hello \xe3\x80", "hello \xe3\x80"},
      {" \xff ", "\xff"},
      // Trailing ASCII white space after other characters, and after an ill-formed end.
      {"a\u3000 \t", "a"},
      {"caf\u00e9 \r\n", "caf\u00e9"},
      {"x\xe3\x80 \n", "x\xe3\x80"},
      {"\u3000 ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << bytes_of(c.in);
}

TEST(UnicodeText, DetectsWhiteSpaceOrControlAnywhere) {
  struct Case {
    std::string text;
    bool found;
  };
  const Case cases[] = {
      {"", false},
      {"token-123_ABC", false},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", false},
      {"a\u200bb", false},  // zero-width space is a format character
      {"\xff\xfe", false},
      {"\x85", false},      // a bare continuation byte, not U+0085
      {"\xc2", false},
      {"a b", true},
      {"a\tb", true},
      {"\0"s, true},
      {"abc\x1f", true},
      {"\x7f", true},
      {"a\u0085b", true},
      {"\u0080", true},
      {"\u009f", true},
      {"a\u00a0b", true},
      {"a\u3000", true},
      {"x\u2028", true},
      {"\x1c", true},
  };
  for (const auto& c : cases) EXPECT_EQ(contains_whitespace_or_control(c.text), c.found) << bytes_of(c.text);
}

// ---- Case ----------------------------------------------------------------------------------

TEST(UnicodeText, AsciiCaseTouchesOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("HeLLo-World_123"), "hello-world_123");
  EXPECT_EQ(ascii_upper("stra\u00dfe @["), "STRA\u00dfE @[");
  EXPECT_EQ(ascii_lower("\u00c0\u00c9Z"), "\u00c0\u00c9z");

  struct Case {
    std::string_view a, b;
    bool equal;
  };
  // '@'/'`' and '['/'{' differ only in bit 0x20: folding by OR-ing that bit would call them equal.
  const Case cases[] = {
      {"Content-Type", "content-TYPE", true}, {"", "", true},          {"abc", "abd", false},
      {"abc", "ab", false},                   {"@", "`", false},       {"[", "{", false},
      {"\u00e9", "\u00c9", false},            {"\u00e9", "\u00e9", true},
  };
  for (const auto& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " vs " << c.b;

  EXPECT_TRUE(starts_with_ascii_ci("Bearer abc", "bearer "));
  EXPECT_TRUE(starts_with_ascii_ci("HTTP/1.1", "http/"));
  EXPECT_TRUE(starts_with_ascii_ci("anything", ""));
  EXPECT_FALSE(starts_with_ascii_ci("bear", "bearer"));
  EXPECT_FALSE(starts_with_ascii_ci("@x", "`"));
}

TEST(UnicodeText, FullCaseMapping) {
  struct Case {
    std::string_view in, out;
  };
  const Case upper[] = {
      {"abc", "ABC"},
      {"\u00df", "SS"},                // ß
      {"stra\u00dfe", "STRASSE"},
      {"\ufb01", "FI"},                // ﬁ ligature
      {"\u0131", "I"},                 // dotless ı
      {"\u00e9t\u00e9", "\u00c9T\u00c9"},
      {"\u0149", "\u02bcN"},           // ŉ
      {"a\xff" "b", "A\xef\xbf\xbd" "B"},
  };
  for (const auto& c : upper) EXPECT_EQ(unicode_upper(c.in), c.out) << bytes_of(c.in);
  const Case lower[] = {
      {"ABC", "abc"},
      {"\u0130", "i\u0307"},            // İ keeps its dot as a combining mark
      {"\u03a3\u0391\u03a3", "\u03c3\u03b1\u03c2"},  // final sigma
      {"\u00c0\u00c9", "\u00e0\u00e9"},
      {"\u2126", "\u03c9"},             // Ohm sign
      {"", ""},
  };
  for (const auto& c : lower) EXPECT_EQ(unicode_lower(c.in), c.out) << bytes_of(c.in);
}

TEST(UnicodeText, ComposesToNfc) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"e\u0301", "\u00e9"},
      {"A\u030a", "\u00c5"},
      {"\u212b", "\u00c5"},        // Angstrom sign is a singleton decomposition
      {"\u1100\u1161", "\uac00"},  // Hangul jamo
      {"\u00e9", "\u00e9"},
      {"q\u0307\u0323", "q\u0323\u0307"},  // combining marks reordered, nothing to compose
      {"plain", "plain"},
      {"", ""},
      {"a\xff", "a\xef\xbf\xbd"},
      {"d00/n0001.md", "d00/n0001.md"},
      {std::string_view("a\0b\x7f\t", 5), std::string_view("a\0b\x7f\t", 5)},
      {"notes/cafe\u0301.md", "notes/caf\u00e9.md"},  // plain up to the last mark
  };
  for (const auto& c : cases) EXPECT_EQ(nfc(c.in), c.out) << bytes_of(c.in);
}

TEST(UnicodeText, SnakeToLowerCamel) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {"tenant_id", "tenantId"},
      {"crm_tenant", "crmTenant"},
      {"url", "url"},
      {"address_line_1", "addressLine1"},
      {"a_b_c", "aBC"},
      {"user_ID", "userID"},
      {"HTTP_status", "HTTPStatus"},
      {"item_2nd", "item2nd"},
      {"n\u00e9e_date", "n\u00e9eDate"},
      {"x_\u00e9clair", "x\u00e9clair"},  // only ASCII letters change case
      {"tenant__id", "tenantId"},
      {"a___b", "aB"},
      {"_id", "_id"},
      {"__typename", "__typename"},
      {"_private_field", "_privateField"},
      {"class_", "class_"},
      {"_a_", "_a_"},
      {"_", "_"},
      {"___", "___"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(snake_to_lower_camel(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velmoria::text
