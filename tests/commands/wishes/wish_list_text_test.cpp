// The wish list read straight from its text: the usual replies are taken there, every other reply
// is left to the strict reader, and the command answers each one as the strict reader alone does.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "commands/wishes/wish_list_text.h"
#include "commands/wishes/wish_reader.h"
#include "tests/commands/direct_read_case.h"

namespace velmoria::commands::wishes {
namespace {

// A whole record with every member set; `more` goes in before the closing brace.
std::string wish(std::string_view more = "") {
  // Splices `more` between the plan and the record's closing brace, so a non-empty `more` has to
  // start with its own comma. The value of `triage_metadata` is a text that happens to hold JSON:
  // its inner quotes are escaped, and the readers must hand it back as text and not as an object.
  return std::string(R"({"id":"w-1","tenant_id":"velmoria-dev","author":"tenant:ana","raw_text":"sync my calendar",)"
                     R"("lane":"build","status":"submitted","triage_metadata":"{\"k\":1}","destination":"core",)"
                     R"("watercooler_room_id":"r-1","build_id":"b-1","catalog_item_id":"c-1",)"
                     R"("created_at":"2026-12-01T10:00:00Z","updated_at":"2026-12-02T10:00:00Z","demand_count":3,)"
                     R"("published_plan":{"plan_id":"p-1","title":"Plan","public_plan_block":"Do it","surface":"desk","difficulty":null})") +
         std::string(more) + "}";
}

// The required members only, `demand` as written.
std::string bare_wish(std::string_view demand = "1", std::string_view more = "") {
  // Puts `demand` in without quotes or checks, so a row can place there anything that should or
  // should not pass as a number: `7` gives `"demand_count":7`, while `"\"1\""` gives the text
  // `"1"`. As in `wish`, a non-empty `more` brings its own leading comma. A row can also repeat a
  // member through `more`, as `id_given_twice` does.
  return std::string(R"({"id":"w-2","tenant_id":"velmoria-dev","author":"tenant:bo","raw_text":"x","status":"triaged",)"
                     R"("created_at":"t1","updated_at":"t2","demand_count":)") +
         std::string(demand) + std::string(more) + "}";
}

// Gives balanced empty arrays, so `nested(2)` is `[[]]`. The rows use 30 levels, which the direct
// reader must take, and 40 and 200, which it must leave.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

using Case = commands::testing::DirectReadCase;

// Each row is a name, the reply text, and whether the direct reader must take it. The last field
// says nothing of what the strict reader makes of the text; the test works that out by running it.
// A row marked false therefore only promises that the direct reader steps aside.
std::vector<Case> cases() {
  // The two rows with a NUL pass an explicit length, because a plain literal would be cut at the
  // NUL: `[]` and the NUL are 3 bytes, and the `lane` member with its leading comma is 13. Change
  // the text and the length must change with it. The `demand` rows sit on both sides of the 64-bit
  // range: 9223372036854775807 is taken, and one more is left.
  return {
      // Taken: the forms a runtime sends.
      {"empty_list", "[]", true},
      {"empty_list_in_white_space", " \t\r\n[ \n] \n", true},
      {"whole_record", "[" + wish() + "]", true},
      {"required_members_only", "[" + bare_wish() + "]", true},
      {"two_records", "[" + wish() + "," + bare_wish() + "]", true},
      {"white_space_everywhere", "[ " + bare_wish("7", R"( , "lane" : null , "published_plan" : null )") + " ]", true},
      {"optional_texts_null", "[" + bare_wish("1", R"(,"lane":null,"triage_metadata":null,"destination":null,"build_id":null)") + "]", true},
      {"plan_null", "[" + bare_wish("1", R"(,"published_plan":null)") + "]", true},
      {"plan_without_its_optional_members", "[" + bare_wish("1", R"(,"published_plan":{"plan_id":"p","title":"t","public_plan_block":"b"})") + "]", true},
      {"members_in_another_order", R"([{"demand_count":2,"updated_at":"u","created_at":"c","status":"s","raw_text":"r","author":"a","tenant_id":"velmoria-dev","id":"i"}])", true},
            {"unknown_members_of_every_kind", "[" + bare_wish("1", R"(,"extra":{"a":[1,-2.5e3,true,false,null,"s"],"b":{}},"more":[[]],"n":-0.0)") + "]", true},
      {"unknown_member_given_twice", "[" + bare_wish("1", R"(,"x":1,"x":2)") + "]", true},
      {"unknown_plan_member", "[" + bare_wish("1", R"(,"published_plan":{"plan_id":"p","title":"t","public_plan_block":"b","x":[{}]})") + "]", true},
      {"escapes", R"([{"id":"\u0077-\/1","tenant_id":"velmoria-dev","author":"a\"b\\c","raw_text":"\b\f\n\r\t\u00e9\ud83d\ude00","status":"s","created_at":"c","updated_at":"u","demand_count":0}])", true},
      {"raw_unicode", "[" + bare_wish("1", ",\"lane\":\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"") + "]", true},
      {"member_name_escaped", R"([{"i\u0064":"w","tenant_id":"velmoria-dev","author":"a","raw_text":"r","status":"s","created_at":"c","updated_at":"u","demand_count":0}])", true},
      {"demand_zero", "[" + bare_wish("0") + "]", true},
      {"demand_below_zero", "[" + bare_wish("-1") + "]", true},
      {"demand_minus_zero", "[" + bare_wish("-0") + "]", true},
      {"demand_largest", "[" + bare_wish("9223372036854775807") + "]", true},
      {"demand_smallest", "[" + bare_wish("-9223372036854775808") + "]", true},
      {"unknown_nesting_within_limits", "[" + bare_wish("1", ",\"x\":" + nested(30)) + "]", true},

      // Left to the strict reader: malformed, or a form it reads its own way.
      {"not_json", "not json", false},
      {"nothing", "", false},
      {"trailing_text", "[] x", false},
      {"two_values", "[][]", false},
      {"an_object", "{}", false},
      {"a_string", "\"[]\"", false},
      {"trailing_comma", "[" + bare_wish() + ",]", false},
      {"cut_short", "[" + bare_wish(), false},
      {"record_as_an_array", R"([["w","velmoria-dev","a","r",null,"s",null,null,null,null,null,"c","u",1,null]])", false},
      {"record_as_a_short_array", R"([["w"]])", false},
      {"record_as_a_string", R"(["w"])", false},
      {"record_null", "[null]", false},
      {"plan_as_an_array", "[" + bare_wish("1", R"(,"published_plan":["p","t","b"])") + "]", false},
      {"plan_as_a_string", "[" + bare_wish("1", R"(,"published_plan":"p")") + "]", false},
      {"plan_missing_its_title", "[" + bare_wish("1", R"(,"published_plan":{"plan_id":"p","public_plan_block":"b"})") + "]", false},
      {"plan_member_given_twice", "[" + bare_wish("1", R"(,"published_plan":{"plan_id":"p","title":"t","title":"t","public_plan_block":"b"})") + "]", false},
      {"plan_given_twice", "[" + bare_wish("1", R"(,"published_plan":null,"published_plan":null)") + "]", false},
      {"missing_id", R"([{"tenant_id":"velmoria-dev","author":"a","raw_text":"r","status":"s","created_at":"c","updated_at":"u","demand_count":0}])", false},
      {"missing_demand", R"([{"id":"i","tenant_id":"velmoria-dev","author":"a","raw_text":"r","status":"s","created_at":"c","updated_at":"u"}])", false},
      {"missing_updated_at", R"([{"id":"i","tenant_id":"velmoria-dev","author":"a","raw_text":"r","status":"s","created_at":"c","demand_count":0}])", false},
      {"status_null", R"([{"id":"i","tenant_id":"velmoria-dev","author":"a","raw_text":"r","status":null,"created_at":"c","updated_at":"u","demand_count":0}])", false},
      {"id_a_number", R"([{"id":5,"tenant_id":"velmoria-dev","author":"a","raw_text":"r","status":"s","created_at":"c","updated_at":"u","demand_count":0}])", false},
      {"lane_a_number", "[" + bare_wish("1", R"(,"lane":1)") + "]", false},
      {"lane_true", "[" + bare_wish("1", R"(,"lane":true)") + "]", false},
      {"id_given_twice", "[" + bare_wish("1", R"(,"id":"w-3")") + "]", false},
      {"lane_given_twice", "[" + bare_wish("1", R"(,"lane":null,"lane":"build")") + "]", false},
      {"demand_as_text", "[" + bare_wish("\"1\"") + "]", false},
      {"demand_a_decimal", "[" + bare_wish("1.0") + "]", false},
      {"demand_with_exponent", "[" + bare_wish("1e2") + "]", false},
      {"demand_past_i64", "[" + bare_wish("9223372036854775808") + "]", false},
      {"demand_past_u64", "[" + bare_wish("18446744073709551616") + "]", false},
      {"demand_below_i64", "[" + bare_wish("-9223372036854775809") + "]", false},
      {"demand_overflowing_a_double", "[" + bare_wish("1e400") + "]", false},
      {"demand_null", "[" + bare_wish("null") + "]", false},
      {"demand_leading_zero", "[" + bare_wish("01") + "]", false},
      {"demand_plus_sign", "[" + bare_wish("+1") + "]", false},
      {"lone_high_surrogate", "[" + bare_wish("1", R"(,"lane":"\ud800")") + "]", false},
      {"lone_low_surrogate", "[" + bare_wish("1", R"(,"lane":"\udc00")") + "]", false},
      {"unknown_escape", "[" + bare_wish("1", R"(,"lane":"\x")") + "]", false},
      {"raw_control_character", "[" + bare_wish("1", ",\"lane\":\"a\tb\"") + "]", false},
      {"invalid_utf8", "[" + bare_wish("1", ",\"lane\":\"caf\xC3\"") + "]", false},
      {"overlong_utf8", "[" + bare_wish("1", ",\"lane\":\"\xC0\xAF\"") + "]", false},
      {"byte_order_mark", "\xEF\xBB\xBF[]", false},
      {"nul_after_the_value", std::string("[]\0", 3), false},
      {"nul_in_a_text", "[" + bare_wish("1", std::string(",\"lane\":\"a\0b\"", 13)) + "]", false},
      {"unknown_nesting_past_the_direct_limit", "[" + bare_wish("1", ",\"x\":" + nested(40)) + "]", false},
      {"unknown_nesting_past_the_strict_limit", "[" + bare_wish("1", ",\"x\":" + nested(200)) + "]", false},
      {"unknown_member_malformed", "[" + bare_wish("1", R"(,"x":tru)") + "]", false},
      {"vertical_tab_around", "\v[]", false},
  };
}

// Wraps a text as a call that succeeded, with status 200 and a body that was read, so only the
// text itself can decide the outcome.
Expected<DeskAnswer, std::string> reply(const std::string& text) { return DeskAnswer{200, text}; }

// Reads each text three ways: directly, strictly, and through the command's own entry. The strict
// result is the yardstick for the other two, so a new row needs no expected records or error text.
TEST(WishListText, UsualRepliesAreReadStraightAndEveryReplyIsAnsweredAsTheStrictReaderAnswersIt) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.name);
    // No value here means that the text was left to the strict reader, not that the reply is bad.
    const auto direct = read_wish_list_directly(c.text);
    EXPECT_EQ(direct.has_value(), c.taken);
    // Goes through the same reply handling as a real answer, but with the strict reader named
    // outright, so the direct path has no part in this result.
    const auto strict = read_wish_reply(reply(c.text), read_wish_list);
    // Whatever the direct reader takes, the strict one must accept too, and with equal records.
    // Otherwise the shortcut would let through replies that used to be errors, or change their
    // content.
    if (direct) {
      // A fatal check, since the next line dereferences `strict`. It also ends the test, so the
      // rows after a failing one are not run.
      ASSERT_TRUE(strict.has_value()) << strict.error().display();
      EXPECT_EQ(*direct, *strict);
    }
    // This check runs for every row, taken or not, and so covers the fallback as well as the
    // shortcut.
    const auto answered = read_wish_list_reply(reply(c.text));
    // Once this holds, both results carry a value or both carry an error, which makes either
    // branch below valid to read.
    ASSERT_EQ(answered.has_value(), strict.has_value());
    // Failures are compared by their displayed text, so the wording of an error must not depend on
    // which reader met the reply first.
    if (strict) EXPECT_EQ(*answered, *strict);
    else EXPECT_EQ(answered.error().display(), strict.error().display());
  }
}

// Comparing the two readers would not notice a member that both lost or misread in the same way.
// Here fixed values are checked against the text instead.
TEST(WishListText, TheRecordsHoldWhatTheTextSaid) {
  const auto read = read_wish_list_directly("[" + wish() + "," + bare_wish("-9223372036854775808") + "]");
  ASSERT_TRUE(read.has_value());
  ASSERT_EQ(read->size(), 2U);
  const WishRecordDto& whole = (*read)[0];
  // One layer of escaping is gone: `{\"k\":1}` in the reply is now `{"k":1}`, still held as text.
  EXPECT_EQ(whole.triage_metadata, std::optional<std::string>("{\"k\":1}"));
  EXPECT_EQ(whole.demand_count, 3);
  ASSERT_TRUE(whole.published_plan.has_value());
  EXPECT_EQ(whole.published_plan->public_plan_block, "Do it");
  EXPECT_EQ(whole.published_plan->surface, std::optional<std::string>("desk"));
  // `difficulty` is written as null here, while `lane` of the second record is not written at all;
  // both must come out as no value.
  EXPECT_EQ(whole.published_plan->difficulty, std::nullopt);
  const WishRecordDto& bare = (*read)[1];
  EXPECT_EQ(bare.lane, std::nullopt);
  EXPECT_EQ(bare.published_plan, std::nullopt);
  // The smallest 64-bit number has no positive counterpart, so a reader that gathers the digits as
  // a signed positive number and negates it at the end would overflow on this one.
  EXPECT_EQ(bare.demand_count, std::numeric_limits<std::int64_t>::min());
}

// Takes the three ways a reply can fail before its text matters, from the inside out: a status
// other than success, a body that could not be read, and a call that brought no answer.
TEST(WishListText, NoReplyOrRefusalIsReadAsAList) {
  // A refusal is its status alone, even with a list for its body.
  const auto refused = read_wish_list_reply(DeskAnswer{503, std::string("[]")});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().display(), "runtime error: runtime returned 503");
  // The status is 200, so the failure can only come from the body, whose own error text `cut` must
  // reach the message.
  const auto unread = read_wish_list_reply(DeskAnswer{200, std::unexpected(std::string("cut"))});
  ASSERT_FALSE(unread.has_value());
  EXPECT_EQ(unread.error().display(), "runtime error: runtime response read failed: cut");
  // Here the error stands in place of the whole answer, so there is no status to report.
  const auto none = read_wish_list_reply(std::unexpected(std::string("refused")));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().display(), "runtime error: runtime call failed: refused");
}

}  // namespace
}  // namespace velmoria::commands::wishes
