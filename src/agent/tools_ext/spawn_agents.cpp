/*
 * Fans a list of tasks out to read-only sub-agents on threads and joins their results into one
 * report. `run` checks the tasks and tools, takes units from the shared call budget, runs the
 * admitted children in batches and passes the outcomes to `settle`. Each child runs the agent loop
 * with a model wrapper that draws on the same budget and a sink that wraps its steps for the
 * parent. The budget counter is shared across threads and changed only by atomic operations; each
 * child writes its outcome to a slot of its own.
 */
#include "agent/tools_ext/spawn_agents.h"

#include <fmt/format.h>

#include <optional>
#include <system_error>
#include <thread>

#include "agent/loop/gates.h"
#include "core/text/unicode_text.h"

namespace velmoria::agent {

// Takes one unit or reports that none is left, without ever going below zero. A failed exchange
// reloads `left`, so of two threads racing for the last unit one gets it and the other sees 0 and
// returns false.
bool take_budget_unit(CallBudget& budget) {
  std::uint32_t left = budget.load();
  while (left > 0)
    if (budget.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

Expected<ModelReply, std::string> BudgetedModel::complete(std::string_view system, std::string_view user) {
  // While `reserved_` is set, the call is paid for by the unit `run` took when it admitted this
  // child. The exchange clears it, so later calls each take a unit of their own.
  if (!reserved_.exchange(false) && !take_budget_unit(*budget_)) {
    // The loop sees only a failed model call; this flag lets child_outcome report a spent budget
    // instead of a model error.
    exhausted_->store(true);
    return std::unexpected(std::string(kSubagentBudgetSpent));
  }
  return inner_->complete(system, user);
}

// The step is rendered and test-written on the child's side, and one that fails is replaced by an
// error step, so the parent still learns that something happened.
void SubagentSink::emit(const AgentStep& step) {
  Json rendered = step_value(step);
  try {
    // Text that is not UTF-8 cannot be written; find out here, not in the parent's sink.
    (void)rendered.dump();
  } catch (const std::exception& error) {
    rendered = Json{{"type", "error"}, {"message", fmt::format("a sub-agent step could not be rendered: {}", error.what())}};
  }
  parent_->emit(steps::Subagent{call_, index_, task_, std::move(rendered)});
}

// `exhausted` changes the wording only for a model error or a cancelled child, and a cancelled run
// takes precedence over it. A child that stopped early but left an answer counts as answered, with
// that answer added below the reason.
ChildOutcome child_outcome(const AgentRunResult& result, bool run_cancelled, bool exhausted) {
  constexpr std::string_view kRanOut = "STOPPED: this run tree's shared budget of model calls ran out mid-task.";
  std::string text;
  switch (result.stop_reason) {
    case StopReason::completed:
      text = result.final_answer ? *result.final_answer : "(the sub-agent finished without an answer.)";
      break;
    case StopReason::max_steps:
      text = fmt::format("STOPPED: the sub-agent used all {} of its steps.", kSubagentStepLimit);
      break;
    case StopReason::model_error:
      text = exhausted ? std::string(kRanOut)
                       : fmt::format("ERROR: the sub-agent's model call failed ({}).",
                                     result.stop_detail ? *result.stop_detail : "no detail was reported");
      break;
    case StopReason::source_error: text = "ERROR: required workspace memory could not be safely read."; break;
    case StopReason::cancelled:
      text = run_cancelled ? "STOPPED: the run was cancelled."
             : exhausted   ? std::string(kRanOut)
                           : "STOPPED: the sub-agent was stopped.";
      break;
    case StopReason::stuck:
      text = "STOPPED: the sub-agent kept repeating one failing action, so it was stopped early.";
      break;
  }
  if (result.stop_reason != StopReason::completed && result.final_answer)
    text = fmt::format("{}\nPartial answer: {}", text, *result.final_answer);
  return {std::move(text), result.final_answer.has_value(), result.stop_reason == StopReason::source_error};
}

// One child with unsafe memory fails the whole call, and the other answers are withheld too.
// Otherwise one answer, even a partial one, makes the call a success; with none, the report goes
// into the error so that the reasons are not lost.
Expected<std::string, ToolError> settle(const std::vector<std::string>& tasks, const std::vector<ChildOutcome>& outcomes) {
  for (const ChildOutcome& outcome : outcomes)
    if (outcome.memory_unsafe)
      return std::unexpected(ToolError::required_context("A sub-agent could not safely read workspace memory."));
  std::string report;
  bool answered = false;
  const std::size_t shown = std::min(tasks.size(), outcomes.size());
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) report += '\n';
    // Numbered by position in the request, so tasks that never started keep their place and the
    // total stays the number asked for.
    report += fmt::format("[sub-agent {} of {}] task: {}\n{}\n", i + 1, tasks.size(), tasks[i], outcomes[i].text);
    answered = answered || outcomes[i].answered;
  }
  if (!answered) return std::unexpected(ToolError::exec(fmt::format("no sub-agent produced an answer.\n{}", report)));
  return report;
}

namespace {

// One bad entry refuses the whole list, and this happens before `run` spends any budget. Messages
// name the index from 0, as in the JSON, while the report counts from 1.
Expected<std::vector<std::string>, ToolError> read_tasks(const Json& input) {
  const auto field = input.is_object() ? input.find("tasks") : input.end();
  if (!input.is_object() || field == input.end() || !field->is_array())
    return std::unexpected(ToolError::bad_input(
        R"(missing field: tasks (expected an array of task strings, e.g. {"tasks": ["...", "..."]}))"));
  if (field->empty())
    return std::unexpected(
        ToolError::bad_input("field `tasks`: give at least one task; an empty fan-out has nothing to report."));
  if (field->size() > kMaxSubagentsPerCall)
    return std::unexpected(ToolError::bad_input(
        fmt::format("field `tasks`: {} tasks were given but at most {} sub-agents may be started per call. Send the {} "
                    "most useful ones, or split the work across turns.",
                    field->size(), kMaxSubagentsPerCall, kMaxSubagentsPerCall)));
  std::vector<std::string> tasks;
  for (std::size_t i = 0; i < field->size(); ++i) {
    const Json& item = (*field)[i];
    if (!item.is_string())
      return std::unexpected(
          ToolError::bad_input(fmt::format("field `tasks[{}]`: expected a task string, got {}", i, value_kind(item))));
    const std::string& task = item.get_ref<const std::string&>();
    if (text::trim_unicode_whitespace(task).empty())
      return std::unexpected(ToolError::bad_input(
          fmt::format("field `tasks[{}]`: a sub-agent needs a task to work on; this one is empty.", i)));
    // The task is kept as given; trimming served only to detect a blank one.
    tasks.push_back(task);
  }
  return tasks;
}

// A child that has its budget unit. `task` points into the task list in `run`, which outlives the
// threads, and `index` is the place in that list where the outcome belongs.
struct Admitted {
  const std::string* task;
  ToolRegistry registry;
  std::size_t index;
};

}  // namespace

// The limits in the text come from the constants that read_tasks and run_child apply. The Exec
// risk also keeps this tool out of a sub-agent's toolset, because `run` accepts read-only tools
// there.
ToolSpec SpawnAgents::spec() const {
  return {"spawn_agents",
          fmt::format("Run up to {} independent sub-agents at the same time and get each one's summary back. Use it "
                      "when a task splits into separate questions that do not depend on each other. Each sub-agent is "
                      "READ-ONLY (it can read, list, search and recall, but never write, run commands, or start "
                      "sub-agents of its own), gets at most {} steps, and draws from this run's shared budget of model "
                      "calls. Do the writing yourself, afterwards, with what they report.",
                      kMaxSubagentsPerCall, kSubagentStepLimit),
          R"({"tasks": ["<question 1>", "<question 2>"]})", ToolRisk::Exec, false};
}

Expected<std::string, ToolError> SpawnAgents::run(const Json& input, const ToolContext& context) const {
  const std::vector<std::string> tasks = TRY(read_tasks(input));

  // Each child gets a registry filled by its own call of `toolset_`. The registries are built
  // before any unit is taken, so a toolset that is refused costs nothing.
  std::vector<ToolRegistry> registries;
  registries.reserve(tasks.size());
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    ToolRegistry registry;
    for (ToolHandle& tool : toolset_()) {
      const ToolSpec spec = tool->spec();
      if (spec.risk != ToolRisk::ReadOnly)
        return std::unexpected(ToolError::exec(
            fmt::format("a sub-agent toolset may contain READ-ONLY tools only; `{}` is {}. Writes and commands stay on "
                        "the parent run, which owns the consent flow.",
                        spec.name, risk_name(spec.risk))));
      registry.push(std::move(tool));
    }
    registries.push_back(std::move(registry));
  }

  // No outcome here counts as answered, so `settle` turns the cancelled call into an error that
  // still lists the tasks.
  if (cancelled())
    return settle(tasks, std::vector<ChildOutcome>(tasks.size(), {"STOPPED: the run was cancelled.", false, false}));

  // This unit pays for the fan-out itself, apart from the one each child needs. With 3 units left
  // and 4 tasks, one goes here, the first two tasks are admitted and the last two keep the "NOT
  // STARTED" outcome.
  if (!take_budget_unit(*budget_))
    return std::unexpected(ToolError::exec(
        "`spawn_agents` was not run: this run tree's shared budget of model calls is spent. Finish the task yourself "
        "with what you already have."));
  const std::uint64_t call = fan_outs_.fetch_add(1) + 1;

  std::vector<ChildOutcome> outcomes(
      tasks.size(),
      {"NOT STARTED: this run tree's shared budget of model calls was already spent when the fan-out began.", false,
       false});
  std::vector<Admitted> admitted;
  // Units are taken for all batches before the first thread starts, so children of an early batch
  // cannot use up the first call of a later one.
  for (std::size_t i = 0; i < tasks.size(); ++i)
    if (take_budget_unit(*budget_)) admitted.push_back({&tasks[i], std::move(registries[i]), i});
  registries.clear();

  const Workspace& workspace = context.ws();
  for (std::size_t start = 0; start < admitted.size(); start += kSubagentBatch) {
    const std::size_t end = std::min(admitted.size(), start + kSubagentBatch);
    // Sized in full before the threads start, because each thread holds a reference to its slot
    // and a growing vector would move them.
    std::vector<std::optional<ChildOutcome>> results(end - start);
    std::vector<std::thread> threads;
    // Without the reserve, growing the vector could throw while earlier threads run, and
    // destroying a joinable thread ends the process.
    threads.reserve(end - start);
    for (std::size_t k = start; k < end; ++k) {
      const Admitted& child = admitted[k];
      std::optional<ChildOutcome>& slot = results[k - start];
      try {
        threads.emplace_back([this, &child, &slot, &workspace, call] {
          // An exception that left the thread function would end the process, so it stops here and
          // costs only this child's result.
          try {
            slot = run_child(*child.task, child.registry, workspace, call, child.index);
          } catch (...) {
            // Left empty: reported as a sub-agent that ended without a result.
          }
        });
      } catch (const std::system_error& error) {
        slot = ChildOutcome{fmt::format("ERROR: the sub-agent could not be started ({}).", error.what()), false, false};
        threads.emplace_back();  // keeps one entry per child; nothing to join
      }
    }
    // Every thread of the batch is joined before anything else can fail here.
    for (std::thread& thread : threads)
      if (thread.joinable()) thread.join();
    // Read only after the joins, when no thread writes to the slots any more. `index` leads from
    // the admitted list back to the task's own position.
    for (std::size_t k = start; k < end; ++k)
      outcomes[admitted[k].index] =
          results[k - start].value_or(ChildOutcome{"ERROR: the sub-agent ended without a result (it likely panicked).",
                                                   false, false});
  }
  return settle(tasks, outcomes);
}

ChildOutcome SpawnAgents::run_child(const std::string& task, const ToolRegistry& registry, const Workspace& workspace,
                                    std::uint64_t call, std::uint64_t index) const {
  // Shared with the model wrapper, which sets it when the budget runs out; it is read once the
  // loop has returned.
  auto exhausted = std::make_shared<std::atomic<bool>>(false);
  // Nothing may write or run: a sub-agent's gate allows its read-only calls only.
  const PolicyGate gate(AgentPolicy{CapabilityMode::off, CapabilityMode::off});
  BudgetedModel model(handles_.model, budget_, exhausted);
  SubagentSink sink(task, handles_.sink, call, index);
// The loop's remaining settings keep their defaults.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  const AgentRunResult result = run_loop_grounded(LoopRun{
      .task = task,
      .registry = registry,
      .workspace = workspace,
      .gate = gate,
      .model = model,
      .sink = sink,
      .logger = *handles_.logger,
      .is_cancelled = is_cancelled_,
      .drain_steers = [] { return std::vector<std::string>{}; },
      .consent = no_consent_channel,
      .max_steps = kSubagentStepLimit,
  });
#pragma GCC diagnostic pop
  // Cancellation is asked for again after the loop, to tell a cancelled run from a child that was
  // stopped for another reason.
  return child_outcome(result, cancelled(), exhausted->load());
}

}  // namespace velmoria::agent
