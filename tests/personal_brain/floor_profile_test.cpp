// The floor profile: the reader's rules over a table of bodies (sparse empty state, required and
// defaulted keys, repeated keys, lenient recent readings), and the command against the runtime
// stand-in answering scripted statuses.
#include <gtest/gtest.h>

#include "commands/personal_brain/floor_profile.h"
#include "personal_brain/personal_scope_test.h"

namespace velmoria::commands {
namespace {

using floor_profile::read_floor_profile;

// The expected profile sets only the three members the body gives a non-default value. The
// whole-struct comparison therefore also proves that counts, lists and optionals the body leaves
// out stay at their defaults.
TEST(FloorProfileReader, ASparseEmptyStateReadsWithEveryDefault) {
  auto read = read_floor_profile(R"({"ok":true,"total_readings":0,"trend":"insufficient","reason":"no_readings"})");
  ASSERT_TRUE(read) << read.error().message;
  FloorProfile expected;
  expected.ok = true;
  expected.trend = "insufficient";
  expected.reason = "no_readings";
  EXPECT_EQ(*read, expected);
  // Every key is written, absent values as null, in the record's order.
  const Json written = write_json(*read);
  // The expected list is not alphabetical, so the comparison also fails if Json sorts its keys
  // instead of keeping the order they were written in.
  std::vector<std::string> keys;
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "total_readings", "floor_counts", "band_counts", "unmapped",
                                            "dominant_floor", "loops", "recurring_terms", "trend", "window_days",
                                            "latest_entry_ts", "recent_readings", "reason"}));
  // An absent single value is written as null, but an absent map is written as an empty object, so
  // a consumer can walk the counts without a null check.
  EXPECT_EQ(written["dominant_floor"], Json(nullptr));
  EXPECT_EQ(written["floor_counts"], Json::object());
}

// Unknown keys are placed at two depths, "extra" inside a loop entry and "future" at the top
// level, because entries and the record itself both have to skip them.
TEST(FloorProfileReader, AFullReplyKeepsTheRuntimesOrderAndUnknownKeysAreSkipped) {
  auto read = read_floor_profile(R"({"ok":true,"total_readings":3,"floor_counts":{"Calm":2,"Grief":1},
    "band_counts":{"middle":3},"unmapped":1,"dominant_floor":"Calm",
    "loops":[{"floor":"Calm","length":2,"start_ts":"2026-01-01","end_ts":"2026-01-02","extra":1}],
    "recurring_terms":[{"term":"sleep","count":4}],"trend":"sideways","window_days":30,
    "latest_entry_ts":"2026-01-03T08:00:00Z","recent_readings":[{"ts":"b","floor":"Calm"},{"ts":"a","floor":"Grief"}],
    "reason":null,"future":{"anything":[1,2]}})");
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->floor_counts.at("Calm"), 2u);
  EXPECT_EQ(read->loops, (std::vector<FloorLoop>{{"Calm", 2, "2026-01-01", "2026-01-02"}}));
  EXPECT_EQ(read->recurring_terms, (std::vector<RecurringTerm>{{"sleep", 4}}));
  EXPECT_EQ(read->trend, "sideways") << "an unknown trend is passed on";
  EXPECT_EQ(read->window_days, 30u);
  // The timestamps arrive as "b" then "a", so a reader that sorted the readings would fail here.
  EXPECT_EQ(read->recent_readings, (std::vector<FloorReading>{{"b", "Calm"}, {"a", "Grief"}}));
}

TEST(FloorProfileReader, RecentReadingsAreReadLeniently) {
  // The head stops right after the recent_readings key. The loop completes the object by adding
  // the case's value and a closing brace.
  const std::string head = R"({"ok":true,"total_readings":1,"trend":"flat","recent_readings":)";
  struct Case {
    std::string readings;
    std::vector<FloorReading> expected;
  };
  // A value that is not an array reads as no readings. Inside an array, an element survives if it
  // is an object with at least one string among ts and floor, and the other one becomes nullopt.
  // Of the nine elements in the last case three remain: the number 5 is lost but its "Calm" is
  // kept, "t" is kept without its floor, and "u" is kept whole.
  const std::vector<Case> cases = {
      {"null", {}},
      {R"({"ts":"a"})", {}},
      {"7", {}},
      {R"("text")", {}},
      {R"([1, "x", null, [], {}, {"ts":null,"floor":null}, {"ts":5,"floor":"Calm"}, {"ts":"t","floor":{}}, {"ts":"u","floor":"F"}])",
       {{std::nullopt, "Calm"}, {"t", std::nullopt}, {"u", "F"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.readings);
    auto read = read_floor_profile(head + c.readings + "}");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->recent_readings, c.expected);
    // The odd readings must not cost the rest of the profile: a field that stands before them
    // still has its value.
    EXPECT_EQ(read->trend, "flat");
  }
}

TEST(FloorProfileReader, ABrokenBodyIsMalformedNeverPartial) {
  // The groups are: a required key missing; null for a defaulted list or map, which may be left
  // out but not nulled; a nested entry lacking a key; a count outside 32 bits (4294967296 is 2^32,
  // one past the largest); a key repeated at the top or inside floor_counts; a second value after
  // the first; wrong types; and a body that is empty or not an object.
  const std::vector<std::string> bodies = {
      R"({"ok":true,"total_readings":0})",
      R"({"total_readings":0,"trend":"flat"})",
      R"({"ok":true,"total_readings":0,"trend":"flat","loops":null})",
      R"({"ok":true,"total_readings":0,"trend":"flat","floor_counts":null})",
      R"({"ok":true,"total_readings":0,"trend":"flat","loops":[{"floor":"a","length":1,"start_ts":"s"}]})",
      R"({"ok":true,"total_readings":0,"trend":"flat","recurring_terms":[{"term":"a"}]})",
      R"({"ok":true,"total_readings":-1,"trend":"flat"})",
      R"({"ok":true,"total_readings":4294967296,"trend":"flat"})",
      R"({"ok":true,"total_readings":0,"trend":"flat","trend":"up"})",
      R"({"ok":true,"total_readings":0,"trend":"flat","floor_counts":{"a":1,"a":2}})",
      R"({"ok":true,"total_readings":0,"trend":"flat"} {})",
      R"({"ok":"true","total_readings":0,"trend":"flat"})",
      R"({"ok":true,"total_readings":1.5,"trend":"flat"})",
      R"({"ok":true,"total_readings":0,"trend":"flat","window_days":"30"})",
      "",
      "[]",
  };
  for (const auto& body : bodies) EXPECT_FALSE(read_floor_profile(body)) << body;
}

using FloorProfileCommandTest = testing::PersonalScopeTest;

TEST_F(FloorProfileCommandTest, StatusesBecomeTheProfilesSentences) {
  struct Case {
    int status;
    std::string body, error;
  };
  // A JSON detail is quoted for 401, 422 and 503, and the empty 403 body falls back to
  // "unavailable". The 404, 500 and 202 sentences are fixed whatever the body says. A 200 can
  // still fail, as in the first row, where the body lacks its trend.
  const std::vector<Case> cases = {
      {200, R"({"ok":true,"total_readings":0})", "runtime error: malformed floor profile: missing field `trend`"},
      {401, R"({"detail":"expired"})", "runtime error: authentication required: expired"},
      {403, "", "runtime error: personal credential required: unavailable"},
      {404, R"({"detail":"whatever it says"})", "runtime error: tenant not found"},
      {422, R"({"detail":"bad"})", "runtime error: invalid request: bad"},
      {503, R"({"detail":"later"})", "runtime error: personal scope unavailable: later"},
      {500, R"({"detail":"boom"})", "runtime error: runtime returned status 500"},
      {202, "{}", "runtime error: runtime returned status 202"},
      {200, R"({"ok":true,"total_readings":0,"trend":"insufficient","reason":"no_readings"})", "<succeeded>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    world.runtime->script(standin::ScriptRule{.path = "/personal/floor-profile", .status = c.status, .body = c.body, .times = 1});
    EXPECT_EQ(error_of(personal_floor_profile_fetch(scope, state)), c.error);
  }
  auto sent = world.runtime->requests_to("/personal/floor-profile");
  // One request per row means that no failing status, 503 included, was retried. It also keeps
  // sent[0] within range below.
  ASSERT_EQ(sent.size(), cases.size());
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("X-Personal-Credential"), "credential-1");
  EXPECT_EQ(sent[0].body, "");

  // Clearing first makes the empty list below speak for the bad scope id alone: it is refused
  // before anything is sent.
  world.runtime->clear_requests();
  EXPECT_EQ(error_of(personal_floor_profile_fetch("../x", state)), "runtime error: invalid scope id");
  EXPECT_TRUE(world.runtime->requests().empty());
}

}  // namespace
}  // namespace velmoria::commands
