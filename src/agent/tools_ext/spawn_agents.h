// `spawn_agents`: the model splits a task into up to six independent questions, each answered by a
// read-only sub-agent that runs the step loop on its own thread. Every sub-agent and every fan-out
// draws from one budget of model calls shared by the whole run tree; their steps reach the parent's
// sink as "subagent" steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/step_loop.h"
#include "agent/runs/run_records.h"
#include "agent/runs/step.h"
#include "agent/tools/tool.h"

namespace velmoria::agent {

inline constexpr std::size_t kMaxSubagentsPerCall = 6;
inline constexpr std::uint32_t kSubagentStepLimit = 8;
inline constexpr std::size_t kSubagentBatch = 4;

// Model calls left to a run tree. Only ever decreased, never below zero, never given back.
using CallBudget = std::atomic<std::uint32_t>;

// Takes one unit by compare-and-swap; false (and nothing taken) when the budget is spent.
bool take_budget_unit(CallBudget& budget);

// A sub-agent's model: its first call is paid by the unit taken when it was admitted, every later
// call takes a unit of its own or fails without reaching the model.
class BudgetedModel final : public ModelDriver {
 public:
  BudgetedModel(std::shared_ptr<ModelDriver> inner, std::shared_ptr<CallBudget> budget,
                std::shared_ptr<std::atomic<bool>> exhausted)
      : inner_(std::move(inner)), budget_(std::move(budget)), exhausted_(std::move(exhausted)) {}
  Expected<ModelReply, std::string> complete(std::string_view system, std::string_view user) override;
  std::optional<std::uint64_t> context_budget_tokens() const override { return inner_->context_budget_tokens(); }

 private:
  std::shared_ptr<ModelDriver> inner_;
  std::shared_ptr<CallBudget> budget_;
  std::shared_ptr<std::atomic<bool>> exhausted_;
  std::atomic<bool> reserved_{true};
};

inline constexpr std::string_view kSubagentBudgetSpent =
    "this run tree's shared budget of model calls is spent; no further turn is available to this sub-agent.";

// Forwards each step of one sub-agent to the parent's sink, nested in a "subagent" step.
class SubagentSink final : public StepSink {
 public:
  SubagentSink(std::string task, std::shared_ptr<StepSink> parent, std::uint64_t call, std::uint64_t index)
      : task_(std::move(task)), parent_(std::move(parent)), call_(call), index_(index) {}
  void emit(const AgentStep& step) override;

 private:
  std::string task_;
  std::shared_ptr<StepSink> parent_;
  std::uint64_t call_;
  std::uint64_t index_;
};

struct ChildOutcome {
  std::string text;
  bool answered = false;
  bool memory_unsafe = false;
  bool operator==(const ChildOutcome&) const = default;
};

// What one sub-agent's loop result means for the report. `run_cancelled` and `exhausted` are read
// after the loop ended.
ChildOutcome child_outcome(const AgentRunResult& result, bool run_cancelled, bool exhausted);

// The tool's result from the tasks and their outcomes (in task order).
Expected<std::string, ToolError> settle(const std::vector<std::string>& tasks, const std::vector<ChildOutcome>& outcomes);

// What every sub-agent shares with the parent run; each handle must accept calls from several
// threads at once.
struct SubagentHandles {
  std::shared_ptr<ModelDriver> model;
  std::shared_ptr<StepSink> sink;
  std::shared_ptr<ActionLogger> logger;
};

// A fresh list of read-only tools for one sub-agent.
using ToolsetFactory = std::function<std::vector<ToolHandle>()>;

class SpawnAgents final : public Tool {
 public:
  // One per run. `budget` is shared by the run tree (set to the run's step limit).
  SpawnAgents(SubagentHandles handles, std::function<bool()> is_cancelled, std::shared_ptr<CallBudget> budget,
              ToolsetFactory toolset)
      : handles_(std::move(handles)),
        is_cancelled_(std::move(is_cancelled)),
        budget_(std::move(budget)),
        toolset_(std::move(toolset)) {}

  ToolSpec spec() const override;
  Expected<std::string, ToolError> run(const Json& input, const ToolContext& context) const override;

 private:
  bool cancelled() const { return is_cancelled_ && is_cancelled_(); }
  ChildOutcome run_child(const std::string& task, const ToolRegistry& registry, const Workspace& workspace,
                         std::uint64_t call, std::uint64_t index) const;

  SubagentHandles handles_;
  std::function<bool()> is_cancelled_;
  std::shared_ptr<CallBudget> budget_;
  ToolsetFactory toolset_;
  mutable std::atomic<std::uint64_t> fan_outs_{0};
};

}  // namespace velmoria::agent
