/*
 * Undoes one file of a recorded run as blocking work and has the undo audited. The command looks
 * up the RecordedRunChanges state, wraps the audit log in a callback and gives both to
 * revert_recorded_file, whose error becomes the command's answer.
 */
#include "commands/agent/agent_revert.h"

#include "agent/runs/recorded_changes.h"
#include "audit/audit_store.h"

namespace velmoria::commands {

Async<Expected<std::monostate, IpcError>> agent_revert_file(std::string run_id, std::string path, AppHandle& app) {
  // The closure owns both strings because the work can outlast this call; app is borrowed and must
  // outlive it.
  return run_blocking("agent revert file",
                      [&app, run_id = std::move(run_id), path = std::move(path)]() -> Expected<std::monostate, IpcError> {
                        auto* records = app.state<agent::RecordedRunChanges>();
                        if (!records) fatal("RecordedRunChanges is managed before any command runs");
                        // Handed over as a callback so the revert itself picks the moment to write
                        // the row; a failed write comes back to it as an error text instead of
                        // being dropped.
                        const agent::RevertAudit audit = [&app](const Json& payload) -> Expected<void, std::string> {
                          auto row = audit::log_action(app.context(), audit::ActionType::FsWrite, "agent_revert",
                                                       payload, true);
                          if (!row) return std::unexpected(row.error().display());
                          return {};
                        };
                        TRY(agent::revert_recorded_file(*records, audit, run_id, path));
                        return std::monostate{};
                      });
}

void declare_agent_revert_commands(CommandTable& table) {
  table.add("agent_revert_file", &agent_revert_file, {"run_id", "path"})
      .owner(9)
      .doc(" Puts one file back the way it was before a run touched it, from the record of that run's\n"
           " changes: only inside the run's own folder, never through a link, only when the file still holds\n"
           " what the run left, and only after the undo's audit row is written. A file the run created is\n"
           " removed; one already gone is nothing to do.");
}

}  // namespace velmoria::commands
