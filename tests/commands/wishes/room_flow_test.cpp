// The team-room commands against the stand-in's room: pages and catch-up, replies under their
// parent, presence that lapses, decisions saved once per key, and the room's refusals.
#include "runtime/http.h"
#include "tests/commands/wishes/desk_world.h"

namespace velmoria::testing {
namespace {

// Takes the extra arguments by value and adds the workspace id, so a caller's object is not
// changed. The default is an empty object, which suits commands that need nothing else.
Json scope(const std::string& tenant, Json more = Json::object()) {
  more["scopeId"] = tenant;
  return more;
}

// Posts one message and returns its id. The check is EXPECT because ASSERT can only be used in
// functions that return void.
std::string post(DeskWorld& world, const std::string& body, Json more = Json::object()) {
  more["body"] = body;
  auto answer = world.call("room_post_message", scope(world.tenant(), more));
  EXPECT_TRUE(answer.ok) << answer.value;
  return answer.value["message"]["message_id"];
}

// With 45 messages, walking back takes three pages of 20, 20 and 5. The test joins them and
// compares the result with the ids in posting order.
TEST(RoomFlow, PagesOfTwentyWalkBackAndCatchUpAfterAMessage) {
  DeskWorld world;
  std::vector<std::string> ids;
  for (int i = 0; i < 45; ++i) ids.push_back(post(world, "message " + std::to_string(i)));

  std::vector<std::string> seen;
  Json args = scope(world.tenant());
  // Three pages are enough; the bound of five keeps a cursor that never becomes null from looping
  // for ever.
  for (int pages = 0; pages < 5; ++pages) {
    auto answer = world.call("room_list_messages", args);
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["gathering_id"], "the-watercooler");
    EXPECT_TRUE(answer.value["room_available"].get<bool>());
    std::vector<std::string> page;
    for (const auto& m : answer.value["messages"]) page.push_back(m["message_id"]);
    EXPECT_LE(page.size(), 20u);
    // Pages arrive newest first, but messages inside a page run from oldest to newest. Putting
    // each page in front of the earlier ones therefore restores the posting order.
    seen.insert(seen.begin(), page.begin(), page.end());
    // A null next_before marks the oldest page; otherwise it is passed back as before to fetch the
    // page preceding this one.
    if (answer.value["next_before"].is_null()) break;
    args["before"] = answer.value["next_before"];
  }
  // Comparing the full lists catches a message skipped, repeated or out of order where two pages
  // meet.
  EXPECT_EQ(seen, ids);

  // The message named by after is itself left out: ids run from 0 to 44, so asking after 42
  // returns 43 and 44.
  auto since = world.call("room_messages_since", scope(world.tenant(), {{"after", ids[42]}}));
  ASSERT_TRUE(since.ok) << since.value;
  ASSERT_EQ(since.value["messages"].size(), 2u);
  EXPECT_EQ(since.value["messages"][0]["message_id"], ids[43]);
  EXPECT_EQ(since.value["messages"][1]["message_id"], ids[44]);
}

// A reply is listed as a message of its own after its parent, linked by parent_id, and a message
// that starts a thread has null there. The request spells the field parentId.
TEST(RoomFlow, RepliesCarryTheirParent) {
  DeskWorld world;
  const std::string parent = post(world, "Lunch on Friday?");
  const std::string reply = post(world, "Yes", {{"parentId", parent}});
  auto page = world.call("room_list_messages", scope(world.tenant()));
  ASSERT_TRUE(page.ok) << page.value;
  ASSERT_EQ(page.value["messages"].size(), 2u);
  EXPECT_TRUE(page.value["messages"][0]["parent_id"].is_null());
  EXPECT_EQ(page.value["messages"][1]["message_id"], reply);
  EXPECT_EQ(page.value["messages"][1]["parent_id"], parent);
}

TEST(RoomFlow, RefusalsOfTheRoomRoutes) {
  DeskWorld world;
  // Stores the seeded workspace's bearer under another workspace's id, so calls for other-ws carry
  // a bearer that does not belong to it and get 403.
  world.use_bearer("other-ws", world.standin().seed().bearer);
  // Only the start of each error is compared, up to the status and colon, because the room routes
  // add their own text after it.
  struct Row {
    std::string command;
    Json args;
    std::string prefix;
  } rows[] = {
      {"room_list_messages", scope("other-ws"), "runtime error: runtime returned 403: "},
      {"room_heartbeat", scope("other-ws"), "runtime error: runtime returned 403: "},
      {"room_list_messages", scope(world.tenant(), {{"gatheringId", "nowhere"}}), "runtime error: runtime returned 404: "},
      {"room_post_message", scope(world.tenant(), {{"body", "x"}, {"gatheringId", "nowhere"}}), "runtime error: runtime returned 404: "},
      {"room_post_message", scope(world.tenant(), {{"body", ""}}), "runtime error: runtime returned 400: "},
      {"room_becomes_brain",
       scope(world.tenant(), {{"gatheringId", "nowhere"}, {"decision", "d"}, {"idempotencyKey", "k"}}),
       "runtime error: runtime returned 404: "},
      {"room_becomes_brain",
       scope(world.tenant(), {{"gatheringId", "the-watercooler"}, {"decision", "d"}, {"idempotencyKey", ""}}),
       "runtime error: runtime returned 400: "},
  };
  for (const auto& row : rows) {
    auto answer = world.call(row.command, row.args);
    EXPECT_TRUE(!answer.ok && answer.error().starts_with(row.prefix)) << row.command << " " << row.args << " " << answer.value;
  }
}

// A workspace of the personal kind gets a successful answer with room_available false, not an
// error, from each of the three reading commands.
TEST(RoomFlow, APersonalWorkspaceHasNoRoom) {
  DeskWorld world;
  world.standin().store().ensure_tenant("solo-space", "Solo", "personal");
  world.use_bearer("solo-space", world.standin().store().mint_bearer("solo-space", std::nullopt));
  for (const char* command : {"room_list_messages", "room_gatherings", "room_presence"}) {
    auto answer = world.call(command, scope("solo-space"));
    ASSERT_TRUE(answer.ok) << command << answer.value;
    EXPECT_FALSE(answer.value["room_available"].get<bool>()) << command;
  }
}

// The 90 seconds are tested from both sides without waiting: 80 seconds after the heartbeat the
// member is present, and at 80 + 11 = 91 the member is gone.
TEST(RoomFlow, PresenceLastsNinetySecondsAfterAHeartbeat) {
  DeskWorld world;
  auto present = [&] {
    auto answer = world.call("room_presence", scope(world.tenant()));
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value["present"].size();
  };
  EXPECT_EQ(present(), 0u);
  auto beat = world.call("room_heartbeat", scope(world.tenant()));
  ASSERT_TRUE(beat.ok) << beat.value;
  // A heartbeat answers with null on success, so its effect can be seen only through
  // room_presence.
  EXPECT_TRUE(beat.value.is_null());
  EXPECT_EQ(present(), 1u);

  auto age = [&](int seconds) {
    runtime::HttpRequest request;
    request.method = "POST";
    request.url = world.standin().base_url() + "/__standin/room/age";
    request.timeout = std::chrono::seconds(10);
    request.json_body(Json{{"tenant_id", world.tenant()}, {"seconds", seconds}});
    ASSERT_TRUE(request.send().has_value());
  };
  age(80);
  EXPECT_EQ(present(), 1u);
  // Ageing adds up across calls, so 11 more seconds are enough to pass the limit.
  age(11);
  EXPECT_EQ(present(), 0u);
}

// Sends three saves under one key: a new one, an exact repeat, and one with a different decision.
// Only the first may create anything.
TEST(RoomFlow, ADecisionIsSavedOncePerKey) {
  DeskWorld world;
  Json args = scope(world.tenant(), {{"gatheringId", "the-watercooler"}, {"decision", "Ship on Friday"}, {"idempotencyKey", "k-1"}});
  auto first = world.call("room_becomes_brain", args);
  ASSERT_TRUE(first.ok) << first.value;
  EXPECT_TRUE(first.value["written"].get<bool>());
  EXPECT_TRUE(first.value["created"].get<bool>());
  ASSERT_TRUE(first.value["recap_message_id"].is_string());

  // The repeat still reports written, with the same sha8, but created is false and there is no
  // recap id, since no second recap is posted.
  auto again = world.call("room_becomes_brain", args);
  ASSERT_TRUE(again.ok) << again.value;
  EXPECT_TRUE(again.value["written"].get<bool>());
  EXPECT_FALSE(again.value["created"].get<bool>());
  EXPECT_TRUE(again.value["recap_message_id"].is_null());
  EXPECT_EQ(again.value["sha8"], first.value["sha8"]);

  // The key k-1 is already tied to the first decision, so other text under it is a conflict, 409,
  // and does not replace what was saved.
  args["decision"] = "Ship on Monday";
  auto other = world.call("room_becomes_brain", args);
  EXPECT_TRUE(!other.ok && other.error().starts_with("runtime error: runtime returned 409: ")) << other.value;

  // One recap message, posted into the gathering.
  auto page = world.call("room_list_messages", scope(world.tenant()));
  ASSERT_TRUE(page.ok) << page.value;
  // Three calls leave a single message, so neither the repeat nor the conflict posted to the room.
  ASSERT_EQ(page.value["messages"].size(), 1u);
  EXPECT_EQ(page.value["messages"][0]["message_id"], first.value["recap_message_id"]);
  auto gatherings = world.call("room_gatherings", scope(world.tenant()));
  ASSERT_TRUE(gatherings.ok) << gatherings.value;
  EXPECT_EQ(gatherings.value["gatherings"][0]["gathering_id"], "the-watercooler");
}

}  // namespace
}  // namespace velmoria::testing
