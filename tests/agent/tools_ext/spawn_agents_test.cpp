// Read-only sub-agents through the real step loop: a model scripted per task (sub-agents call it
// from their own threads), real file tools on a temporary folder, the shared budget and the report.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>

#include "agent/tools/file_tools.h"
#include "agent/tools_ext/spawn_agents.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

using namespace std::chrono_literals;

// Doubled braces are how fmt writes a single one. The input goes in as it stands and must already
// be JSON: call("memory", "{}") gives an action with the tool "memory" and an empty object as
// input.
std::string call(std::string_view tool, std::string_view input) {
  return fmt::format("```json\n{{\"thought\":\"t\",\"action\":{{\"tool\":\"{}\",\"input\":{}}}}}\n```", tool, input);
}
// The text is put between quotes without escaping, so it must not contain quotes, backslashes or
// line breaks.
std::string answer(std::string_view text) { return fmt::format("```json\n{{\"thought\":\"t\",\"final\":\"{}\"}}\n```", text); }

// Replies per task (read from the prompt's "Task: " line); safe for several sub-agents at once.
class TaskModel final : public ModelDriver {
 public:
  // Guards `replies` and `calls` while sub-agents run. Tests fill and read the maps directly,
  // which works because they do so before the fan-out starts or after it has returned.
  std::mutex mutex;
  std::map<std::string, std::deque<std::string>> replies;
  std::map<std::string, int> calls;
  // Runs at the start of each call, outside the lock.
  std::function<void(const std::string& task)> on_call;

  Expected<ModelReply, std::string> complete(std::string_view, std::string_view user) override {
    // "Task: " is six characters long, so the name runs from there to the first line break: in
    // "Task: t\n" the break is at 7, and 7 - 6 leaves the one character "t".
    const std::string task(user.substr(6, user.find('\n') - 6));
    // A hook may block until other sub-agents arrive. If it ran under the lock, those others could
    // not get in and the wait would end only by its timeout.
    if (on_call) on_call(task);
    std::lock_guard lock(mutex);
    // Counted before the script is checked, so a call that fails because the script ran out is
    // counted too.
    ++calls[task];
    // Looking up an unknown task creates an empty queue, so a task without a script fails in the
    // same way as one whose replies are used up.
    auto& queue = replies[task];
    if (queue.empty()) return std::unexpected(std::string("script ran out for ") + task);
    std::string next = std::move(queue.front());
    queue.pop_front();
    return ModelReply{std::move(next), "m", "p", false, std::nullopt};
  }
  std::optional<std::uint64_t> context_budget_tokens() const override { return std::nullopt; }
  int total_calls() {
    std::lock_guard lock(mutex);
    int total = 0;
    for (const auto& [task, n] : calls) total += n;
    return total;
  }
};

class LockedLogger final : public ActionLogger {
 public:
  // Sub-agents log from their own threads, so adding a row needs the lock.
  std::mutex mutex;
  std::vector<ActionRecord> rows;
  Expected<void, std::string> log(const ActionRecord& record) override {
    std::lock_guard lock(mutex);
    rows.push_back(record);
    return {};
  }
  void set_run_policy(const AgentPolicy&) override {}
};

// A read-only tool that answers the same each time.
class FixedTool final : public Tool {
 public:
  FixedTool(std::string name, ToolRisk risk, Expected<std::string, ToolError> answer)
      : name_(std::move(name)), risk_(risk), answer_(std::move(answer)) {}
  ToolSpec spec() const override { return {name_, "fixed", "{}", risk_, risk_ != ToolRisk::ReadOnly}; }
  Expected<std::string, ToolError> run(const Json&, const ToolContext&) const override { return answer_; }

 private:
  std::string name_;
  ToolRisk risk_;
  Expected<std::string, ToolError> answer_;
};

struct World {
  testing::TempDir dir{"velmoria-spawn"};
  Workspace workspace = *Workspace::create(dir.path());
  std::shared_ptr<TaskModel> model = std::make_shared<TaskModel>();
  std::shared_ptr<CollectingSink> sink = std::make_shared<CollectingSink>();
  std::shared_ptr<LockedLogger> logger = std::make_shared<LockedLogger>();
  std::shared_ptr<CallBudget> budget = std::make_shared<CallBudget>(24);
  std::atomic<bool> cancelled{false};
  // Counts how often the default factory ran, so a test can show that a refused input never got as
  // far as building tools. A test that replaces `toolset` loses this count.
  std::atomic<int> toolsets{0};
  // The factory holds a pointer to this World, so a World must stay where it was built for as long
  // as a tool made from it is in use.
  ToolsetFactory toolset = [this] {
    ++toolsets;
    return std::vector<ToolHandle>{std::make_shared<ReadFile>(), std::make_shared<ListDir>()};
  };

  // The lambdas read `cancelled` and `toolset` at the time of the call, so a test may change
  // either one after the tool was built.
  SpawnAgents tool() {
    return SpawnAgents({model, sink, logger}, [this] { return cancelled.load(); }, budget,
                       [this] { return toolset(); });
  }
  // Builds a new tool for each call. A test that compares call numbers has to keep one tool from
  // `tool()` instead.
  Expected<std::string, ToolError> spawn(const Json& input) { return tool().run(input, ToolContext::of(workspace)); }
  // Keeps the steps that came from sub-agents and drops the parent's own, in the order they
  // reached the sink.
  std::vector<steps::Subagent> nested() const {
    std::vector<steps::Subagent> out;
    for (const auto& step : sink->steps())
      if (const auto* s = std::get_if<steps::Subagent>(&step)) out.push_back(*s);
    return out;
  }
};

// `i` counts from 1, unlike the index in a nested step, which counts from 0. An entry ends in a
// line break and reports put another one between entries, so a blank line separates them.
std::string entry(std::size_t i, std::size_t n, std::string_view task, std::string_view text) {
  return fmt::format("[sub-agent {} of {}] task: {}\n{}\n", i, n, task, text);
}

constexpr std::string_view kNotStarted =
    "NOT STARTED: this run tree's shared budget of model calls was already spent when the fan-out began.";
constexpr std::string_view kRanOut = "STOPPED: this run tree's shared budget of model calls ran out mid-task.";

TEST(SpawnAgents, InputIsRefusedBeforeAnythingStarts) {
  const std::string missing =
      R"(bad input: missing field: tasks (expected an array of task strings, e.g. {"tasks": ["...", "..."]}))";
  // The first bad entry is the one reported: in ["a", null, ""] it is the null at index 1, not the
  // empty string after it. A task of blanks is treated as empty, and that includes the wide space
  // U+3000.
  const struct {
    const char* input;
    std::string error;
  } cases[] = {
      {R"({"tasks":[]})", "bad input: field `tasks`: give at least one task; an empty fan-out has nothing to report."},
      {R"({"tasks":"look around"})", missing},
      {R"({"task":["a"]})", missing},
      {R"(["a"])", missing},
      {R"({"tasks":["1","2","3","4","5","6","7"]})",
       "bad input: field `tasks`: 7 tasks were given but at most 6 sub-agents may be started per call. Send the 6 most "
       "useful ones, or split the work across turns."},
      {R"({"tasks":["a",2]})", "bad input: field `tasks[1]`: expected a task string, got number"},
      {R"({"tasks":["a",null,""]})", "bad input: field `tasks[1]`: expected a task string, got null"},
      {R"({"tasks":["a","  "]})", "bad input: field `tasks[1]`: a sub-agent needs a task to work on; this one is empty."},
      {R"({"tasks":["\u3000\n"]})",
       "bad input: field `tasks[0]`: a sub-agent needs a task to work on; this one is empty."},
  };
  for (const auto& c : cases) {
    // A fresh World for each case, so the budget and the counter checked below cannot carry over
    // from the case before.
    World w;
    auto result = w.spawn(Json::parse(c.input));
    ASSERT_FALSE(result) << c.input;
    EXPECT_EQ(result.error().kind, ToolErrorKind::BadInput) << c.input;
    EXPECT_EQ(result.error().display(), c.error) << c.input;
    // The input is checked before any unit is taken and before the toolset is built, so a refused
    // call costs nothing.
    EXPECT_EQ(w.budget->load(), 24u);
    EXPECT_EQ(w.toolsets.load(), 0);
  }
}

TEST(SpawnAgents, AToolsetThatCanChangeSomethingIsRefused) {
  World w;
  // One tool that can write is enough to refuse the whole set, even beside a read-only one.
  w.toolset = [] {
    return std::vector<ToolHandle>{std::make_shared<ReadFile>(), std::make_shared<WriteFile>()};
  };
  auto result = w.spawn(Json{{"tasks", {"a"}}});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ToolErrorKind::Exec);
  EXPECT_EQ(result.error().message,
            "a sub-agent toolset may contain READ-ONLY tools only; `write_file` is Write. Writes and commands stay on "
            "the parent run, which owns the consent flow.");
  // The refusal leaves the full budget of 24, so the parent can still use it for a corrected call.
  EXPECT_EQ(w.budget->load(), 24u);
  EXPECT_EQ(w.model->total_calls(), 0);
}

TEST(SpawnAgents, ASpentBudgetStartsNothing) {
  World w;
  w.budget->store(0);
  auto result = w.spawn(Json{{"tasks", {"a", "b"}}});
  // With nothing left even for the fan-out, the call is an error. It does not return a report in
  // which each task is marked as not started, and no step reaches the sink.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ToolErrorKind::Exec);
  EXPECT_EQ(result.error().message,
            "`spawn_agents` was not run: this run tree's shared budget of model calls is spent. Finish the task "
            "yourself with what you already have.");
  EXPECT_EQ(w.budget->load(), 0u);
  EXPECT_EQ(w.model->total_calls(), 0);
  EXPECT_TRUE(w.sink->steps().empty());
}

TEST(SpawnAgents, TheSharedBudgetAdmitsInOrderAndEndsASubagentMidTask) {
  World w;
  // One unit pays for the fan-out itself, then one is reserved for each sub-agent in task order:
  // alpha and beta take the last two. gamma and delta find none, and alpha has nothing for a
  // second turn.
  w.budget->store(3);
  // The second reply is there so that a second turn would succeed if it reached the model. The
  // answer would then show up in the report and fail the comparison.
  w.model->replies["alpha"] = {call("list_dir", R"({"path":"."})"), answer("never reached")};
  w.model->replies["beta"] = {answer("beta found it")};
  auto result = w.spawn(Json{{"tasks", {"alpha", "beta", "gamma", "delta"}}});
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(*result, entry(1, 4, "alpha", kRanOut) + "\n" + entry(2, 4, "beta", "beta found it") + "\n" +
                         entry(3, 4, "gamma", kNotStarted) + "\n" + entry(4, 4, "delta", kNotStarted));
  EXPECT_EQ(w.budget->load(), 0u);
  // alpha's second turn never reached the model; gamma and delta never ran.
  EXPECT_EQ(w.model->calls["alpha"], 1);
  EXPECT_EQ(w.model->calls["beta"], 1);
  EXPECT_EQ(w.model->total_calls(), 2);
}

TEST(SpawnAgents, StepsAreNestedWithTheCallNumberAndTaskIndex) {
  World w;
  w.model->replies["first"] = {answer("one")};
  w.model->replies["second"] = {answer("two")};
  w.model->replies["third"] = {answer("three")};
  // Both fan-outs go through this one tool, so the second can be seen to get the next call number.
  const SpawnAgents tool = w.tool();
  ASSERT_TRUE(tool.run(Json{{"tasks", {"first", "second"}}}, ToolContext::of(w.workspace)));
  ASSERT_TRUE(tool.run(Json{{"tasks", {"third"}}}, ToolContext::of(w.workspace)));
  // Two fan-outs and three sub-agents of one model call each.
  EXPECT_EQ(w.budget->load(), 24u - 2 - 3);

  // A sub-agent may emit several steps, and each overwrites the entry of the one before. The last
  // one is enough for the checks on call and index.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> seen;  // task -> (call, index)
  for (const auto& step : w.nested()) {
    seen[step.task] = {step.call, step.index};
    ASSERT_TRUE(step.step.is_object());
    EXPECT_TRUE(step.step.contains("type"));
  }
  // Calls are numbered from 1 and tasks from 0, and the index starts again with each fan-out:
  // "third" is task 0 of call 2.
  EXPECT_EQ(seen["first"], std::make_pair(std::uint64_t{1}, std::uint64_t{0}));
  EXPECT_EQ(seen["second"], std::make_pair(std::uint64_t{1}, std::uint64_t{1}));
  EXPECT_EQ(seen["third"], std::make_pair(std::uint64_t{2}, std::uint64_t{0}));
  // The final step of the third sub-agent is the nested form of its own step.
  const auto nested = w.nested();
  // The second fan-out began after the first had returned and had only one sub-agent, so the last
  // nested step must be that one's final answer.
  EXPECT_EQ(nested.back().step, step_value(steps::Final{"three"}));
}

TEST(SpawnAgents, FourRunAtOnceAndTheFifthWaitsForThemAll) {
  World w;
  std::mutex mutex;
  std::condition_variable changed;
  int arrived = 0, finished = 0;
  bool all_four_together = false;
  // -1 cannot come from counting, so it marks a run in which the fifth sub-agent never reached the
  // model.
  int finished_when_fifth_started = -1;
  const std::vector<std::string> tasks = {"q1", "q2", "q3", "q4", "q5"};
  for (const auto& t : tasks) w.model->replies[t] = {answer("a-" + t)};
  w.model->on_call = [&](const std::string& task) {
    std::unique_lock lock(mutex);
    // The fifth does not join the meeting. It only notes how many of the first four were done when
    // it started.
    if (task == "q5") {
      finished_when_fifth_started = finished;
      return;
    }
    // Waiting releases the mutex, so the next sub-agent can enter and count itself. The fourth
    // arrival makes the condition true and its notification wakes the other three.
    ++arrived;
    changed.notify_all();
    // The first four meet here only if they run at the same time; a bounded wait turns a serial
    // run into a failure instead of a hang.
    if (changed.wait_for(lock, 20s, [&] { return arrived >= 4; })) all_four_together = true;
    // The wait has taken the mutex again by the time it returns, so this count and the fifth's
    // reading of it cannot overlap.
    ++finished;
  };
  auto result = w.spawn(Json{{"tasks", tasks}});
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_TRUE(all_four_together);
  // The tasks run in groups: the next group starts when the whole one before it is done. A pool
  // that filled each free place at once could start the fifth with fewer than four finished.
  EXPECT_EQ(finished_when_fifth_started, 4);
  for (std::size_t i = 0; i < tasks.size(); ++i)
    EXPECT_NE(result->find(entry(i + 1, 5, tasks[i], "a-" + tasks[i])), std::string::npos) << *result;
}

TEST(SpawnAgents, ACancelledRunStartsNothingAndReportsNoAnswer) {
  World w;
  w.cancelled = true;
  auto result = w.spawn(Json{{"tasks", {"a", "b"}}});
  // A report in which no sub-agent answered is returned as an error, with the entries still in its
  // message. Compare the tests where one answer among several failures is enough for success.
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ToolErrorKind::Exec);
  EXPECT_EQ(result.error().message, "no sub-agent produced an answer.\n" +
                                        entry(1, 2, "a", "STOPPED: the run was cancelled.") + "\n" +
                                        entry(2, 2, "b", "STOPPED: the run was cancelled."));
  // Cancellation is seen before any unit is taken, so even the fan-out itself costs nothing here.
  EXPECT_EQ(w.budget->load(), 24u);
  EXPECT_EQ(w.model->total_calls(), 0);
}

TEST(SpawnAgents, AnUnsafeMemoryReadFailsTheWholeCall) {
  World w;
  // The tool is read-only, so the toolset is accepted and the failure comes only when the
  // sub-agent uses it.
  w.toolset = [] {
    return std::vector<ToolHandle>{std::make_shared<FixedTool>(
        "memory", ToolRisk::ReadOnly, std::unexpected(ToolError::required_context("memory is locked")))};
  };
  // No second reply is scripted, so a sub-agent that carried on after the failed read would end in
  // a model error instead.
  w.model->replies["reads memory"] = {call("memory", "{}")};
  w.model->replies["answers"] = {answer("fine")};
  auto result = w.spawn(Json{{"tasks", {"reads memory", "answers"}}});
  ASSERT_FALSE(result);
  // The other sub-agent had a good answer, but this kind of failure outranks it: the call returns
  // no report at all, and the kind is passed on to the parent unchanged.
  EXPECT_EQ(result.error().kind, ToolErrorKind::RequiredContext);
  EXPECT_EQ(result.error().message, "A sub-agent could not safely read workspace memory.");
}

TEST(SpawnAgents, AModelFailureIsThatSubagentsOutcomeOnly) {
  World w;
  w.model->replies["ok"] = {answer("yes")};
  // "broken" has no script: its model call fails.
  auto result = w.spawn(Json{{"tasks", {"broken", "ok"}}});
  ASSERT_TRUE(result) << result.error().display();
  // The text in brackets is the error of the scripted model itself. One answer makes the call a
  // success, so the failure shows only in its own entry.
  EXPECT_EQ(*result, entry(1, 2, "broken", "ERROR: the sub-agent's model call failed (script ran out for broken).") +
                         "\n" + entry(2, 2, "ok", "yes"));
}

TEST(SpawnAgents, AParentRunFansOutAndReadsTheReport) {
  World w;
  std::ofstream(w.dir.path() / "notes.md") << "the launch is on Friday";
  // Parent and sub-agent share one scripted model and are told apart by their task lines. The
  // parent's second reply is fixed in advance, so the checks on the observation below are what
  // prove that the report reached it.
  w.model->replies["plan the launch"] = {call("spawn_agents", R"({"tasks":["when is the launch?"]})"),
                                         answer("Friday, as the notes say")};
  w.model->replies["when is the launch?"] = {call("read_file", R"({"path":"notes.md"})"), answer("on Friday")};
  ToolRegistry registry;
  registry.push(std::make_shared<SpawnAgents>(SubagentHandles{w.model, w.sink, w.logger},
                                              [&w] { return w.cancelled.load(); }, w.budget, w.toolset));
  // The run has no consent channel, so nobody could approve a step. The fan-out goes through under
  // this policy without being asked about.
  const TrustBoundaryGate gate{PolicyGate({CapabilityMode::off, CapabilityMode::allow})};
  // The parent gets the model directly and not through the budget, so its two turns cost no units.
  TaskModel& parent_model = *w.model;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  const AgentRunResult result = run_loop_grounded(LoopRun{.task = "plan the launch",
                                                          .registry = registry,
                                                          .workspace = w.workspace,
                                                          .gate = gate,
                                                          .model = parent_model,
                                                          .sink = *w.sink,
                                                          .logger = *w.logger,
                                                          .is_cancelled = [] { return false; },
                                                          .drain_steers = nullptr,
                                                          .consent = no_consent_channel,
                                                          .max_steps = 24});
#pragma GCC diagnostic pop
  EXPECT_EQ(result.stop_reason, StopReason::completed);
  EXPECT_EQ(result.final_answer, "Friday, as the notes say");
  // The sub-agent read the file and its answer reached the parent's next prompt.
  const auto results = [&] {
    std::vector<steps::ToolResult> out;
    for (const auto& step : w.sink->steps())
      if (const auto* r = std::get_if<steps::ToolResult>(&step)) out.push_back(*r);
    return out;
  }();
  // Only the parent's own results are counted. The sub-agent's read_file result arrives wrapped in
  // a Subagent step, so the fan-out is the single entry.
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].tool, "spawn_agents");
  EXPECT_NE(results[0].observation.find(entry(1, 1, "when is the launch?", "on Friday")), std::string::npos);
  const auto nested = w.nested();
  ASSERT_FALSE(nested.empty());
  // Looks for "Friday" in the result of a tool, not in any step. The sub-agent's scripted answer
  // contains the word as well and would prove nothing about the file having been read.
  bool read_the_file = false;
  for (const auto& step : nested)
    read_the_file = read_the_file || (step.step.value("type", "") == "tool_result" &&
                                      step.step.value("observation", "").find("Friday") != std::string::npos);
  EXPECT_TRUE(read_the_file);
  // One fan-out and one sub-agent: two units; the sub-agent's second turn took the third.
  EXPECT_EQ(w.budget->load(), 24u - 3);
}

TEST(SpawnAgents, LoopStopsBecomeOutcomeTexts) {
  const auto result_of = [](StopReason reason, std::optional<std::string> answer,
                            std::optional<std::string> detail = std::nullopt) {
    AgentRunResult r;
    r.stop_reason = reason;
    r.final_answer = std::move(answer);
    r.stop_detail = std::move(detail);
    return r;
  };
  // Where two causes apply, the order matters. A model error with the budget used up is reported
  // as the budget and its detail is dropped. For a cancelled loop, the cancelled run comes first,
  // then the budget, and only then the general sentence that the sub-agent was stopped.
  const struct {
    AgentRunResult result;
    bool run_cancelled;
    bool exhausted;
    // After the text come two flags: whether there is an answer, which a partial one also
    // satisfies, and whether required memory could not be read, which is set for source_error
    // alone.
    ChildOutcome expected;
  } cases[] = {
      {result_of(StopReason::completed, "the answer"), false, false, {"the answer", true, false}},
      {result_of(StopReason::completed, std::nullopt), false, false,
       {"(the sub-agent finished without an answer.)", false, false}},
      {result_of(StopReason::max_steps, "so far"), false, false,
       {"STOPPED: the sub-agent used all 8 of its steps.\nPartial answer: so far", true, false}},
      {result_of(StopReason::max_steps, std::nullopt), false, false,
       {"STOPPED: the sub-agent used all 8 of its steps.", false, false}},
      {result_of(StopReason::model_error, std::nullopt, "spent"), false, true, {std::string(kRanOut), false, false}},
      {result_of(StopReason::model_error, std::nullopt, "route refused"), false, false,
       {"ERROR: the sub-agent's model call failed (route refused).", false, false}},
      {result_of(StopReason::model_error, std::nullopt), false, false,
       {"ERROR: the sub-agent's model call failed (no detail was reported).", false, false}},
      {result_of(StopReason::source_error, std::nullopt), false, false,
       {"ERROR: required workspace memory could not be safely read.", false, true}},
      {result_of(StopReason::cancelled, std::nullopt), true, true, {"STOPPED: the run was cancelled.", false, false}},
      {result_of(StopReason::cancelled, std::nullopt), false, true, {std::string(kRanOut), false, false}},
      {result_of(StopReason::cancelled, "half"), false, false,
       {"STOPPED: the sub-agent was stopped.\nPartial answer: half", true, false}},
      {result_of(StopReason::stuck, std::nullopt), false, false,
       {"STOPPED: the sub-agent kept repeating one failing action, so it was stopped early.", false, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(child_outcome(c.result, c.run_cancelled, c.exhausted), c.expected) << c.expected.text;
}

TEST(SpawnAgents, SettleReportsPartialAnswersAndNeedsOneAnswer) {
  const std::vector<std::string> tasks = {"a", "b"};
  // A partial answer counts as an answer, so this one outcome is enough to make the report below a
  // success.
  const ChildOutcome partial{"STOPPED: the sub-agent used all 8 of its steps.\nPartial answer: x", true, false};
  const ChildOutcome none{"STOPPED: the sub-agent was stopped.", false, false};
  EXPECT_EQ(settle(tasks, {partial, none}), entry(1, 2, "a", partial.text) + "\n" + entry(2, 2, "b", none.text));
  // With no answer at all the same entries come back as an error, after a first line that says so.
  auto nothing = settle(tasks, {none, none});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, ToolErrorKind::Exec);
  EXPECT_TRUE(nothing.error().message.starts_with("no sub-agent produced an answer.\n[sub-agent 1 of 2] task: a\n"));
}

TEST(SubagentSink, NestsEachStepAndReplacesOneThatCannotBeWritten) {
  auto parent = std::make_shared<CollectingSink>();
  // The last two arguments are the call number and the task index, which the sink writes into each
  // step it passes on.
  SubagentSink sink("look", parent, 3, 2);
  sink.emit(steps::Final{"done"});
  // The byte 0xff is not valid UTF-8, so this step cannot be written as JSON.
  sink.emit(steps::Final{std::string("bad \xff byte")});
  const auto got = parent->steps();
  ASSERT_EQ(got.size(), 2u);
  const auto& first = std::get<steps::Subagent>(got[0]);
  EXPECT_EQ(first.call, 3u);
  EXPECT_EQ(first.index, 2u);
  EXPECT_EQ(first.task, "look");
  EXPECT_EQ(first.step, step_value(steps::Final{"done"}));
  const auto& second = std::get<steps::Subagent>(got[1]);
  // The step is replaced, not dropped, so the parent still gets one step for each one emitted and
  // can see why the text is missing.
  EXPECT_EQ(second.step.at("type"), "error");
  EXPECT_TRUE(second.step.at("message").get<std::string>().starts_with("a sub-agent step could not be rendered: "));
  // The replacement must itself be writable, or the failure would only move on to whoever writes
  // out the parent's steps.
  EXPECT_TRUE(dump_json(step_wire(got[1])).has_value());
}

TEST(BudgetedModel, TheReservedUnitPaysTheFirstCallOnly) {
  auto inner = std::make_shared<TaskModel>();
  // Three replies for two permitted calls, so the third call can only fail because of the budget,
  // not because the script ran out.
  inner->replies["t"] = {"r1", "r2", "r3"};
  auto budget = std::make_shared<CallBudget>(1);
  auto exhausted = std::make_shared<std::atomic<bool>>(false);
  BudgetedModel model(inner, budget, exhausted);
  EXPECT_TRUE(model.complete("", "Task: t\n"));
  // The fan-out has already taken a unit for each sub-agent it starts, so the first call must not
  // take another. The budget stays at 1, and the second call brings it to 0.
  EXPECT_EQ(budget->load(), 1u);
  EXPECT_TRUE(model.complete("", "Task: t\n"));
  EXPECT_EQ(budget->load(), 0u);
  auto spent = model.complete("", "Task: t\n");
  ASSERT_FALSE(spent);
  EXPECT_EQ(spent.error(), kSubagentBudgetSpent);
  // The flag lets the caller tell a spent budget from a real model failure, since both end the
  // loop with a failed call.
  EXPECT_TRUE(exhausted->load());
  // The count is unsigned, so taking a unit from 0 would wrap to a huge number and open the budget
  // again. A refused call must leave it at 0.
  EXPECT_EQ(budget->load(), 0u);
  // The refused call never reached the inner model, so its third reply is still in the queue.
  EXPECT_EQ(inner->total_calls(), 2);
}

}  // namespace
}  // namespace velmoria::agent
