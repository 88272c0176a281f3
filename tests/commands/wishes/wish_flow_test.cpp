// The wish commands against the stand-in's wishes: filings merged by text, the status ladder,
// triage that fails closed, the hints a verdict carries, and the administrator-only routes.
#include "tests/commands/wishes/desk_world.h"

namespace velmoria::testing {
namespace {

// The wish commands name the workspace tenantId, where the room commands use scopeId. The extras
// come by value, so the caller's object is left alone.
Json wish_args(const std::string& tenant, Json more = Json::object()) {
  more["tenantId"] = tenant;
  return more;
}

// Files a wish under the workspace's current bearer and returns the wish object from the answer.
// Filing text that matches an open wish returns that wish, not a new one.
Json filed(DeskWorld& world, const std::string& text) {
  auto answer = world.call("wish_submit", wish_args(world.tenant(), {{"rawText", text}}));
  EXPECT_TRUE(answer.ok) << answer.value;
  return answer.value["wish"];
}

// Three filings make two wishes: the repeated text keeps its id and goes from demand 1 to 2, while
// different text gets an id of its own.
TEST(WishFlow, FilingTheSameTextAgainRaisesTheDemandOfTheOpenWish) {
  DeskWorld world;
  Json first = filed(world, "Sync my calendar both ways");
  EXPECT_EQ(first["demand_count"], 1);
  EXPECT_EQ(first["status"], "submitted");
  EXPECT_EQ(first["tenant_id"], world.tenant());
  Json again = filed(world, "Sync my calendar both ways");
  EXPECT_EQ(again["id"], first["id"]);
  EXPECT_EQ(again["demand_count"], 2);
  Json other = filed(world, "Dark mode for the wishes page");
  EXPECT_NE(other["id"], first["id"]);

  auto list = world.call("wish_list", wish_args(world.tenant()));
  ASSERT_TRUE(list.ok) << list.value;
  ASSERT_EQ(list.value.size(), 2u);
  EXPECT_EQ(list.value[0]["demand_count"], 2);
  // The seeded plan is matched by keyword on every read, not only in a triage answer.
  EXPECT_EQ(list.value[0]["published_plan"]["plan_id"], "plan-calendar-sync");
  EXPECT_TRUE(list.value[1]["published_plan"].is_null());
}

// Here the whole error is compared, not just its start. A foreign workspace gets 404, the same
// answer as an id that does not exist.
TEST(WishFlow, RefusalsOfTheWishRoutes) {
  DeskWorld world;
  Json wish = filed(world, "Export to CSV");
  const std::string id = wish["id"];
  // The seeded workspace's bearer kept under another workspace: its wishes do not exist.
  world.use_bearer("other-ws", world.standin().seed().bearer);
  // Text made only of whitespace is refused like empty text. The wish is still submitted, so
  // resolved is refused for skipping triaged, and closed is not one of the statuses.
  struct Row {
    std::string command;
    Json args;
    std::string error;
  } rows[] = {
      {"wish_list", wish_args("other-ws"), "runtime error: runtime returned 404"},
      {"wish_get", wish_args("other-ws", {{"wishId", id}}), "runtime error: runtime returned 404"},
      {"wish_get", wish_args(world.tenant(), {{"wishId", "wish_999999"}}), "runtime error: runtime returned 404"},
      {"wish_submit", wish_args(world.tenant(), {{"rawText", ""}}), "runtime error: runtime returned 400"},
      {"wish_submit", wish_args(world.tenant(), {{"rawText", "  \n"}}), "runtime error: runtime returned 400"},
      {"wish_set_status", wish_args(world.tenant(), {{"wishId", id}, {"status", "resolved"}}), "runtime error: runtime returned 400"},
      {"wish_set_status", wish_args(world.tenant(), {{"wishId", id}, {"status", "closed"}}), "runtime error: runtime returned 400"},
  };
  for (const auto& row : rows) {
    auto answer = world.call(row.command, row.args);
    // error() gives "<ok>" for a command that succeeded, so an unexpected success shows up as a
    // plain mismatch.
    EXPECT_EQ(answer.error(), row.error) << row.command << " " << row.args;
  }
}

// One wish goes through all the rows, so their order matters: each starts from the status the row
// before left. The refused move back to submitted leaves the wish triaged, which is why resolved
// then succeeds.
TEST(WishFlow, StatusesMoveSubmittedTriagedResolvedOnly) {
  DeskWorld world;
  const std::string id = filed(world, "Weekly digest")["id"];
  struct Row {
    std::string status;
    std::string want;  // the status after, or the error
  } rows[] = {{"triaged", "triaged"},
              {"submitted", "runtime error: runtime returned 400"},
              {"resolved", "resolved"},
              {"triaged", "runtime error: runtime returned 400"}};
  for (const auto& row : rows) {
    auto answer = world.call("wish_set_status", wish_args(world.tenant(), {{"wishId", id}, {"status", row.status}}));
    // A single column serves both outcomes: the new status when the command succeeds, the error
    // text when it does not.
    EXPECT_EQ(answer.ok ? answer.value["status"].get<std::string>() : answer.error(), row.want) << row.status;
  }
  // A resolved wish is no longer open: the same text files a new one.
  EXPECT_NE(filed(world, "Weekly digest")["id"], id);
}

// The rows pin the threshold from both sides: 0.6 is accepted and 0.59 is not. A lane that is not
// known is refused even at 0.99, with a reason of its own.
TEST(WishFlow, TriageTakesAKnownLaneAtEnoughConfidenceElseAsks) {
  struct Row {
    std::string text, lane;
    double confidence;
    Json subroute;
    bool asks;
    std::string reason;
  } rows[] = {
      {"Connect Slack to the room", "build", 0.9, nullptr, false, "accepted"},
      {"Connect Slack to the room", "build", 0.59, nullptr, true, "low_confidence"},
      {"Connect Slack to the room", "travel", 0.99, nullptr, true, "unknown_lane"},
      {"My calendar shows events twice", "signal", 0.6, "bug", false, "accepted"},
      {"Change my plan", "account", 1.0, nullptr, false, "accepted"},
  };
  for (const auto& row : rows) {
    // Each row needs a fresh world. Three rows share the same text, so in one world they would
    // merge into a single wish, which the first row has already triaged.
    DeskWorld world;
    Json wish = filed(world, row.text);
    auto answer = world.call("wish_triage", wish_args(world.tenant(), {{"wishId", wish["id"]},
                                                                       {"classification",
                                                                        {{"lane", row.lane},
                                                                         {"confidence", row.confidence},
                                                                         {"signal_subroute", row.subroute}}}}));
    ASSERT_TRUE(answer.ok) << answer.value;
    const Json& v = answer.value;
    EXPECT_EQ(v["needs_disambiguation"], row.asks) << row.lane << row.confidence;
    EXPECT_EQ(v["reason_code"], row.reason);
    // When triage has to ask, the command still succeeds; the refusal shows in
    // needs_disambiguation and the null lane, not as an error.
    if (row.asks) {
      // Fails closed: the wish is left as it was.
      EXPECT_EQ(v["wish"]["status"], "submitted");
      EXPECT_TRUE(v["wish"]["lane"].is_null());
      EXPECT_TRUE(v["lane"].is_null());
      EXPECT_TRUE(v["already_available"].is_null());
      continue;
    }
    EXPECT_EQ(v["wish"]["status"], "triaged");
    EXPECT_EQ(v["wish"]["lane"], row.lane);
    EXPECT_EQ(v["lane"], row.lane);
    // The hint that a connector already exists comes with the build lane, for text that names
    // Slack; the accepted signal and account rows must carry null.
    if (row.lane == "build") EXPECT_EQ(v["already_available"], (Json{{"source_slug", "slack"}, {"display_name", "Slack"}}));
    else EXPECT_TRUE(v["already_available"].is_null());
    // The signal lane also returns the subroute it was given, and the word calendar in the text
    // brings up the seeded plan.
    if (row.lane == "signal") {
      EXPECT_EQ(v["signal_subroute"], "bug");
      EXPECT_EQ(v["published_plan"]["plan_id"], "plan-calendar-sync");
    }
  }
}

// The wish is filed with the administrator's bearer, then the same two calls are tried as a plain
// member, and the outcome is recorded once the administrator's bearer is back.
TEST(WishFlow, OnlyAnAdministratorTriagesAndRecordsOutcomes) {
  DeskWorld world;
  const std::string id = filed(world, "Connect GitHub")["id"];
  const Json outcome{{"build_id", "build-7"}, {"ok", true},          {"stop_reason", "done"}, {"actual_steps", 4},
                     {"used_fallback", false}, {"model", "m-large"}, {"effort", "high"},      {"started_at", "2026-12-18T10:00:00Z"},
                     {"finished_at", "2026-12-18T10:05:00Z"}};
  const Json classification{{"lane", "build"}, {"confidence", 0.9}};

  // Storing under the same workspace id replaces the bearer in use, so from here the calls come
  // from the member.
  world.use_bearer(world.tenant(), world.member_bearer());
  EXPECT_EQ(world.call("wish_triage", wish_args(world.tenant(), {{"wishId", id}, {"classification", classification}})).error(),
            "runtime error: runtime returned 403");
  EXPECT_EQ(world.call("wish_build_outcome", wish_args(world.tenant(), {{"wishId", id}, {"outcome", outcome}})).error(),
            "runtime error: runtime returned 403");
  // A member still files and reads.
  EXPECT_TRUE(world.call("wish_get", wish_args(world.tenant(), {{"wishId", id}})).ok);

  // Puts the administrator's bearer back; the outcome sent is the very one refused above, so only
  // the caller differs.
  world.use_bearer(world.tenant(), world.standin().seed().bearer);
  auto recorded = world.call("wish_build_outcome", wish_args(world.tenant(), {{"wishId", id}, {"outcome", outcome}}));
  ASSERT_TRUE(recorded.ok) << recorded.value;
  EXPECT_EQ(recorded.value["build_id"], "build-7");
  // Triage was refused, so the wish was still submitted. A recorded outcome takes it straight to
  // resolved, a step that wish_set_status refuses.
  EXPECT_EQ(recorded.value["status"], "resolved");
}

}  // namespace
}  // namespace velmoria::testing
