// The headless driver under a burst of slow runtime calls: the calls wait in the network lane
// (core/pools.h), so a quick local command still answers within 50 ms; and at the end of input the
// calls still in flight are cut at the drain deadline, each answered once with the deadline's
// sentence, so the program ends shortly after it instead of when the last call would have.
#include <gtest/gtest.h>

#include <algorithm>

#include <map>

#include "core/json.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/file_text.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Every GET /client/requirements held for `delay` before its answer.
standin::ScriptRule slow_requirements(std::chrono::milliseconds delay) {
  standin::ScriptRule rule;
  rule.method = "GET";
  rule.path = "/client/requirements";
  rule.body = R"({"min_client_version":"0.0.1"})";
  rule.delay = delay;
  return rule;
}

class HeadlessLanes : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::StandinOptions options;
    options.worker_threads = 160;  // holds every call the driver has on the network at once
    auto started = standin::RuntimeStandin::start(options);
    ASSERT_TRUE(started) << started.error();
    runtime_ = std::move(*started);
  }
  void TearDown() override {
    if (runtime_) runtime_->stop();
  }

  std::optional<testing::HeadlessProcess> start(std::string drain_ms) {
    return testing::HeadlessProcess::start(
        {VELMORIA_HEADLESS_PATH},
        testing::child_environment(home_.path(), {"VELMORIA_RUNTIME_URL=" + runtime_->base_url(),
                                                  "VELMORIA_HEADLESS_DRAIN_MS=" + drain_ms}),
        home_ / "stderr.txt");
  }

  // `count` slow calls, ids "slow-0" on.
  static std::string burst(int count) {
    std::string input;
    for (int i = 0; i < count; ++i) input += fmt::format(R"({{"id":"slow-{}","cmd":"client_update_status"}})" "\n", i);
    return input;
  }

  // Reads replies until the one to `id` (none other may come first), within `timeout`.
  static std::optional<Json> reply_to(testing::HeadlessProcess& driver, std::string_view id,
                                      std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      auto line = driver.next_line(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
      if (!line) return std::nullopt;
      auto reply = parse_json(*line);
      if (!reply || !reply->is_object()) {
        ADD_FAILURE() << "not a reply: " << *line;
        continue;
      }
      if (reply->contains("event")) continue;
      if ((*reply)["id"] == id) return std::move(*reply);
      ADD_FAILURE() << "another reply first: " << *line;
    }
    return std::nullopt;
  }

  testing::TempDir home_{"velmoria-headless-lanes"};
  std::unique_ptr<standin::RuntimeStandin> runtime_;
};

TEST_F(HeadlessLanes, AQuickCommandAnswersWithinFiftyMillisecondsDuringABurstOfSlowCalls) {
  constexpr int kSlow = 300;
  runtime_->script(slow_requirements(5s));
  auto driver = start("500");
  ASSERT_TRUE(driver);
  // The sign-in gate's command, once before the burst: the back end is assembled and the boot
  // session restore has finished.
  ASSERT_TRUE(driver->send(R"({"id":"before","cmd":"auth_sign_in_state"})" "\n"));
  auto before = reply_to(*driver, "before", 60s);
  ASSERT_TRUE(before);
  ASSERT_TRUE(before->contains("ok")) << before->dump();

  ASSERT_TRUE(driver->send(burst(kSlow)));
  // The burst's route holds its share of the places on the network (a quarter of the blocking
  // pool's, which are 4 per core, at least 8) and the rest of the burst waits in line.
  const std::size_t places = std::max(8u, 4 * std::max(2u, std::thread::hardware_concurrency()));
  ASSERT_TRUE(runtime_->wait_for_requests("/client/requirements", std::min<std::size_t>(places / 4, kSlow), 60s));

  std::vector<std::chrono::microseconds> took;
  for (int i = 0; i < 10; ++i) {
    const std::string id = fmt::format("quick-{}", i);
    const auto sent = Clock::now();
    ASSERT_TRUE(driver->send(fmt::format(R"({{"id":"{}","cmd":"auth_sign_in_state"}})" "\n", id)));
    auto reply = reply_to(*driver, id, 30s);
    took.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - sent));
    ASSERT_TRUE(reply) << id << " unanswered";
    EXPECT_EQ((*reply)["ok"], (*before)["ok"]) << reply->dump();
  }
  // A starved command waits seconds (a slow call's length). The suite runs many tests at once under
  // the sanitizers, so one answer may be late by a scheduling slice: the typical answer is held to
  // 50 ms, every answer to a tenth of a slow call.
  for (std::size_t i = 0; i < took.size(); ++i)
    EXPECT_LT(took[i], 500ms) << "quick-" << i << " took " << took[i].count() << " us";
  auto sorted = took;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_LT(sorted[sorted.size() / 2], 50ms) << "the median quick answer took " << sorted[sorted.size() / 2].count() << " us";
  EXPECT_LT(runtime_->requests_to("/client/requirements").size(), static_cast<std::size_t>(kSlow))
      << "the burst was still going while the quick commands answered";

  driver->close_input();
  EXPECT_EQ(driver->wait(60s), 0) << testing::file_text(home_ / "stderr.txt");
}

TEST_F(HeadlessLanes, CallsInFlightAtTheDrainDeadlineAreCutAndTheProgramEndsSoonAfter) {
  constexpr int kSlow = 120;
  constexpr auto kDrain = 2s;
  runtime_->script(slow_requirements(120s));  // far past the deadline, and the call's own 30 s limit
  auto driver = start("2000");
  ASSERT_TRUE(driver);
  ASSERT_TRUE(driver->send(burst(kSlow)));
  ASSERT_TRUE(runtime_->wait_for_requests("/client/requirements", 8, 60s));
  const auto closed = Clock::now();
  driver->close_input();

  std::map<std::string, int> answered;
  while (auto line = driver->next_line(60s)) {
    auto reply = parse_json(*line);
    ASSERT_TRUE(reply && reply->is_object()) << *line;
    EXPECT_EQ((*reply)["err"], "no reply within the drain deadline: 2000 ms after the end of input") << *line;
    ++answered[(*reply)["id"].get<std::string>()];
  }
  EXPECT_EQ(driver->wait(60s), 0) << testing::file_text(home_ / "stderr.txt");
  const auto ended = Clock::now() - closed;
  EXPECT_GE(ended, kDrain);
  EXPECT_LT(ended, kDrain + 5s) << "the program ended "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(ended - kDrain).count()
                                << " ms after the deadline";
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(kSlow));
  for (const auto& [id, count] : answered) EXPECT_EQ(count, 1) << id;
}

}  // namespace
}  // namespace velmoria
