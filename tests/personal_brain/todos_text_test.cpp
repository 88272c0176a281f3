// The to-do list read straight from its text: the usual replies are taken there, every other reply
// is left to the strict reader, and each is answered as the strict reader alone answers it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/personal_brain/todos_text.h"

namespace velmoria::commands::personal_todos {
namespace {

// Builds JSON replies as text and checks three ways of reading them against each other. The two
// builders make a row and the document around it, so each case in the table differs from a
// well-formed reply in one visible place. The table test runs each text through the direct reader,
// the strict reader and the combined one, and uses the strict result as the measure. A last test
// compares the direct reader's records with values written out by hand.
std::string row(std::string_view id = "t-1", std::string_view priority = "0.5", std::string_view more = "") {
  // The priority goes in without quotes, so a caller can pass a number, null or a quoted text.
  // Extra members follow created_ts and must bring their own leading comma.
  return std::string(R"({"id":")") + std::string(id) + R"(","text":"call the plumber","priority":)" + std::string(priority) +
         R"(,"created_ts":1766000000.25)" + std::string(more) + "}";
}

std::string list(const std::string& rows, std::string_view more = "") {
  return R"({"ok":true,"todos":[)" + rows + "]" + std::string(more) + "}";
}

struct Case {
  std::string name;
  std::string text;
  // Whether the direct reader must give a value. False does not say that the strict reader refuses
  // the text too.
  bool taken;
};

// The number cases mark a boundary: 18446744073709551616 is 2^64, too big for a 64-bit integer but
// fine as a double, so it is taken, while 1e400 is beyond the largest double, about 1.8e308, and
// is not.
std::vector<Case> cases() {
  return {
      {"empty_list", list(""), true},
      {"rows", list(row() + "," + row("t-2", "1")), true},
      {"white_space", " {\n \"todos\" : [ " + row() + " ] , \"ok\" : false }\t", true},
      {"row_created_ts_given_twice", list(row("t-1", "0", R"(,"created_ts":1766000000)")), false},
      {"whole_numbers", list(R"({"id":"a","text":"b","priority":1,"created_ts":-3})"), true},
      {"wide_number", list(R"({"id":"a","text":"b","priority":18446744073709551616,"created_ts":1e300})"), true},
      {"unknown_members", list(row("t-1", "0.5", R"(,"x":[{"y":null}])"), R"(,"next":"c")"), true},
      {"escapes", list(R"({"id":"\u0074-1","text":"caf\u00e9 \ud83d\ude00 \"q\"","priority":0.5,"created_ts":1})"), true},

      {"not_json", "nope", false},
      {"trailing_text", list("") + "x", false},
      {"as_an_array", R"([true,[]])", false},
      {"row_as_an_array", list(R"(["t-1","x",0.5,1])"), false},
      {"missing_ok", R"({"todos":[]})", false},
      {"missing_todos", R"({"ok":true})", true},  // an empty list
      {"ok_given_twice", R"({"ok":true,"ok":true,"todos":[]})", false},
      {"todos_given_twice", R"({"ok":true,"todos":[],"todos":[]})", false},
      {"ok_as_text", R"({"ok":"true","todos":[]})", false},
      {"todos_null", R"({"ok":true,"todos":null})", false},
      {"row_missing_text", list(R"({"id":"a","priority":1,"created_ts":1})"), false},
      {"row_id_given_twice", list(row("t-1", "0.5", R"(,"id":"t-2")")), false},
      {"priority_as_text", list(row("t-1", "\"0.5\"")), false},
      {"priority_null", list(row("t-1", "null")), false},
      {"priority_overflowing", list(row("t-1", "1e400")), false},
      {"id_a_number", list(R"({"id":1,"text":"b","priority":1,"created_ts":1})"), false},
      {"lone_surrogate", list(R"({"id":"\ud800","text":"b","priority":1,"created_ts":1})"), false},
      {"byte_order_mark", "\xEF\xBB\xBF" + list(""), false},
      {"nul_byte", list("") + std::string(1, '\0'), false},
  };
}

TEST(TodosText, UsualRepliesAreReadStraightAndEveryReplyIsAnsweredAsTheStrictReaderAnswersIt) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto direct = read_todos_directly(c.text);
    EXPECT_EQ(direct.has_value(), c.taken);
    const auto strict = read_todos_document(c.text);
    if (direct) {
      // A text taken directly must also pass the strict reader, or the direct path would accept
      // more than the strict one.
      ASSERT_TRUE(strict.has_value()) << strict.error().message;
      EXPECT_EQ(*direct, *strict);
    }
    const auto answered = read_todos_response(c.text);
    // Both must agree on success before either branch below reads a value or an error from them.
    ASSERT_EQ(answered.has_value(), strict.has_value());
    if (strict) EXPECT_EQ(*answered, *strict);
    else EXPECT_EQ(answered.error().message, strict.error().message);
  }
}

// The table only compares readers with each other, so a mistake they share would pass there; this
// pins the values themselves. Exact comparison of doubles works because 1766000000.25 has an exact
// binary form.
TEST(TodosText, TheRecordsHoldWhatTheTextSaid) {
  const auto read = read_todos_directly(R"({"ok":true,"todos":[{"id":"t-9","text":"water \"plants\"","priority":1,"created_ts":1766000000.25}]})");
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(read->ok);
  ASSERT_EQ(read->todos.size(), 1U);
  EXPECT_EQ(read->todos[0].id, "t-9");
  EXPECT_EQ(read->todos[0].text, "water \"plants\"");
  EXPECT_EQ(read->todos[0].priority, 1.0);
  EXPECT_EQ(read->todos[0].created_ts, 1766000000.25);
}

}  // namespace
}  // namespace velmoria::commands::personal_todos
