#include "agent/runs/run_settle.h"

namespace velmoria::agent {

std::vector<std::string> RunRegistration::finish() {
  if (finished_) return {};
  finished_ = true;
  return runs_->finish(run_id_, control_);
}

AgentRunResult settle_run(AgentRunResult result, RunRegistration& registration, const Workspace& workspace,
                          const PinnedRoot& root, RecordedRunChanges& records) {
  // The engine may already have taken them into the result; what is left on the workspace joins.
  auto rest = workspace.take_changes();
  result.file_changes.insert(result.file_changes.end(), std::make_move_iterator(rest.begin()),
                             std::make_move_iterator(rest.end()));
  records.record(registration.run_id(), root, result.file_changes);
  result.undrained_steers = registration.finish();
  return result;
}

}  // namespace velmoria::agent
