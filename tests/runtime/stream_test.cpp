// One tenant's event stream against the stand-in over loopback: what one connection attempt does,
// and the loop around it (back-off, the close protocol), with the back-off sleep replaced by a
// recorder so no test waits for it.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "runtime/stream.h"
#include "runtime_fixture.h"

namespace velmoria::runtime {
namespace {

using namespace velmoria::testing;
using Attempt = TenantStream::Attempt;
using std::chrono::milliseconds;

// 2026-01-01T00:00:00.000000500Z: the jitter j is 500.
std::chrono::system_clock::time_point fixed_time(std::int64_t sub_second_ns = 500) {
  // The whole second is constant and the caller picks only the nanoseconds, which is how a test
  // chooses the jitter. It builds only where the system clock's own tick is as fine as a
  // nanosecond, since a coarser one would need an explicit cast.
  return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600) + std::chrono::nanoseconds(sub_second_ns));
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(standin::StandinOptions options) {
    standin_.reset();
    standin_ = start_standin(std::move(options));
    ASSERT_NE(standin_, nullptr);
    tenant_ = standin_->seed().tenant_id;
    ASSERT_TRUE(tokens_->store(tenant_, standin_->seed().bearer));
    env_->set("VELMORIA_RUNTIME_URL", standin_->base_url());
  }

  // Tests change tenant_, options_ and the environment before calling this. The callback holds the
  // fixture's address, so a stream must not outlive the fixture.
  TenantStream make_stream() {
    return TenantStream(tenant_, context_, tokens_,
                        [this](std::string_view event, const Json& payload) { sink_.emit(event, payload); }, control_,
                        options_);
  }

  // Runs one attempt on its own thread, since it reads until the connection ends.
  std::future<Attempt> attempt_async(TenantStream& stream) {
    // The stream is held by reference and must outlive the future. Tests declare the future after
    // the stream, so it is destroyed first, and a future from std::async waits there for its
    // thread. A failed ASSERT therefore blocks until the attempt ends instead of leaving a thread
    // on a dead stream.
    return std::async(std::launch::async, [&stream, url = standin_->base_url()] { return stream.run_one_attempt(url); });
  }

  // The types in the order they were emitted, so a comparison checks sequence as well as content.
  std::vector<std::string> activity_types() const {
    std::vector<std::string> out;
    for (const auto& e : sink_.events()) out.push_back(e.payload["event_type"].get<std::string>());
    return out;
  }

  // Must stay above context_, as must clock_: members are initialised in order of declaration, and
  // context_ is built from both.
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>();
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(fixed_time());
  Context context_{env_, clock_};
  std::shared_ptr<MemoryTokenStore> tokens_ = std::make_shared<MemoryTokenStore>();
  std::shared_ptr<StreamControl> control_ = std::make_shared<StreamControl>();
  StreamOptions options_;
  RecordingSink sink_;
  std::unique_ptr<standin::RuntimeStandin> standin_;
  std::string tenant_;
};

TEST_F(StreamTest, ConnectionAnnouncesItselfCountsActivityAndForwardsNoData) {
  TenantStream stream = make_stream();
  auto attempt = attempt_async(stream);
  ASSERT_TRUE(sink_.wait_for_type("stream.connected", 1, 5s));
  ASSERT_TRUE(standin_->events().wait_for_live(tenant_, 1, 5s));
  EXPECT_TRUE(control_->gauge.connected.load());
  EXPECT_EQ(control_->gauge.events_seen.load(), 0u);

  standin_->push_event(tenant_, "heartbeat", "{}");
  standin_->push_event(tenant_, "doc.updated", R"({"secret":"not forwarded"})");
  // Two blocks in one write. The first has two data lines but is one event. The second has a
  // comment, an id, a retry and an empty event field, and still counts as an event, with an empty
  // type.
  standin_->push_raw(tenant_, "event: doc.updated\ndata: 1\ndata: 2\n\n: comment\nid: 9\nretry: 5\nevent:\n\n");
  // The empty type comes from the last block pushed, so once it is seen everything before it has
  // been handled and the stream can be cut without losing an event.
  ASSERT_TRUE(sink_.wait_for_type("", 1, 5s));
  standin_->cut_streams(tenant_);
  ASSERT_EQ(attempt.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(attempt.get(), Attempt::Normal);

  EXPECT_EQ(activity_types(), (std::vector<std::string>{"stream.connected", "doc.updated", "doc.updated", ""}));
  for (const auto& e : sink_.events()) {
    EXPECT_EQ(e.name, "runtime://activity");
    // The whole payload is compared as text, so any added field, such as the pushed data, would
    // fail here.
    EXPECT_EQ(e.payload.dump(), R"({"tenant_id":")" + tenant_ + R"(","event_type":")" +
                                    e.payload["event_type"].get<std::string>() + "\"}");
  }
  // Two doc.updated and the one with the empty type. Neither the heartbeat nor the client's own
  // stream.connected is counted.
  EXPECT_EQ(control_->gauge.events_seen.load(), 3u);
  // The fake clock does not move, so the time can be compared exactly.
  EXPECT_EQ(control_->gauge.last_event_at_ms.load(), unix_millis(fixed_time()));
  EXPECT_FALSE(control_->gauge.closed_reason());

  auto seen = standin_->requests_to("/streams/events");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/streams/events?scope=all");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + standin_->seed().bearer);
  EXPECT_EQ(seen[0].header("Accept"), "text/event-stream");
  EXPECT_EQ(seen[0].header_count("X-Personal-Credential"), 0u);
  EXPECT_EQ(seen[0].header_count("X-Velmoria-Client-Version"), 0u);
}

TEST_F(StreamTest, HeartbeatsOnlyShowConnectedWithoutEvents) {
  start({.heartbeat = 50ms});
  TenantStream stream = make_stream();
  auto attempt = attempt_async(stream);
  ASSERT_TRUE(standin_->events().wait_for_live(tenant_, 1, 5s));
  ASSERT_TRUE(sink_.wait_for_type("stream.connected", 1, 5s));
  // Let several heartbeats through: each is read and ignored.
  for (int i = 0; i < 3; ++i) standin_->push_event(tenant_, "heartbeat", "{}");
  standin_->cut_streams(tenant_);
  ASSERT_EQ(attempt.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(attempt.get(), Attempt::Normal);
  // A single attempt leaves the flag set when it ends. It is after the full loop in run() that the
  // tests below expect it to be false.
  EXPECT_TRUE(control_->gauge.connected.load());
  EXPECT_EQ(control_->gauge.events_seen.load(), 0u);
  // Zero is the gauge's value for no event yet, since heartbeats do not touch it.
  EXPECT_EQ(control_->gauge.last_event_at_ms.load(), 0u);
}

// Each of these fails before a stream is open, so nothing is announced and no closed reason is
// set. A refusal by status is a failure to retry, not a close.
TEST_F(StreamTest, FailedAttempts) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::size_t requests;
  };
  const std::vector<Case> cases = {
      {"no stored bearer", [&] { tenant_ = "tenant-without-bearer"; }, 0},
      {"store read fails", [&] { tokens_->fail_with(TokenStoreError{"locked"}); }, 0},
      {"unknown bearer answers 401", [&] { ASSERT_TRUE(tokens_->store(tenant_, "forged")); }, 1},
      {"refused with 503",
       [&] { standin_->script({.method = "GET", .path = "/streams/events", .status = 503, .body = "{}"}); }, 1},
      {"connection dropped before the head",
       [&] {
         standin_->script(
             {.method = "GET", .path = "/streams/events", .action = standin::ScriptRule::Action::Drop});
       },
       1},
  };
  for (const auto& c : cases) {
    // Undoes the store failure of an earlier case before start stores the bearer again. That store
    // also replaces the forged one.
    tokens_->fail_with(std::nullopt);
    start({});
    c.arrange();
    TenantStream stream = make_stream();
    EXPECT_EQ(stream.run_one_attempt(standin_->base_url()), Attempt::Failed) << c.name;
    EXPECT_EQ(standin_->requests_to("/streams/events").size(), c.requests) << c.name;
    EXPECT_TRUE(sink_.events().empty()) << c.name;
    EXPECT_FALSE(control_->gauge.closed_reason()) << c.name;
    tenant_ = standin_->seed().tenant_id;
  }
  // Nothing listening at all.
  TenantStream stream = make_stream();
  // The last start left a valid bearer for this tenant, so the failure comes from the connection
  // and not from the token lookup.
  EXPECT_EQ(stream.run_one_attempt("http://127.0.0.1:1"), Attempt::Failed);
}

TEST_F(StreamTest, RuntimeCloseFrameEndsWithItsReason) {
  standin_->set_tenant_status(tenant_, "suspended");
  TenantStream stream = make_stream();
  // No second thread is needed here: the tenant is already suspended, so the close frame ends the
  // attempt by itself.
  EXPECT_EQ(stream.run_one_attempt(standin_->base_url()), Attempt::Closed);
  EXPECT_EQ(control_->gauge.closed_reason(), StreamClosedReason::TenantUnavailable);
  // The reply itself was a success: the connection was announced before the frame.
  EXPECT_EQ(activity_types(), std::vector<std::string>{"stream.connected"});
}

TEST_F(StreamTest, LiveStreamClosedWhenTheTenantIsSuspended) {
  TenantStream stream = make_stream();
  auto attempt = attempt_async(stream);
  ASSERT_TRUE(standin_->events().wait_for_live(tenant_, 1, 5s));
  // A deleted tenant gives the same closed reason as a suspended one.
  standin_->set_tenant_status(tenant_, "deleted");
  ASSERT_EQ(attempt.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(attempt.get(), Attempt::Closed);
  EXPECT_EQ(control_->gauge.closed_reason(), StreamClosedReason::TenantUnavailable);
}

// Both ends count as normal, so the loop would reconnect after them. The bad text is 0xC3, which
// opens a two-byte sequence, followed by 0x28, which cannot continue it.
TEST_F(StreamTest, DroppedConnectionAndBadUtf8EndNormally) {
  for (bool drop : {true, false}) {
    TenantStream stream = make_stream();
    auto attempt = attempt_async(stream);
    ASSERT_TRUE(standin_->events().wait_for_live(tenant_, 1, 5s));
    if (drop) standin_->drop_streams(tenant_);
    else standin_->push_raw(tenant_, "event: \xc3\x28\n\n");
    ASSERT_EQ(attempt.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(attempt.get(), Attempt::Normal) << drop;
    if (!drop) standin_->drop_streams(tenant_);
    // Without this wait, the next pass could take this pass's connection for its own live one and
    // push to it.
    ASSERT_TRUE(standin_->events().wait_for_live(tenant_, 0, 10s));
  }
}

TEST_F(StreamTest, SilentConnectionEndsAtTheReadLimit) {
  // The heartbeat interval is far longer than the read limit set below, so no heartbeat arrives in
  // time to keep the connection alive.
  start({.heartbeat = 60s});
  options_.read_timeout = 1s;
  TenantStream stream = make_stream();
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(stream.run_one_attempt(standin_->base_url()), Attempt::Normal);
  auto took = std::chrono::steady_clock::now() - started;
  // The lower bound shows that the limit was waited out, and the upper one that the end came from
  // it and not from the 60 s heartbeat.
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 5s);
  standin_->drop_streams(std::nullopt);
}

TEST_F(StreamTest, StopFlagEndsAReadingConnectionAndSilencesIt) {
  TenantStream stream = make_stream();
  auto attempt = attempt_async(stream);
  ASSERT_TRUE(sink_.wait_for_type("stream.connected", 1, 5s));
  // The flag is set before the push, so the event can only arrive after it and must be neither
  // forwarded nor counted.
  control_->stop.store(true);
  standin_->push_event(tenant_, "doc.updated", "{}");
  ASSERT_EQ(attempt.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(attempt.get(), Attempt::Stopped);
  EXPECT_EQ(activity_types(), std::vector<std::string>{"stream.connected"});
  EXPECT_EQ(control_->gauge.events_seen.load(), 0u);
}

// The back-off sleep of the loop, recorded; stops the loop after `limit` waits.
struct SleepRecorder {
  std::vector<milliseconds> waits;
  // Also the number of waits recorded, as the flag is raised during the wait that reaches it. With
  // 0 the loop would still wait once.
  std::size_t limit;
  StreamControl* control;
  BackoffSleep as_sleep() {
    // Returns at once, so the loop runs without delay. It holds the recorder's address, so the
    // recorder must live until run() returns.
    return [this](milliseconds wait, const std::atomic<bool>&) {
      waits.push_back(wait);
      if (waits.size() >= limit) control->stop.store(true);
    };
  }
};

TEST_F(StreamTest, WithoutABearerTheWaitsGrowToTheCapAndNoRequestIsMade) {
  clock_->set(fixed_time(0));  // j = 0: each wait is half the back-off value
  tenant_ = "tenant-without-bearer";
  SleepRecorder sleeps{{}, 7, control_.get()};
  options_.sleep = sleeps.as_sleep();
  TenantStream stream = make_stream();
  stream.run();
  // The value is doubled before it is waited on, so the first wait comes from 4 and not from the
  // starting 2. The values 4, 8, 16, 32, 60, 60, 60 are halved to these.
  EXPECT_EQ(sleeps.waits, (std::vector<milliseconds>{2s, 4s, 8s, 16s, 30s, 30s, 30s}));
  EXPECT_TRUE(standin_->requests().empty());
}

TEST_F(StreamTest, ANormalEndResetsTheBackoff) {
  clock_->set(fixed_time(999));  // j = 999: each wait is about one and a half times the value
  // Scripted replies are used up in turn: two refusals, then the one good reply below, whose body
  // ends after a single event.
  standin_->script({.method = "GET", .path = "/streams/events", .status = 401, .body = R"({"detail":"token revoked"})",
                    .times = 2});
  standin_->script({.method = "GET",
                    .path = "/streams/events",
                    .status = 200,
                    .body = "event: a\n\n",
                    .content_type = "text/event-stream",
                    .times = 1});
  SleepRecorder sleeps{{}, 3, control_.get()};
  options_.sleep = sleeps.as_sleep();
  TenantStream stream = make_stream();
  // Returns because the recorder raises the stop flag in its third wait, which leaves exactly one
  // request for each wait.
  stream.run();
  // Values 4 and 8 after the two refusals (a 401 is no close), then 2 after the normal end.
  EXPECT_EQ(sleeps.waits, (std::vector<milliseconds>{5996ms, 11992ms, 2998ms}));
  EXPECT_EQ(stream.backoff_value(), 2u);
  EXPECT_EQ(standin_->requests_to("/streams/events").size(), 3u);
  EXPECT_EQ(activity_types(), (std::vector<std::string>{"stream.connected", "a"}));
  EXPECT_FALSE(control_->gauge.connected.load());
}

TEST_F(StreamTest, ClosedStreamIsNeverReconnected) {
  LogCapture log;
  standin_->set_tenant_status(tenant_, "suspended");
  // The limit is only a backstop: if the loop did reconnect, it would stop after 100 waits and
  // fail the checks instead of hanging.
  SleepRecorder sleeps{{}, 100, control_.get()};
  options_.sleep = sleeps.as_sleep();
  TenantStream stream = make_stream();
  stream.run();
  // The loop sleeps between attempts, so no recorded wait and a single request together show that
  // it left straight after the close.
  EXPECT_TRUE(sleeps.waits.empty());
  EXPECT_EQ(standin_->requests_to("/streams/events").size(), 1u);
  EXPECT_EQ(control_->gauge.closed_reason(), StreamClosedReason::TenantUnavailable);
  EXPECT_FALSE(control_->gauge.connected.load());
  EXPECT_EQ(log.containing("master-stream: the runtime closed").at(0),
            "master-stream: the runtime closed the velmoria-dev stream (TenantUnavailable); not reconnecting until "
            "Master is reopened");
}

TEST_F(StreamTest, UnusableBaseUrlEndsTheThreadAtOnce) {
  LogCapture log;
  // Plain http to a host that is not loopback, which the client refuses before any attempt.
  env_->set("VELMORIA_RUNTIME_URL", "http://192.168.1.20");
  SleepRecorder sleeps{{}, 100, control_.get()};
  options_.sleep = sleeps.as_sleep();
  TenantStream stream = make_stream();
  stream.run();
  EXPECT_TRUE(sleeps.waits.empty());
  // The stream never started, so this is not reported as a close by the runtime. The log line is
  // what tells of it.
  EXPECT_FALSE(control_->gauge.closed_reason());
  auto lines = log.containing("audit stream not started: ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("audit stream not started: insecure runtime transport: refusing to put a tenant "
                                   "credential on plaintext transport to non-loopback host \"192.168.1.20\""))
      << lines[0];
}

TEST(Backoff, ValuesAndJitteredWaits) {
  std::uint64_t value = 2;
  std::vector<std::uint64_t> values;
  // Each result is fed back in as the next value. Doubling 32 would give 64, which the cap brings
  // down to 60.
  for (int i = 0; i < 7; ++i) values.push_back(value = next_backoff(value, true));
  EXPECT_EQ(values, (std::vector<std::uint64_t>{4, 8, 16, 32, 60, 60, 60}));
  // False stands for an attempt that ended normally, which returns to 2 from any height, here from
  // the cap.
  EXPECT_EQ(next_backoff(60, false), 2u);

  struct Case {
    std::uint64_t value;
    std::chrono::system_clock::time_point now;
    milliseconds wait;
  };
  // The wait is the value in seconds times (500 + j) / 1000, so it runs from half the value to
  // just under one and a half times it. For 2 with j = 789 that is 2 x 1289 = 2578 ms.
  const std::vector<Case> cases = {
      {2, fixed_time(0), 1000ms},        {2, fixed_time(999), 2998ms},
      {2, fixed_time(123456789), 2578ms},  // j = 789
      {4, fixed_time(1000), 2000ms},     // j counts sub-second nanoseconds modulo 1000
      {60, fixed_time(999), 89940ms},    {60, fixed_time(0), 30000ms},
      {2, std::chrono::system_clock::time_point(std::chrono::nanoseconds(-5)), 1000ms},  // before 1970: j = 0
  };
  for (const auto& c : cases) EXPECT_EQ(backoff_wait(c.value, c.now), c.wait) << c.value;
}

}  // namespace
}  // namespace velmoria::runtime
