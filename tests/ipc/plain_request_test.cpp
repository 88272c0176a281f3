// The one-pass reader of the usual request line: what it takes must read exactly as the library
// parser reads it (the same values of the same kinds, the id as written), and everything the
// driver answers differently (a refusal, another member, a repeated key) must be left to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/plain_request.h"

namespace velmoria {
namespace {

// Equal values of equal kinds all the way down: 1, 1u and 1.0 compare equal as Json but are
// written and read back differently.
bool same_tree(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    auto bi = b.begin();
    for (auto ai = a.begin(); ai != a.end(); ++ai, ++bi)
      if (ai.key() != bi.key() || !same_tree(ai.value(), bi.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_tree(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(PlainRequest, TakesTheUsualLineAsTheParserReadsIt) {
  struct Case {
    std::string line;
    std::string id;
    std::string cmd;
    std::string args;  // the "args" text, read by the library parser for the expected value; empty: none
  };
  const std::string every_kind =
      R"({"n":-0,"u":18446744073709551615,"i":-9223372036854775808,"f":1.50,"e":1E2,"w":18446744073709551616,)"
      R"("t":true,"x":false,"z":null,"l":[1,[],{}, "s"],"s":"\u00e9\n\"\/\ud83d\ude00 plain","o":{"k":{"k":[{"k":1}]}}})";
  const std::vector<Case> cases = {
      {R"({"id":1,"cmd":"peek"})", "1", "peek", ""},
      {R"({"cmd":"peek"})", "null", "peek", ""},
      {" {\t\"cmd\" : \"a\\u0062\" , \"id\" : \"\\u0041\\/b\"\r} \t", R"("\u0041\/b")", "ab", ""},
      {R"({"id":-0,"cmd":"c","args":{}})", "-0", "c", "{}"},
      {R"({"id":1.50,"cmd":"c","args":[]})", "1.50", "c", "[]"},
      {R"({"id":true,"cmd":"c","args":null})", "true", "c", "null"},
      {R"({"id":)" + std::string(308, '9') + R"(,"cmd":"c"})", std::string(308, '9'), "c", ""},
      {R"({"id":"r-3","args":)" + every_kind + R"(,"cmd":"c"})", R"("r-3")", "c", every_kind},
      // The same key in two different objects is no repeat.
      {R"({"id":2,"cmd":"c","args":{"k":{"k":1},"l":[{"k":1},{"k":2}]}})", "2", "c", R"({"k":{"k":1},"l":[{"k":1},{"k":2}]})"},
      {R"({"id":3,"cmd":"c","args":)" + nested(kPlainArgsDepth - 1) + "}", "3", "c", nested(kPlainArgsDepth - 1)},
      {R"({"id":4,"cmd":"c","args":")" + std::string(kPlainLineBytes - 28, 'a') + R"("})", "4", "c",
       R"(")" + std::string(kPlainLineBytes - 28, 'a') + R"(")"},
  };
  for (const auto& c : cases) {
    auto read = read_plain_request(c.line);
    ASSERT_TRUE(read) << c.line;
    EXPECT_EQ(read->id, c.id) << c.line;
    EXPECT_EQ(read->cmd, c.cmd) << c.line;
    const Json expected = c.args.empty() ? Json(nullptr) : Json::parse(c.args);
    EXPECT_TRUE(same_tree(read->args, expected)) << c.line << "\nread: " << read->args.dump() << "\nparsed: " << expected.dump();
  }
}

TEST(PlainRequest, LeavesEveryOtherLineToTheDriver) {
  const std::vector<std::string> lines = {
      "",
      "   ",
      "[1]",
      "{}",
      R"({"id":1})",
      R"({"id":1,"cmd":42})",
      R"({"id":1,"cmd":null})",
      // Keys given twice, at the top (also through an escape) and anywhere in the arguments.
      R"({"id":1,"cmd":"c","cmd":"d"})",
      R"({"id":1,"\u0069d":2,"cmd":"c"})",
      R"({"id":1,"cmd":"c","args":{"a":1,"a":2}})",
      R"({"id":1,"cmd":"c","args":{"o":{"k":1,"\u006b":1}}})",
      R"({"id":1,"cmd":"c","args":[{"k":1,"k":2}]})",
      R"({"id":1,"cmd":"c","args":{},"args":{}})",
      // Members the driver reads itself.
      R"({"id":1,"cmd":"c","bytes":"AAE="})",
      R"({"id":1,"cmd":"c","deep_link":"velmoria-studio://settings"})",
      R"({"id":1,"folder_choice":null})",
      R"({"id":1,"cmd":"c","extra":1})",
      // Ids written out compactly by the driver.
      R"({"id":[1, 2],"cmd":"c"})",
      R"({"id":{"a":1},"cmd":"c"})",
      // What the parser refuses or reads past: trailing text, NUL bytes, bad numbers, escapes, UTF-8.
      R"({"id":1,"cmd":"c"} {"id":2})",
      R"({"id":1,"cmd":"c"}x)",
      std::string(R"({"id":1,"cmd":"c"})") + '\0',
      std::string(R"({"id":1,"cmd":"c","args":{"s":"a)") + '\0' + R"(b"}})",
      R"({"id":1e309,"cmd":"c"})",
      R"({"id":)" + std::string(309, '9') + R"(,"cmd":"c"})",
      R"({"id":01,"cmd":"c"})",
      R"({"id":1.,"cmd":"c"})",
      R"({"id":-,"cmd":"c"})",
      R"({"id":1,"cmd":"c","args":{"s":"\ud800"}})",
      R"({"id":1,"cmd":"c","args":{"s":"\x"}})",
      "{\"id\":1,\"cmd\":\"c\",\"args\":{\"s\":\"\xff\"}}",
      "{\"id\":1,\"cmd\":\"c\",\"args\":{\"s\":\"tab\there\"}}",
      R"({"id":1,"cmd":"c","args":{"a":tru}})",
      R"({"id":1,"cmd":"c",})",
      R"({"id":1,"cmd":"c","args":[1,]})",
      R"({"id":1,"cmd":"c","args":{"a":1})",
      R"({"id":1 "cmd":"c"})",
      // Nesting past the one-pass bound, and a line past its size bound.
      R"({"id":1,"cmd":"c","args":)" + nested(kPlainArgsDepth) + "}",
      R"({"id":1,"cmd":"c","args":{"s":")" + std::string(kPlainLineBytes, 'a') + R"("}})",
  };
  for (const auto& line : lines) EXPECT_FALSE(read_plain_request(line)) << line;
}

}  // namespace
}  // namespace velmoria
