#include "agent/runs/run_settle.h"

namespace velmoria::agent {

std::vector<std::string> RunRegistration::finish() {
  if (finished_) return {};
  finished_ = true;
  return runs_->finish(run_id_, control_);
}

AgentRunResult settle_run(AgentRunResult result, RunRegistration& registration, const Workspace& workspace,
                          const PinnedRoot& root, RecordedRunChanges& records) {
  result.file_changes = workspace.take_changes();
  records.record(registration.run_id(), root, result.file_changes);
  result.undrained_steers = registration.finish();
  return result;
}

}  // namespace velmoria::agent
