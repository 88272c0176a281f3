// The stream registry and its two commands: which streams a set call stops and starts, the fan-out
// cap, the status rows, and live streams against the stand-in.
#include <gtest/gtest.h>

#include <set>
#include <system_error>

#include "commands/scopes/master_stream.h"
#include "core/pools.h"
#include "runtime_fixture.h"

namespace velmoria::runtime {
namespace {

using namespace velmoria::testing;

// A name in both lists is left alone, and a wanted name given twice counts once, at its first
// place. With "a", "b" present and "c", "b", "c", "d" wanted, "a" stops, "b" runs on, and "c" then
// "d" start.
TEST(DiffStreams, StopsTheOmittedAndStartsTheNewInOrderOnce) {
  struct Case {
    std::vector<std::string> present, wanted, stop, start;
  };
  const std::vector<Case> cases = {
      {{}, {"b", "a", "b"}, {}, {"b", "a"}},
      {{"a", "b"}, {"a", "b"}, {}, {}},
      {{"a", "b"}, {}, {"a", "b"}, {}},
      {{"a", "b"}, {"c", "b", "c", "d"}, {"a"}, {"c", "d"}},
  };
  for (const auto& c : cases) {
    StreamDiff d = diff_streams(c.present, c.wanted);
    EXPECT_EQ(d.to_stop, c.stop);
    EXPECT_EQ(d.to_start, c.start);
  }
}

// The range excludes `to`: ids("new", 1, 6) gives new01 to new05. The two-digit padding keeps byte
// order equal to number order below 100, which the comparisons with sorted rows rely on.
std::vector<std::string> ids(std::string_view prefix, int from, int to) {
  std::vector<std::string> out;
  for (int i = from; i < to; ++i) out.push_back(fmt::format("{}{:02}", prefix, i));
  return out;
}

// A registry whose threads end at once (the base URL is refused), so these tests look only at
// the registry's bookkeeping. The launcher records every thread it is asked to start.
class Registry : public ::testing::Test {
 protected:
  Registry() {
    StreamOptions options;
    // Stands in for the plain thread start. The name is recorded before a refusal is thrown, so
    // launched() counts attempts, the failed ones too. The inner block releases the lock before
    // the real thread is made.
    options.launch = [this](const std::string& name, std::function<void()> body) {
      {
        std::lock_guard lock(mutex_);
        launched_.push_back(name);
        // The same kind of exception std::thread throws when the system has no room for another
        // thread. refuse_ holds full thread names, with the "master-stream-" prefix, not tenant
        // ids.
        if (refuse_.contains(name)) throw std::system_error(EAGAIN, std::generic_category());
      }
      return std::thread(std::move(body));
    };
    streams_ = std::make_unique<MasterStreams>(std::make_shared<MemoryTokenStore>(), std::move(options));
  }
  // The event callback drops what it gets: these tests read only the rows, the launches and the
  // log.
  void set(const std::vector<std::string>& tenant_ids) {
    streams_->set(tenant_ids, context_, [](std::string_view, const Json&) {});
  }
  // Ids come out in the order status() lists them, so a comparison checks the sorting as well as
  // the membership.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    for (const auto& row : streams_->status().streams) out.push_back(row.tenant_id);
    return out;
  }
  std::vector<std::string> launched() {
    std::lock_guard lock(mutex_);
    return launched_;
  }

  LogCapture log_;
  Context context_ = context_with({{"VELMORIA_RUNTIME_URL", "http://10.0.0.1"}});
  std::mutex mutex_;
  std::vector<std::string> launched_;
  std::set<std::string> refuse_;
  // Declared last so that it is destroyed first: the launcher inside it captures this fixture and
  // uses mutex_, launched_ and refuse_.
  std::unique_ptr<MasterStreams> streams_;
};

TEST_F(Registry, SameListTwiceChangesNothingAndRepeatsStartOnce) {
  set({"b", "a", "b"});
  set({"a", "b"});
  // Launches follow the order of the first call, while rows are sorted. Two entries after two
  // calls show that the second call, with the same names in another order, launched nothing.
  EXPECT_EQ(launched(), (std::vector<std::string>{"master-stream-b", "master-stream-a"}));
  EXPECT_EQ(rows(), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Registry, EmptyListStopsEverything) {
  set({"a", "b"});
  set({});
  MasterStreamStatus status = streams_->status();
  // The whole text is compared, so an idle registry must still write its cap, a null for the
  // missing event time and an empty list.
  EXPECT_EQ(write_json(status).dump(), R"({"open_stream_count":0,"cap":32,"last_event_at_ms":null,"streams":[]})");
}

TEST_F(Registry, FanOutCapKeepsTheFirstNewTenantsAndLogsTheRest) {
  // Thirty streams run and five more are wanted, which makes 35 against a cap of 32: new01 and
  // new02 take the two free places, and new03 to new05 are only named in the log.
  auto live = ids("t", 0, 30);
  set(live);
  auto wanted = live;
  for (auto& id : ids("new", 1, 6)) wanted.push_back(id);
  set(wanted);
  auto status = streams_->status();
  EXPECT_EQ(status.open_stream_count, 32u);
  EXPECT_EQ(status.cap, 32u);
  // launched() returns a copy, so it is kept in a variable: begin and end iterators must come from
  // the same vector.
  auto all = launched();
  EXPECT_EQ(std::vector<std::string>(all.end() - 2, all.end()),
            (std::vector<std::string>{"master-stream-new01", "master-stream-new02"}));
  EXPECT_EQ(log_.containing("fan-out cap"),
            std::vector<std::string>{"master-stream: fan-out cap 32 reached; 3 tenant(s) NOT subscribed (keeping 30s "
                                     "TTL + manual Refresh): [\"new03\", \"new04\", \"new05\"]"});
  // A later call tries the dropped ones again once there is room.
  set(ids("new", 1, 6));
  // Leaving out the thirty "t" tenants makes room; new01 and new02 were already listed, and the
  // three dropped earlier now join them.
  EXPECT_EQ(rows(), ids("new", 1, 6));
}

TEST_F(Registry, ReplacingOneOfThirtyTwoFreesItsPlaceFirst) {
  auto live = ids("t", 0, 32);
  set(live);
  // Index 5 is "t05". The registry is full, so if the new stream were counted before the old one
  // was taken out, it would be the 33rd and be dropped at the cap.
  live[5] = "z-replacement";
  set(live);
  auto now = rows();
  EXPECT_EQ(now.size(), 32u);
  EXPECT_TRUE(std::find(now.begin(), now.end(), "z-replacement") != now.end());
  EXPECT_TRUE(std::find(now.begin(), now.end(), "t05") == now.end());
  EXPECT_TRUE(log_.containing("fan-out cap").empty());
}

TEST_F(Registry, RowsSortByteForByteWithCapitalsFirst) {
  set({"b", "B", "aa", "a", "A", "\xc3\xa9"});
  // Capitals (0x41 on) come before small letters (0x61 on), and "a" before the longer "aa". The
  // last id is é, whose bytes are above 0x7f: it sorts last only if bytes are compared as
  // unsigned.
  EXPECT_EQ(rows(), (std::vector<std::string>{"A", "B", "a", "aa", "b", "\xc3\xa9"}));
}

TEST_F(Registry, AThreadThatCannotStartIsRetriedOnTheNextCall) {
  refuse_.insert("master-stream-boom");
  set({"ok", "boom"});
  EXPECT_EQ(rows(), std::vector<std::string>{"ok"});
  // A failed start leaves no row but one log line. The expected line takes its ending from the
  // same error code, since the system's wording of EAGAIN can differ.
  auto lines = log_.containing("did not start");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "[master-stream] boom, did not start, retrying on next reconcile: " +
                          std::error_code(EAGAIN, std::generic_category()).message());
  refuse_.clear();
  set({"ok", "boom"});
  // The failed id held no slot, so naming it again counts as new; "ok" was running and stays.
  EXPECT_EQ(rows(), (std::vector<std::string>{"boom", "ok"}));
}

TEST_F(Registry, AStreamThatEndedOnItsOwnKeepsItsSlot) {
  set({"a"});
  // The refused base URL ends the thread at once; the slot stays and is not restarted.
  ASSERT_TRUE(log_.wait_for("audit stream not started", 5s));
  set({"a"});
  // One launch after two calls: the ended stream still fills its slot, so the diff sees nothing to
  // start.
  EXPECT_EQ(launched().size(), 1u);
  EXPECT_EQ(rows(), std::vector<std::string>{"a"});
  set({});
  set({"a"});
  // The empty list in between gave up the slot, and only then does naming "a" again launch a
  // second thread.
  EXPECT_EQ(launched().size(), 2u);
}

// Live streams against the stand-in, through the commands themselves.
class LiveStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    standin_ = start_standin({.heartbeat = 100ms});
    ASSERT_NE(standin_, nullptr);
    env_->set("VELMORIA_RUNTIME_URL", standin_->base_url());
    for (const char* id : {"ws-a", "ws-b"}) ASSERT_TRUE(tokens_->store(id, standin_->store().mint_bearer(id)));
    app_ = std::make_unique<AppHandle>(context_, pools_, sink_);
    // The app holds the registry as managed state; status() and set() below fetch it from there to
    // hand it to the commands.
    app_->manage(std::make_shared<MasterStreams>(tokens_));
  }
  void TearDown() override { app_.reset(); }

  // The command's result is turned into JSON so that the tests check the field names and nulls a
  // caller would see.
  Json status() {
    auto status = commands::master_stream_status(State<MasterStreams>(*app_->state<MasterStreams>()));
    EXPECT_TRUE(status);
    return write_json(*status);
  }
  void set(std::vector<std::string> tenant_ids) {
    EXPECT_TRUE(commands::master_stream_set(std::move(tenant_ids), *app_, State<MasterStreams>(*app_->state<MasterStreams>())));
  }

  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  // A clock that moves only when told to, so event times can be compared exactly.
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)));
  Context context_{env_, clock_};
  Pools pools_{1, 1};
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::shared_ptr<MemoryTokenStore> tokens_ = std::make_shared<MemoryTokenStore>();
  std::unique_ptr<standin::RuntimeStandin> standin_;
  std::unique_ptr<AppHandle> app_;
};

TEST_F(LiveStreams, StatusShowsEachStreamsGaugeAndTheLatestEvent) {
  set({"ws-b", "ws-a"});
  ASSERT_TRUE(sink_->wait_for_type("stream.connected", 2, 10s));
  ASSERT_TRUE(standin_->events().wait_for_live("ws-a", 1, 5s));
  ASSERT_TRUE(standin_->events().wait_for_live("ws-b", 1, 5s));

  standin_->push_event("ws-a", "doc.updated", "{}");
  ASSERT_TRUE(sink_->wait_for_type("doc.updated", 1, 5s));
  // The first event must have arrived before the clock moves, or it could be stamped five seconds
  // late.
  clock_->advance(std::chrono::seconds(5));
  standin_->push_event("ws-b", "task.done", "{}");
  ASSERT_TRUE(sink_->wait_for_type("task.done", 1, 5s));

  // The fake clock's starting second, in milliseconds.
  const std::int64_t t0 = 1767225600000;
  // ws-a keeps t0 and ws-b gets t0 + 5000, which is also the overall latest. Doubled braces are
  // fmt's way to write one, and comparing parsed JSON makes the line breaks irrelevant.
  EXPECT_EQ(status(), Json::parse(fmt::format(
                          R"({{"open_stream_count":2,"cap":32,"last_event_at_ms":{},"streams":[
                                {{"tenant_id":"ws-a","connected":true,"last_event_at_ms":{},"events_seen":1,"closed_reason":null}},
                                {{"tenant_id":"ws-b","connected":true,"last_event_at_ms":{},"events_seen":1,"closed_reason":null}}]}})",
                          t0 + 5000, t0, t0 + 5000)));
}

TEST_F(LiveStreams, ClosedStreamStaysListedUntilLeftOutThenStartsAfresh) {
  LogCapture log;
  set({"ws-a", "ws-b"});
  ASSERT_TRUE(standin_->events().wait_for_live("ws-a", 1, 10s));
  ASSERT_TRUE(standin_->events().wait_for_live("ws-b", 1, 10s));  // both requests made before counting them
  standin_->set_tenant_status("ws-a", "suspended");
  // The log line is the sign that the client has dealt with the close; reading the status sooner
  // could still find the stream connected.
  ASSERT_TRUE(log.wait_for("closed the ws-a stream (TenantUnavailable)", 10s));

  Json rows = status()["streams"];
  EXPECT_EQ(rows[0]["tenant_id"], "ws-a");
  EXPECT_EQ(rows[0]["connected"], false);
  EXPECT_EQ(rows[0]["closed_reason"], "tenant_unavailable");
  EXPECT_EQ(rows[1]["closed_reason"], nullptr);

  set({"ws-a", "ws-b"});  // still named: not restarted
  // One request for each stream from the first call; a restart would have made a third.
  EXPECT_EQ(standin_->requests_to("/streams/events").size(), 2u);

  // The tenant must be active again before it is named anew, or the fresh stream would meet the
  // same refusal. Leaving it out once is what clears the closed row.
  standin_->set_tenant_status("ws-a", "active");
  set({"ws-b"});
  set({"ws-a", "ws-b"});
  ASSERT_TRUE(standin_->events().wait_for_live("ws-a", 1, 10s));
  EXPECT_EQ(status()["streams"][0]["closed_reason"], nullptr);
}

TEST_F(LiveStreams, RemovedStreamsCloseTheirConnections) {
  set({"ws-a", "ws-b"});
  // With no tenant named, the wait counts the live streams of both.
  ASSERT_TRUE(standin_->events().wait_for_live(std::nullopt, 2, 10s));
  set({"ws-b"});
  // The registry's own count drops as soon as the call returns, without waiting for the server to
  // see the connection close.
  EXPECT_EQ(status()["open_stream_count"], 1);
  // The stand-in sees the connection go at its next heartbeat.
  ASSERT_TRUE(standin_->events().wait_for_live("ws-a", 0, 10s));
  // Stopping one stream must leave its neighbour's connection open.
  EXPECT_EQ(standin_->events().live("ws-b"), 1u);
}

}  // namespace
}  // namespace velmoria::runtime
