/*
 * Pins down the one text form that canonical gives a JSON value, and the digest taken over text.
 * Inputs are parsed first and then written out again, so spacing, key order, number style and
 * escapes in the input must leave no trace. Values without a dependable form are refused instead
 * of being rounded or merged.
 */
#include <gtest/gtest.h>

#include "router_invoke/call_processor/canonical.h"

namespace velmoria::calls {
namespace {

// A parse failure also returns nothing, but it fails the test first. A refusal expected below
// therefore has to come from canonical itself, even for repeated keys.
std::optional<std::string> canonical_of(std::string_view json) {
  auto parsed = runtime::parse_wire_json(json);
  EXPECT_TRUE(parsed.has_value()) << json;
  if (!parsed) return std::nullopt;
  return canonical(*parsed);
}

TEST(CanonicalJson, WritesEachValueInItsOneForm) {
  struct Case {
    std::string_view input;
    std::string_view canonical;
  };
  // Small numbers change to exponent form between 0.000001, which stays as it is, and 0.0000001,
  // which becomes 1e-7. Negative zero loses its sign.
  const Case cases[] = {
      {R"({ "b": 1.0, "a" : [ 1e0, true, null ] })", R"({"a":[1,true,null],"b":1})"},
      {R"({"b":0,"a":0,"aa":0,"B":0})", R"({"B":0,"a":0,"aa":0,"b":0})"},
      // U+1F600 is a surrogate pair in UTF-16 and so sorts before U+FFFD.
      {"{\"\xef\xbf\xbd\":1,\"\xf0\x9f\x98\x80\":2}", "{\"\xf0\x9f\x98\x80\":2,\"\xef\xbf\xbd\":1}"},
      {R"(["\t\n\u001f\u2028\u007f\/\"\\\b\f\r\u0000"])",
       "[\"\\t\\n\\u001f\xe2\x80\xa8\x7f/\\\"\\\\\\b\\f\\r\\u0000\"]"},
      {"[100, 0.5, 0.000001, 0.0000001, 0.00000012, -2.5, -0.0, 0, -0.0000001, 123.456, 1e15, 9007199254740991]",
       "[100,0.5,0.000001,1e-7,1.2e-7,-2.5,0,0,-1e-7,123.456,1000000000000000,9007199254740991]"},
      {"[-9007199254740991, 1.5e3, 12345678.9]", "[-9007199254740991,1500,12345678.9]"},
      {"[]", "[]"},
      {"{}", "{}"},
      {R"({"é":{"z":[{}],"a":"x"}})", R"({"é":{"a":"x","z":[{}]}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_of(c.input), std::optional<std::string>(c.canonical)) << c.input;
}

TEST(CanonicalJson, RefusesNumbersOutsideTheSafeRangeAndRepeatedKeys) {
  // 9007199254740991 is accepted above and one more is refused here, as a double cannot tell every
  // integer apart beyond that point.
  for (std::string_view input : {"[9007199254740992]", "[1e21]", "[1e300]", "[-9007199254740992]",
                                 "{\"a\":{\"b\":[1,2,18446744073709551615]}}", R"({"a":1,"a":1})",
                                 R"([{"x":{"k":1,"k":2}}])"})
    EXPECT_EQ(canonical_of(input), std::nullopt) << input;
}

TEST(CanonicalJson, TextIsAFixedPointOfReadingAndWriting) {
  const auto once = canonical_of(R"({"z":[1.25e-9,{"y":"\u00e9\n"}],"a":-3})");
  ASSERT_TRUE(once);
  EXPECT_EQ(canonical_of(*once), once);
}

TEST(Digest, IsLowerCaseSha256AndOnlyThatFormIsAccepted) {
  EXPECT_EQ(digest("[]"), "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b945");
  EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(is_digest(digest("x")));
  // The near misses are upper case, 63 digits, 65 digits, a "g" at the end, and nothing at all.
  for (std::string_view bad : {"4F53CDA18C2BAA0C0354BB5F9A3ECBE5ED12AB4D8E11BA873C2F11161202B945",
                               "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b94",
                               "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b9450",
                               "4f53cda18c2baa0c0354bb5f9a3ecbe5ed12ab4d8e11ba873c2f11161202b94g", ""})
    EXPECT_FALSE(is_digest(bad)) << bad;
}

}  // namespace
}  // namespace velmoria::calls
