// The per-thread roll-up of one run: while a run's worker holds a RunRollupScope, the routed calls
// it makes add their tokens to that run's totals.
#pragma once

#include <cstdint>

namespace velmoria::telemetry {

struct RunRollup {
  std::uint64_t tokens = 0;  // input plus output tokens of the run's model calls
  std::uint64_t tool_calls = 0;
  std::uint64_t files_mutated = 0;  // tool calls marked mutating
  std::uint64_t recalls = 0;        // answers the retrieval client brought back
};

// Makes `rollup` the calling thread's active roll-up until the scope ends (then the previous one,
// if any, is active again).
class RunRollupScope {
 public:
  explicit RunRollupScope(RunRollup& rollup);
  ~RunRollupScope();
  RunRollupScope(const RunRollupScope&) = delete;
  RunRollupScope& operator=(const RunRollupScope&) = delete;

 private:
  RunRollup* previous_;
};

// The calling thread's active roll-up, or null.
RunRollup* active_run_rollup();
// Adds to the active roll-up's token total (saturating); nothing without one.
void add_run_tokens(std::uint64_t tokens);
// Counts one tool call (and one mutated file when `mutating`) on the active roll-up, if any.
void add_run_tool_call(bool mutating);
// Counts one answered recall on the active roll-up, if any.
void add_run_recall();

}  // namespace velmoria::telemetry
