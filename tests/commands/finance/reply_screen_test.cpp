// The reply screen: malformed beats found, decoded keys and strings are searched, nesting bounds.
#include <gtest/gtest.h>

#include "commands/finance/reply_screen.h"

namespace velmoria::commands::finance {
namespace {

// The scan must give this verdict for the whole body, so a secret inside a body that does not
// parse counts as Malformed, not Found.
struct ScreenCase {
  std::string body;
  Scan expected;
};

TEST(BodyContainsSecret, VerdictTable) {
  const std::vector<std::string> secrets{"tok_secret"};
  // These two pin the nesting bound: 127 open arrays still parse, while one more makes the body
  // Malformed.
  const std::string deep127 = std::string(127, '[') + std::string(127, ']');
  const std::string deep128 = std::string(128, '[') + std::string(128, ']');
  const ScreenCase cases[] = {
      {R"({"a":"clean"})", Scan::Clean},
      {R"({"a":"xx tok_secret yy"})", Scan::Found},
      {R"({"tok_secret":1})", Scan::Found},
      {R"([[{"k":["tok_secret"]}]])", Scan::Found},
      {R"({"a":"\u0074ok_secret"})", Scan::Found},
      {R"({"a":"tok\u005fsecret"})", Scan::Found},
      {R"({"\u0074\u006fk_secret":null})", Scan::Found},
      {R"({"a":"tok_","b":"secret"})", Scan::Clean},
      {R"({"a":"tok_secret")", Scan::Malformed},
      {R"({"a":"tok_secret"} x)", Scan::Malformed},
      {R"({"a":"tok_secret"}{})", Scan::Malformed},
      {" \t\r\n{} \n", Scan::Clean},
      {"\f{}", Scan::Malformed},
      {"", Scan::Malformed},
      {deep127, Scan::Clean},
      {deep128, Scan::Malformed},
      {std::string("{\"a\":\"x\"}\0", 10), Scan::Malformed},
      {"{\"a\":\"\xff\"}", Scan::Malformed},
      {R"({"n":1e400})", Scan::Malformed},  // past a double: the parser refuses it, as the typed read would
      {"[1, 2, true, null]", Scan::Clean},
      {"\"tok_secret\"", Scan::Found},
      {"\xEF\xBB\xBF{}", Scan::Malformed},
  };
  for (const auto& c : cases) EXPECT_EQ(body_contains_secret(c.body, secrets), c.expected) << c.body;
}

TEST(BodyContainsSecret, NoSecretsAndEmptySecretsAreClean) {
  EXPECT_EQ(body_contains_secret(R"({"a":"b"})", {}), Scan::Clean);
  EXPECT_EQ(body_contains_secret(R"({"a":"b"})", {""}), Scan::Clean);
  // An empty secret would match every string, so it is skipped, and the other secrets in the list
  // are still searched.
  EXPECT_EQ(body_contains_secret(R"({"a":"b"})", {"", "b"}), Scan::Found);
}

}  // namespace
}  // namespace velmoria::commands::finance
