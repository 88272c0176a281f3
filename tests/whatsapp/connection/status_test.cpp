// The status the card polls and the pairing by number, over a scripted bridge: what each bridge
// answer turns into, the re-pair nudge on the context's clock and the one-time link record.
#include "whatsapp/connection/status.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "whatsapp/connection/connection_fakes.h"

namespace velmoria::whatsapp {
namespace {

namespace fs = std::filesystem;
using testing::World;
using velmoria::testing::TempDir;

// Reads the status through status_work from three sources a test can set: the saved record, the
// Connection, and a bridge scripted by its phase, its port and a reply for each method and path.
// The World lists the requests it receives, so a test can also check what was not asked. Time
// comes from the World's clock, which tests advance by hand.
struct StatusTest : ::testing::Test {
  TempDir app_data{"wa-status"};
  World world;
  Connection connection;
  Paths paths = Paths::under(app_data.path());

  // gtest's ASSERT macros cannot be used in a function that returns a value, so a failed read is
  // reported with EXPECT and a default status is handed on.
  WhatsAppStatus status(bool available = true) {
    auto answered = status_work(connection, world.services(), app_data.path(), available);
    EXPECT_TRUE(answered) << answered.error().display();
    return answered.value_or(WhatsAppStatus{});
  }
  void bridge_says(Json body) {
    world.phase = BridgePhase::running();
    world.port = 4100;
    world.replies["GET /api/status"] = std::move(body);
  }
  int posts(std::string_view path) const {
    int n = 0;
    for (const auto& r : world.requests) n += (r.method == "POST" && r.path == path);
    return n;
  }
};

// The whole reply is matched exactly, so a new field has to be added here too. The daily limit is
// given even with the bridge stopped, as no request is needed for it.
TEST_F(StatusTest, WithTheBridgeStoppedEverythingLiveIsNull) {
  auto s = status(false);
  EXPECT_EQ(write_json(s), (Json{{"available", false},
                                 {"enabled", false},
                                 {"bridge", {{"kind", "stopped"}}},
                                 {"tools", {{"kind", "off"}}},
                                 {"link", nullptr},
                                 {"connected", false},
                                 {"down_seconds", nullptr},
                                 {"qr_svg", nullptr},
                                 {"qr_expires_in", nullptr},
                                 {"chats", nullptr},
                                 {"sends_today", nullptr},
                                 {"daily_send_limit", 10},
                                 {"tools_servers", Json::array()}}));
  EXPECT_TRUE(world.requests.empty());
}

TEST_F(StatusTest, AStoppedOrFailedBridgeReadsAsStartingWhileAConnectPrepares) {
  for (auto phase : {BridgePhase::stopped(), BridgePhase::failed("whatsapp:bridge_wont_start")}) {
    world.phase = phase;
    // The flag changes what is reported, not the phase itself: once it is cleared, the next read
    // shows the same stopped or failed phase again, reason included.
    connection.preparing = true;
    EXPECT_EQ(status().bridge, BridgePhase::starting());
    connection.preparing = false;
    EXPECT_EQ(status().bridge, phase);
  }
}

TEST_F(StatusTest, BridgeStatusFieldsAreReadStrictly) {
  struct Case {
    const char* name;
    Json body;
    std::optional<std::string> link;
    bool connected;
    std::optional<std::uint32_t> down, sends;
  };
  // Only a JSON true counts as connected, so 1 and "true" read as false. The two numbers treat
  // overflow differently: 2^40 down seconds are capped at 4294967295, while 2^32 + 5 sends keep
  // their low 32 bits and read as 5. Negative and fractional numbers give null.
  const Case cases[] = {
      {"plain", {{"auth_state", "logged_out"}, {"connected", true}, {"disconnected_seconds", 7}, {"sends_today", 3}},
       "logged_out", true, 7u, 3u},
      {"capped and low bits",
       {{"auth_state", "x"}, {"connected", 1}, {"disconnected_seconds", 1ull << 40}, {"sends_today", (1ull << 32) + 5}},
       "x", false, 4294967295u, 5u},
      {"wrong types", {{"auth_state", 3}, {"connected", "true"}, {"disconnected_seconds", -1}, {"sends_today", 2.5}},
       std::nullopt, false, std::nullopt, std::nullopt},
      {"not an object", Json::array({1, 2}), std::nullopt, false, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_says(c.body);
    auto s = status();
    EXPECT_EQ(s.link, c.link);
    EXPECT_EQ(s.connected, c.connected);
    EXPECT_EQ(s.down_seconds, c.down);
    EXPECT_EQ(s.sends_today, c.sends);
  }
}

TEST_F(StatusTest, AFailedStatusRequestLeavesEverythingNull) {
  world.phase = BridgePhase::running();
  world.port = 4100;
  world.replies["GET /api/status"] = std::unexpected(BridgeFailure{Json{{"error", "nope"}}});
  auto s = status();
  EXPECT_FALSE(s.link);
  EXPECT_FALSE(s.connected);
  // With no link state known, neither the QR code nor the chats are asked for, and the failed
  // request is not repeated.
  EXPECT_EQ(world.requests.size(), 1u);
}

TEST_F(StatusTest, QrCodeAndItsExpiry) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(world.clock->now().time_since_epoch()).count();
  struct Case {
    const char* name;
    BridgeReply qr;
    std::optional<std::uint32_t> expires;
    bool svg;
  };
  // The expiry is expires_at less the clock's now, held between 0 and 120: now + 300 gives 120,
  // now + 42 gives 42, now - 5 gives 0. A float is dropped even when whole, and 2^63 does not fit
  // a signed 64-bit number. The smallest such number must give 0 without the subtraction
  // overflowing. The expiry is read even when the code is absent.
  const Case cases[] = {
      {"far ahead", Json{{"qr_code", "2@abc"}, {"expires_at", now + 300}}, 120u, true},
      {"ahead", Json{{"qr_code", "2@abc"}, {"expires_at", now + 42}}, 42u, true},
      {"past", Json{{"qr_code", "2@abc"}, {"expires_at", now - 5}}, 0u, true},
      {"float", Json{{"qr_code", "2@abc"}, {"expires_at", 1.0 * now}}, std::nullopt, true},
      {"huge", Json{{"qr_code", "2@abc"}, {"expires_at", 1ull << 63}}, std::nullopt, true},
      {"most negative", Json{{"qr_code", "2@abc"}, {"expires_at", std::numeric_limits<std::int64_t>::min()}}, 0u, true},
      {"no code", Json{{"expires_at", now + 10}}, 10u, false},
      {"refused", std::unexpected(BridgeFailure{}), std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bridge_says({{"auth_state", "qr_pending"}});
    world.replies["GET /api/auth/qr"] = c.qr;
    auto s = status();
    EXPECT_EQ(s.qr_expires_in, c.expires);
    EXPECT_EQ(s.qr_svg.has_value(), c.svg);
    if (c.svg) {
      EXPECT_EQ(s.qr_svg->rfind("<svg", 0), 0u);
    }
  }
  // Too long for any QR version: the empty text.
  world.replies["GET /api/auth/qr"] = Json{{"qr_code", std::string(4000, 'x')}};
  // Present but empty, which differs from the null given for a reply without a code.
  EXPECT_EQ(status().qr_svg, "");
  // Only a pending login asks for a code.
  bridge_says({{"auth_state", "paired"}});
  world.requests.clear();
  (void)status();
  for (const auto& r : world.requests) EXPECT_NE(r.path, "/api/auth/qr");
}

TEST_F(StatusTest, ALapsedLoginIsNudgedEveryFifteenSecondsOfPolling) {
  using std::chrono::seconds;
  bridge_says({{"auth_state", "timed_out"}});
  // Each step advances the clock, then polls once; reconnects is the running total. The timer
  // starts when a lapse is first seen, restarts at each nudge and runs on when timed_out turns
  // into unauthenticated: 14 + 1 seconds give the first nudge, 10 + 5 the second. After qr_pending
  // the 20 seconds count for nothing, as that poll starts the timer anew.
  const struct {
    seconds advance;
    const char* state;
    int reconnects;
  } steps[] = {
      {seconds{0}, "timed_out", 0},         // first seen
      {seconds{14}, "timed_out", 0},        // too soon
      {seconds{1}, "unauthenticated", 1},   // 15 s: the first nudge
      {seconds{10}, "timed_out", 1},        //
      {seconds{5}, "timed_out", 2},         // 15 s after the nudge
      {seconds{1}, "qr_pending", 2},        // the timer is cleared
      {seconds{20}, "timed_out", 2},        // first seen again
      {seconds{15}, "timed_out", 3},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.state);
    world.clock->advance(step.advance);
    world.replies["GET /api/status"] = Json{{"auth_state", step.state}};
    (void)status();
    EXPECT_EQ(posts("/api/auth/reconnect"), step.reconnects);
  }
  // A failed status request leaves the timer as it is.
  world.clock->advance(seconds{14});
  world.replies["GET /api/status"] = std::unexpected(BridgeFailure{});
  (void)status();
  // 14 + 1 seconds since the third nudge make the fourth. Had the failed poll cleared the timer,
  // this poll would just have started it and the total would stay at 3.
  world.clock->advance(seconds{1});
  world.replies["GET /api/status"] = Json{{"auth_state", "timed_out"}};
  (void)status();
  EXPECT_EQ(posts("/api/auth/reconnect"), 4);
}

TEST_F(StatusTest, APairedPhoneIsRecordedOnceAndItsChatsCounted) {
  ASSERT_TRUE(save(paths.root, {true, "personal-a", false}));
  bridge_says({{"auth_state", "paired"}, {"connected", true}});
  world.replies["GET /api/chats?limit=200"] = Json{{"count", 57}};
  auto s = status();
  EXPECT_EQ(s.link, "paired");
  EXPECT_EQ(s.chats, 57u);
  EXPECT_EQ(load(paths.root), (Saved{true, "personal-a", true}));

  // The check relies on a save putting a new file in the record's place, which changes the inode
  // number. An equal number then means that polling an already linked record wrote nothing.
  struct stat first{};
  ASSERT_EQ(::stat(paths.state_file().c_str(), &first), 0);
  (void)status();
  struct stat second{};
  ASSERT_EQ(::stat(paths.state_file().c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);  // not written again

  // A record switched off is never marked linked.
  ASSERT_TRUE(save(paths.root, Saved{}));
  (void)status();
  EXPECT_EQ(load(paths.root), Saved{});

  // As with sends_today, a count above 32 bits keeps its low bits, so 2^32 + 9 reads as 9; a
  // negative one gives null.
  for (const auto& [body, chats] : std::vector<std::pair<Json, std::optional<std::uint32_t>>>{
           {Json{{"count", -1}}, std::nullopt}, {Json{{"count", (1ull << 32) + 9}}, 9u}, {Json::array(), std::nullopt}}) {
    world.replies["GET /api/chats?limit=200"] = body;
    EXPECT_EQ(status().chats, chats) << body;
  }
}

TEST_F(StatusTest, ToolsServersOnlyWhileSwitchedOn) {
  world.registered.push_back({"srv-1", "velmoria-whatsapp", {{"a", "", Json()}, {"b", "", Json()}}, true});
  world.registered.push_back({"srv-2", "other", {}, true});
  // Both servers are registered, but no record is switched on yet, so the list is empty. Once it
  // is on, the list holds the server with WhatsApp's own name and leaves out "other"; its tools
  // field is a count, here 2.
  EXPECT_TRUE(status().tools_servers.empty());
  ASSERT_TRUE(save(paths.root, {true, "personal-a", false}));
  auto servers = status().tools_servers;
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(write_json(servers[0]), (Json{{"tenant_id", "personal-a"}, {"name", "velmoria-whatsapp"}, {"tools", 2}}));
  connection.tools.state = WhatsAppTools::failed("whatsapp:tools_failed");
  EXPECT_EQ(write_json(status().tools), (Json{{"kind", "failed"}, {"reason", "whatsapp:tools_failed"}}));
}

TEST(WhatsAppPairing, AnswersAndRefusals) {
  struct Case {
    const char* name;
    BridgeReply reply;
    Expected<std::string, std::string> expected;
  };
  // The formatted code wins when it is text, otherwise pairing_code is used. A refusal is sorted
  // by its error field: pairing_code_unavailable has its own answer, other text is put down to the
  // phone number, and an error that is not text, a body that is not an object or no body counts as
  // unreachable.
  const Case cases[] = {
      {"both", Json{{"formatted", "ABCD-EFGH"}, {"pairing_code", "ABCDEFGH"}}, std::string("ABCD-EFGH")},
      {"code only", Json{{"pairing_code", "ABCDEFGH"}}, std::string("ABCDEFGH")},
      {"formatted not text", Json{{"formatted", 5}, {"pairing_code", "ABCDEFGH"}}, std::string("ABCDEFGH")},
      {"no code", Json::object(), std::unexpected(std::string("runtime error: whatsapp:no_code"))},
      {"not an object", Json("ABCDEFGH"), std::unexpected(std::string("runtime error: whatsapp:no_code"))},
      {"unavailable", std::unexpected(BridgeFailure{Json{{"error", "pairing_code_unavailable"}}}),
       std::unexpected(std::string("runtime error: whatsapp:pairing_unavailable"))},
      {"other refusal", std::unexpected(BridgeFailure{Json{{"error", "invalid phone"}}}),
       std::unexpected(std::string("runtime error: whatsapp:bad_phone"))},
      {"error not text", std::unexpected(BridgeFailure{Json{{"error", 400}}}),
       std::unexpected(std::string("runtime error: whatsapp:unreachable"))},
      {"body not an object", std::unexpected(BridgeFailure{Json("bad")}),
       std::unexpected(std::string("runtime error: whatsapp:unreachable"))},
      {"unreachable", std::unexpected(BridgeFailure{}),
       std::unexpected(std::string("runtime error: whatsapp:unreachable"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.port = 4100;
    world.replies["POST /api/auth/pair-phone"] = c.reply;
    auto result = pair_phone_work(world.services(), "+34 600 000 000");
    if (c.expected) {
      ASSERT_TRUE(result) << result.error().display();
      EXPECT_EQ(*result, *c.expected);
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().display(), c.expected.error());
    }
    // One request in each row, refusals included, so a failed pairing is not retried.
    ASSERT_EQ(world.requests.size(), 1u);
    EXPECT_EQ(world.requests[0].body, (Json{{"phone_number", "+34 600 000 000"}}));  // exactly as given
  }
}

// A bridge that is still starting is answered for before a request is made, so the member gets
// still_starting and not the unreachable code of a failed request.
TEST(WhatsAppPairing, WhileTheBridgeStartsNothingIsSent) {
  World world;
  world.phase = BridgePhase::starting();
  auto result = pair_phone_work(world.services(), "34600000000");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "runtime error: whatsapp:still_starting");
  EXPECT_TRUE(world.requests.empty());
}

}  // namespace
}  // namespace velmoria::whatsapp
