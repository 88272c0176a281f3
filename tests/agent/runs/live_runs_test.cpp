// Live runs and their controls: steering, cancelling and answering consent while a run waits on
// its card, directly and through the real dispatcher as the interface sends the commands.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "agent/runs/live_runs.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

using namespace std::chrono_literals;

// A run waiting on one consent request on a thread of its own, as the step loop does: the request
// is opened, its card announced, then the answer awaited.
class WaitingRun {
 public:
  WaitingRun(std::shared_ptr<RunControl> control, std::string request_id) : control_(std::move(control)) {
    auto announced = std::make_shared<std::promise<void>>();
    auto shown = announced->get_future();
    result_ = std::async(std::launch::async, [control = control_, request_id, announced] {
      return control->ask_consent(request_id, [&] { announced->set_value(); });
    });
    shown.wait();
  }
  ~WaitingRun() {
    // Never leave the thread behind, whatever the test did.
    control_->cancel();
    if (result_.valid()) result_.wait();
  }
  std::optional<ConsentAnswer> result() { return result_.get(); }
  bool still_waiting() { return result_.wait_for(0s) == std::future_status::timeout; }

 private:
  std::shared_ptr<RunControl> control_;
  std::future<std::optional<ConsentAnswer>> result_;
};

class LiveRuns : public ::testing::Test {
 protected:
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  AgentRuns runs_{*clock_, 600s};
};

TEST_F(LiveRuns, SteersAreQueuedAsSentAndUndrainedOnesComeBackAtFinish) {
  auto control = runs_.register_run("r");
  for (std::string blank : {"   ", "", "\t\n", "\u00a0", "\u3000 \u2003", "\u2028"})
    EXPECT_FALSE(runs_.steer("r", blank)) << blank;
  EXPECT_TRUE(control->drain_steers().empty());
  // A zero-width space is not white space: the message is queued.
  EXPECT_TRUE(runs_.steer("r", "\u200b"));
  EXPECT_EQ(control->drain_steers(), std::vector<std::string>{"\u200b"});
  EXPECT_FALSE(runs_.steer("other", "hello"));
  EXPECT_TRUE(runs_.steer("r", "  first  "));
  EXPECT_EQ(control->drain_steers(), std::vector<std::string>{"  first  "});
  EXPECT_TRUE(control->drain_steers().empty());
  EXPECT_TRUE(runs_.steer("r", "second"));
  EXPECT_TRUE(runs_.steer("r", "third"));
  EXPECT_EQ(runs_.finish("r"), (std::vector<std::string>{"second", "third"}));
  EXPECT_FALSE(runs_.is_live("r"));
  EXPECT_FALSE(runs_.steer("r", "late"));
  EXPECT_TRUE(runs_.finish("r").empty());
}

TEST_F(LiveRuns, RegisteringAnIdAgainReplacesTheEntryAndTheOldRunCannotRemoveIt) {
  auto first = runs_.register_run("r");
  auto second = runs_.register_run("r");
  EXPECT_TRUE(runs_.cancel("r"));
  EXPECT_FALSE(first->is_cancelled());
  EXPECT_TRUE(second->is_cancelled());
  runs_.finish("r", first);
  EXPECT_TRUE(runs_.is_live("r"));
  runs_.finish("r", second);
  EXPECT_FALSE(runs_.is_live("r"));
  EXPECT_FALSE(runs_.cancel("r"));
  EXPECT_FALSE(runs_.cancel("R"));
}

TEST_F(LiveRuns, AnAnswerToAnotherRequestIsStoredButTheWaitTakesOnlyItsOwn) {
  auto control = runs_.register_run("r");
  WaitingRun run(control, "q1");
  // Stored (the request is not settled), then dropped by the wait, which goes on waiting.
  EXPECT_TRUE(runs_.answer_consent("r", "q0", ConsentAnswer::allow_once));
  EXPECT_FALSE(runs_.answer_consent("other", "q1", ConsentAnswer::allow_once));
  std::this_thread::sleep_for(2 * kConsentRecheck);
  EXPECT_TRUE(run.still_waiting());
  // Lying in the slot when its own arrives, another request's answer is replaced.
  EXPECT_TRUE(runs_.answer_consent("r", "q9", ConsentAnswer::allow_for_run));
  EXPECT_TRUE(runs_.answer_consent("r", "q1", ConsentAnswer::deny));
  EXPECT_FALSE(runs_.answer_consent("r", "q1", ConsentAnswer::allow_once));  // first answer wins
  EXPECT_EQ(run.result(), ConsentAnswer::deny);
  EXPECT_FALSE(runs_.answer_consent("r", "q1", ConsentAnswer::allow_once));  // closed
}

TEST_F(LiveRuns, AWaitThatTimesOutClosesTheRequest) {
  auto control = runs_.register_run("r");
  WaitingRun run(control, "q1");
  clock_->advance(600s);
  EXPECT_EQ(run.result(), std::nullopt);
  EXPECT_FALSE(runs_.answer_consent("r", "q1", ConsentAnswer::allow_once));
  EXPECT_FALSE(control->is_cancelled());
}

TEST_F(LiveRuns, CancelEndsAnOpenWaitAtOnceWithoutAnswer) {
  auto control = runs_.register_run("r");
  WaitingRun run(control, "q1");
  auto probe = RunControl::cancel_probe(control);
  EXPECT_FALSE(probe());
  EXPECT_TRUE(runs_.cancel("r"));
  EXPECT_EQ(run.result(), std::nullopt);
  EXPECT_TRUE(control->is_cancelled());
  EXPECT_TRUE(probe());
  EXPECT_FALSE(runs_.answer_consent("r", "q1", ConsentAnswer::allow_once));
  // A card asked after the cancel ends at once as well.
  EXPECT_EQ(control->await_consent("q2"), std::nullopt);
}

TEST_F(LiveRuns, EachRequestOfOneRunWaitsForItsOwnAnswer) {
  auto control = runs_.register_run("r");
  {
    WaitingRun run(control, "q1");
    EXPECT_TRUE(runs_.answer_consent("r", "q1", ConsentAnswer::allow_once));
    EXPECT_EQ(run.result(), ConsentAnswer::allow_once);
  }
  // Settled in the earlier run, q1 is not settled in this one: its late answer is stored, and
  // the wait for q2 still takes only q2's.
  control = runs_.register_run("r");
  WaitingRun next(control, "q2");
  EXPECT_TRUE(runs_.answer_consent("r", "q1", ConsentAnswer::deny));
  EXPECT_TRUE(runs_.answer_consent("r", "q2", ConsentAnswer::allow_for_run));
  EXPECT_EQ(next.result(), ConsentAnswer::allow_for_run);
}

TEST_F(LiveRuns, AnAnswerStoredBeforeItsCardOpensIsHonoured) {
  auto control = runs_.register_run("r");
  EXPECT_TRUE(runs_.answer_consent("r", "q1", ConsentAnswer::allow_for_run));
  EXPECT_FALSE(runs_.answer_consent("r", "q1", ConsentAnswer::deny));  // first answer wins
  control->cancel();
  // Even a card asked after the cancel takes the answer already waiting for it.
  EXPECT_EQ(control->await_consent("q1"), ConsentAnswer::allow_for_run);
  EXPECT_FALSE(runs_.answer_consent("r", "q1", ConsentAnswer::deny));
}

TEST_F(LiveRuns, RequestIdsNeverRepeatAcrossRunsUnderOneId) {
  auto first = runs_.register_run("r");
  const std::string a = first->next_consent_request_id();
  const std::string b = first->next_consent_request_id();
  auto again = runs_.register_run("r");
  const std::string c = again->next_consent_request_id();
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(b, c);
  // The card of the earlier run's request cannot answer the new run's.
  WaitingRun run(again, c);
  EXPECT_TRUE(runs_.answer_consent("r", a, ConsentAnswer::deny));
  EXPECT_TRUE(runs_.answer_consent("r", c, ConsentAnswer::allow_once));
  EXPECT_EQ(run.result(), ConsentAnswer::allow_once);
}

TEST(AgentRunsFromContext, TheConsentTimeoutCanOnlyBeShortened) {
  struct Case {
    std::optional<std::string> value;
    std::chrono::milliseconds timeout;
  };
  const Case cases[] = {
      {std::nullopt, 600s}, {"50", 50ms}, {"600000", 600s}, {"600001", 600s}, {"0", 600s}, {"-5", 600s},
      {"5s", 600s},         {"", 600s},
  };
  for (const auto& c : cases) {
    auto env = std::make_shared<MapEnvironment>();
    if (c.value) env->set("VELMORIA_AGENT_CONSENT_TIMEOUT_MS", *c.value);
    Context context(env, std::make_shared<FakeClock>());
    EXPECT_EQ(AgentRuns::for_context(context)->register_run("r")->consent_timeout(), c.timeout)
        << c.value.value_or("(unset)");
  }
}

TEST(ConsentAnswerReading, TheNameOrAOneKeyObjectWithNull) {
  struct Case {
    const char* json;
    std::optional<ConsentAnswer> answer;
  };
  const Case cases[] = {
      {R"("allow_once")", ConsentAnswer::allow_once},
      {R"("allow_for_run")", ConsentAnswer::allow_for_run},
      {R"("deny")", ConsentAnswer::deny},
      {R"({"allow_once":null})", ConsentAnswer::allow_once},
      {R"({"deny":null})", ConsentAnswer::deny},
      {R"("Deny")", std::nullopt},
      {R"({"allow_once":true})", std::nullopt},
      {R"({"allow_once":null,"deny":null})", std::nullopt},
      {R"(0)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = read_json<ConsentAnswer>(Json::parse(c.json));
    EXPECT_EQ(read ? std::optional(*read) : std::nullopt, c.answer) << c.json;
  }
}

// ---- through the dispatcher -----------------------------------------------------------------------

class RunControlCommands : public ::testing::Test {
 protected:
  Reply call(std::string name, const std::string& json) {
    return testing::call_command(backend_, std::move(name), Json::parse(json));
  }
  AgentRuns& runs() { return *backend_.app().state<AgentRuns>(); }

  testing::TempDir home_{"velmoria-run-controls"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
  Backend backend_{context_, nullptr, testing::test_backend_options()};
};

TEST_F(RunControlCommands, ControlsReachARunWaitingOnItsCard) {
  auto control = runs().register_run("run-1");
  EXPECT_EQ(control->consent_timeout(), 600s);
  WaitingRun run(control, "req-1");
  struct Case {
    const char* name;
    std::string args;
    const char* reply;
  };
  const Case cases[] = {
      {"agent_consent_answer", R"({"runId":"run-1","requestId":"req-0","answer":"deny"})", "true"},
      {"agent_consent_answer", R"({"runId":"nope","requestId":"req-1","answer":"allow_once"})", "false"},
      {"agent_consent_answer", R"({"runId":"run-1","requestId":"req-1","answer":"sometimes"})",
       R"("invalid args `answer` for command `agent_consent_answer`: unknown variant `sometimes`, expected one of `allow_once`, `allow_for_run`, `deny`")"},
      {"agent_steer", R"({"runId":"run-1","message":"  "})", "false"},
      {"agent_steer", R"({"runId":"run-1","message":"\u00a0\u3000"})", "false"},
      {"agent_steer", R"({"runId":"run-1","message":" also check b "})", "true"},
      {"agent_steer", R"({"runId":"nope","message":"x"})", "false"},
      {"agent_consent_answer", R"({"runId":"run-1","requestId":"req-1","answer":{"allow_once":null}})", "true"},
      {"agent_consent_answer", R"({"runId":"run-1","requestId":"req-1","answer":"deny"})", "false"},
  };
  for (const auto& c : cases) {
    auto reply = call(c.name, c.args);
    EXPECT_EQ(reply.json, c.reply) << c.name << " " << c.args;
  }
  EXPECT_EQ(run.result(), ConsentAnswer::allow_once);
  EXPECT_EQ(control->drain_steers(), std::vector<std::string>{" also check b "});
  EXPECT_EQ(runs().finish("run-1", control), std::vector<std::string>{});
}

TEST_F(RunControlCommands, CancelWhileTheCardIsOpenEndsTheWaitAndThenAnswersFalse) {
  auto control = runs().register_run("run-2");
  WaitingRun run(control, "req-1");
  EXPECT_EQ(call("agent_cancel", R"({"runId":"run-2"})").json, "true");
  EXPECT_EQ(run.result(), std::nullopt);
  EXPECT_EQ(call("agent_consent_answer", R"({"runId":"run-2","requestId":"req-1","answer":"allow_once"})").json,
            "false");
  runs().finish("run-2", control);
  EXPECT_EQ(call("agent_cancel", R"({"runId":"run-2"})").json, "false");
  EXPECT_EQ(call("agent_steer", R"({"runId":"run-2","message":"x"})").json, "false");
}

TEST_F(RunControlCommands, ClosingTheAppEndsARunWaitingOnItsCard) {
  // The run waits on the blocking pool as agent_run does; closing must not wait out the card's
  // ten minutes.
  auto control = runs().register_run("run-3");
  std::promise<void> announced;
  std::promise<std::optional<ConsentAnswer>> answered;
  auto shown = announced.get_future();
  auto result = answered.get_future();
  backend_.pools().blocking.post([&] { answered.set_value(control->ask_consent("req-1", [&] { announced.set_value(); })); });
  shown.wait();
  const auto started = std::chrono::steady_clock::now();
  backend_.shutdown();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
  ASSERT_EQ(result.wait_for(0s), std::future_status::ready) << "the pool ended with the run still waiting";
  EXPECT_EQ(result.get(), std::nullopt);
  EXPECT_TRUE(control->is_cancelled());
  // A run that registers while the app closes starts cancelled: its first card ends at once.
  auto late = runs().register_run("run-4");
  EXPECT_TRUE(late->is_cancelled());
  EXPECT_EQ(late->await_consent("req-1"), std::nullopt);
}

}  // namespace
}  // namespace velmoria::agent
