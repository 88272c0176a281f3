// A run's place in the live registry for exactly as long as it runs, and how it settles: the
// changes come off its workspace into the result and the undo record, the steers it never read
// into the result, and it leaves the registry.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "agent/runs/live_runs.h"
#include "agent/runs/pinned_root.h"
#include "agent/runs/recorded_changes.h"
#include "agent/runs/run_records.h"

namespace velmoria::agent {

// Registers on construction; finishes on `finish` or, on any path that skipped it, on destruction.
// A later run registered under the same id keeps its place either way.
class RunRegistration {
 public:
  RunRegistration(AgentRuns& runs, std::string run_id)
      : runs_(&runs), run_id_(std::move(run_id)), control_(runs.register_run(run_id_)) {}
  RunRegistration(const RunRegistration&) = delete;
  RunRegistration& operator=(const RunRegistration&) = delete;
  ~RunRegistration() { finish(); }

  const std::shared_ptr<RunControl>& control() const { return control_; }
  const std::string& run_id() const { return run_id_; }
  // The steers no turn read; empty after the first call.
  std::vector<std::string> finish();

 private:
  AgentRuns* runs_;
  std::string run_id_;
  std::shared_ptr<RunControl> control_;
  bool finished_ = false;
};

// Settles `result` (what the engine answered): `file_changes` taken off the workspace and recorded
// for undo under the run's pinned folder, `undrained_steers` from the registration, which finishes.
// Reads files (recording): call it on the run's worker.
AgentRunResult settle_run(AgentRunResult result, RunRegistration& registration, const Workspace& workspace,
                          const PinnedRoot& root, RecordedRunChanges& records);

}  // namespace velmoria::agent
