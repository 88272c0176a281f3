// The headless driver under load and at the end of its input: every request is answered exactly
// once, the drain deadline counts from the end of input, and a reply the deadline cuts off is an
// error that says so, never a made-up answer.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/child_process.h"
#include "core/json.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/headless_load.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;

// GET /client/requirements answered after `delay` with a minimum version above this build's, so a
// real answer says an update is required and the fail-open fallback says it is not.
standin::ScriptRule requirements(std::chrono::milliseconds delay, int times = 0) {
  standin::ScriptRule rule;
  rule.method = "GET";
  rule.path = "/client/requirements";
  rule.body = R"({"min_client_version":"99.0.0"})";
  rule.delay = delay;
  rule.times = times;
  return rule;
}

class HeadlessDriverRun : public ::testing::Test {
 protected:
  void SetUp() override {
    auto started = standin::RuntimeStandin::start();
    ASSERT_TRUE(started) << started.error();
    runtime_ = std::move(*started);
  }
  void TearDown() override {
    if (runtime_) runtime_->stop();
  }

  std::vector<std::string> env(std::initializer_list<std::string> extra = {}) {
    auto vars = testing::child_environment(home_.path(), {"VELMORIA_RUNTIME_URL=" + runtime_->base_url()});
    vars.insert(vars.end(), extra);
    return vars;
  }
  std::optional<testing::HeadlessProcess> start(std::initializer_list<std::string> extra = {}) {
    return testing::HeadlessProcess::start({VELMORIA_HEADLESS_PATH}, env(extra), home_ / "stderr.txt");
  }

  testing::TempDir home_{"velmoria-headless-load"};
  std::unique_ptr<standin::RuntimeStandin> runtime_;
};

TEST_F(HeadlessDriverRun, TwentyThousandConcurrentRequestsAreEachAnsweredOnce) {
  runtime_->script(requirements(20ms));
  const auto load = testing::mixed_driver_load(20000, 100);
  ChildOptions options;
  options.stdin_bytes = load.input;
  options.env = env();
  options.timeout = 300s;
  options.head_bytes = 256u << 20;
  auto result = run_child({VELMORIA_HEADLESS_PATH}, options);
  ASSERT_TRUE(result);
  ASSERT_TRUE(result->succeeded()) << result->stderr_text;
  ASSERT_EQ(result->stdout_dropped, 0u);

  std::map<std::string, int> answers;
  std::vector<std::string> unreadable, shapeless;
  std::size_t events = 0;
  std::istringstream lines(result->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    auto j = parse_json(line);
    if (!j || !j->is_object()) {
      unreadable.push_back(line);
    } else if (j->contains("event")) {
      ++events;
    } else if (j->size() == 2 && j->contains("id") && (j->contains("ok") != j->contains("err"))) {
      ++answers[(*j)["id"].dump()];
    } else {
      shapeless.push_back(line);
    }
  }
  EXPECT_EQ(unreadable.size(), 0u) << (unreadable.empty() ? "" : unreadable.front());
  EXPECT_EQ(shapeless.size(), 0u) << (shapeless.empty() ? "" : shapeless.front());
  EXPECT_EQ(events, 20u);  // one refusal event for each link in the load
  std::size_t missing = 0, twice = 0;
  for (const auto& id : load.ids) {
    auto it = answers.find(id);
    if (it == answers.end()) ++missing;
    else if (it->second != 1) ++twice;
  }
  EXPECT_EQ(missing, 0u);
  EXPECT_EQ(twice, 0u);
  EXPECT_EQ(answers.size(), load.ids.size());
  EXPECT_EQ(runtime_->requests_to("/client/requirements").size(), 200u);
}

TEST_F(HeadlessDriverRun, TheDrainDeadlineCountsFromTheEndOfInput) {
  // The input stays open for longer than the deadline: the first call takes 5.5 s, the deadline
  // is 5 s. The calls sent last, more than the blocking pool runs at once, all get real answers.
  runtime_->script(requirements(5500ms, 1));
  runtime_->script(requirements(10ms));
  auto driver = start({"VELMORIA_HEADLESS_DRAIN_MS=5000"});
  ASSERT_TRUE(driver);
  ASSERT_TRUE(driver->send(R"({"id":0,"cmd":"client_update_status"})" "\n"));
  auto first = driver->next_line(60s);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, R"({"id":0,"ok":{"update_required":true,"current_version":"0.0.124","min_version":"99.0.0"}})");

  const int late = 300;
  std::string input;
  for (int id = 1; id <= late; ++id) input += fmt::format("{{\"id\":{},\"cmd\":\"client_update_status\"}}\n", id);
  ASSERT_TRUE(driver->send(input));
  driver->close_input();
  std::map<std::string, int> answers;
  while (auto line = driver->next_line(60s)) {
    auto j = Json::parse(*line);
    EXPECT_EQ(j["ok"]["update_required"], true) << *line;
    ++answers[j["id"].dump()];
  }
  EXPECT_EQ(answers.size(), static_cast<std::size_t>(late));
  for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(driver->wait(60s), 0);
}

TEST_F(HeadlessDriverRun, AReplyCutOffByTheDeadlineIsAnErrorNamingIt) {
  runtime_->script(requirements(120s));
  auto driver = start({"VELMORIA_HEADLESS_DRAIN_MS=300"});
  ASSERT_TRUE(driver);
  ASSERT_TRUE(driver->send(R"({"id":"slow","cmd":"client_update_status"})" "\n"
                           R"({"id":1,"cmd":"peek_pending_deep_link_nav"})" "\n"));
  ASSERT_TRUE(runtime_->wait_for_requests("/client/requirements", 1, 60s));
  driver->close_input();

  std::vector<std::string> lines;
  while (auto line = driver->next_line(60s)) {
    lines.push_back(*line);
    // Once the deadline has answered, the runtime lets go: the call's own late result (the
    // fail-open answer) must not be written as a second reply.
    if (line->starts_with(R"({"id":"slow")")) runtime_->stop();
  }
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0], R"({"id":1,"ok":null})");
  EXPECT_EQ(lines[1], R"({"id":"slow","err":"no reply within the drain deadline: 300 ms after the end of input"})");
  EXPECT_EQ(driver->wait(60s), 0);
}

}  // namespace
}  // namespace velmoria
