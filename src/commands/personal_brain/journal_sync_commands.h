// The journal sync around its runs: the member's switch, the background loop every ten minutes,
// "Sync now", the status the settings show, and an explicit run for one personal brain.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "auth/active_tenant.h"
#include "core/loop_thread.h"
#include "documents/granted_roots.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "personal_brain/journal_state.h"

namespace velmoria::commands {

using personal_brain::JournalSyncStatus;
using personal_brain::JournalSyncSummary;

namespace journal_sync {

// The run over one brain's folders (the first failing folder ends it).
Expected<JournalSyncSummary, IpcError> run_sync_for_roots(const std::string& tenant_id,
                                                          std::optional<std::string> credential,
                                                          const std::vector<documents::ActiveRoot>& roots,
                                                          std::uint32_t batch_size, bool dry_run);

// The sum over the tenants whose run succeeded; a failed tenant adds nothing, and an unreadable
// tenants index gives all zeros.
JournalSyncSummary run_all_tenants_once(AppHandle& app);
JournalSyncStatus status_snapshot(AppHandle& app, personal_brain::JournalSyncState& state);

// One background tick: nothing while the switch is off or another journal run holds the lock.
void journal_tick(AppHandle& app, personal_brain::JournalSyncState& state);

// The state and the loop, made by the setup hook (the loop starts there too).
struct JournalSyncService {
  std::shared_ptr<personal_brain::JournalSyncState> state;
  std::unique_ptr<LoopThread> loop;
};
std::shared_ptr<JournalSyncService> start_journal_sync(AppHandle& app, bool start_loop = true);

}  // namespace journal_sync

Async<Expected<JournalSyncStatus, IpcError>> journal_sync_status(AppHandle& app);
Async<Expected<JournalSyncStatus, IpcError>> journal_sync_set_enabled(bool enabled, AppHandle& app);
Async<Expected<JournalSyncStatus, IpcError>> journal_sync_sync_now(AppHandle& app);
Async<Expected<JournalSyncSummary, IpcError>> personal_journal_sync_run(std::string scope_id,
                                                                        std::optional<std::uint32_t> batch_size,
                                                                        bool dry_run, AppHandle& app,
                                                                        State<auth::ActiveTenant> active);

void declare_journal_sync_commands(CommandTable& table);

}  // namespace velmoria::commands
