/*
 * Counts a run's tokens, tool calls and recalls in the roll-up that a scope makes current for its
 * thread; the previous one returns when the scope ends, and without one the counts are discarded.
 */
#include "telemetry/run_rollup.h"

#include <limits>

namespace velmoria::telemetry {

namespace {
thread_local RunRollup* t_active = nullptr;
}  // namespace

RunRollupScope::RunRollupScope(RunRollup& rollup) : previous_(t_active) { t_active = &rollup; }

RunRollupScope::~RunRollupScope() { t_active = previous_; }

RunRollup* active_run_rollup() { return t_active; }

void add_run_tokens(std::uint64_t tokens) {
  if (!t_active) return;
  // Stops at the maximum instead of wrapping.
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - t_active->tokens;
  t_active->tokens += tokens > room ? room : tokens;
}

void add_run_tool_call(bool mutating) {
  if (!t_active) return;
  ++t_active->tool_calls;
  if (mutating) ++t_active->files_mutated;
}

void add_run_recall() {
  if (!t_active) return;
  ++t_active->recalls;
}

}  // namespace velmoria::telemetry
