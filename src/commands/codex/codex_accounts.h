// The Codex accounts of the Connect panel: signing a further account in through the member's own
// `codex login` in a slot folder of its own, listing and managing the linked accounts, narrowing
// each to workspaces, and whether the program is installed. Every account command runs the
// account-control check first (cancel only compares the workspace its sign-in was started for).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "commands/cli_accounts/cli_accounts.h"
#include "commands/cli_accounts/cli_login_sessions.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

Async<Expected<CliLoginBegin, IpcError>> codex_accounts_login_begin(std::string tenant_id, std::string label,
                                                                   AppHandle& app, State<CliLoginSessions> sessions);
Async<Expected<CliLoginFlow, IpcError>> codex_accounts_login_poll(std::string tenant_id, std::string login_id,
                                                                 AppHandle& app, State<CliLoginSessions> sessions);
Async<Expected<std::monostate, IpcError>> codex_accounts_login_cancel(std::string tenant_id, std::string login_id,
                                                                     AppHandle& app, State<CliLoginSessions> sessions);

Async<Expected<std::vector<CliAccountView>, IpcError>> codex_accounts_list(std::string tenant_id, AppHandle& app);
Async<Expected<CliAccountStatus, IpcError>> codex_accounts_refresh(std::string tenant_id, std::string id,
                                                                  AppHandle& app);
Async<Expected<std::vector<CliAccountView>, IpcError>> codex_accounts_relabel(std::string tenant_id, std::string id,
                                                                             std::string label, AppHandle& app);
Async<Expected<std::vector<CliAccountView>, IpcError>> codex_accounts_reorder(std::string tenant_id,
                                                                             std::vector<std::string> ordered_ids,
                                                                             AppHandle& app);
Async<Expected<std::vector<CliAccountView>, IpcError>> codex_accounts_remove(std::string tenant_id, std::string id,
                                                                            AppHandle& app);
Async<Expected<std::monostate, IpcError>> codex_accounts_acknowledge_drift(std::string tenant_id, std::string id,
                                                                          AppHandle& app);

Async<Expected<std::vector<CliAccountGrantView>, IpcError>> codex_account_grants_list(std::string tenant_id,
                                                                                     AppHandle& app);
Async<Expected<std::vector<CliAccountGrantView>, IpcError>> codex_account_grants_replace(
    std::string tenant_id, std::string account_id, std::vector<std::string> workspace_ids,
    std::uint64_t expected_revision, AppHandle& app);
Async<Expected<std::vector<CliAccountGrantView>, IpcError>> codex_account_grants_restore_unrestricted(
    std::string tenant_id, std::string account_id, std::uint64_t expected_revision, AppHandle& app);

// Presence only: no program is started.
CliProviderStatus codex_cli_status_blocking(const Context& context);
Async<Expected<CliProviderStatus, IpcError>> codex_cli_status();

void declare_codex_account_commands(CommandTable& table);

}  // namespace velmoria::commands
