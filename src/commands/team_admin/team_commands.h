// The team administration commands: the roster, the founding setup and the workspace branding.
// Each names its workspace in its own argument and never falls back to the active tenant; the
// runtime decides who may change what, and its refusals come back as sentences.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/active_tenant.h"
#include "auth/session_freshness.h"
#include "commands/team_admin/roster_records.h"
#include "commands/team_admin/setup_records.h"
#include "commands/team_admin/branding_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::team_admin {

Async<Expected<std::vector<TeamMemberRow>, IpcError>> team_members_list(std::string tenant_id);
Async<Expected<std::int64_t, IpcError>> team_member_upsert(std::string tenant_id, std::string user_id, std::string role,
                                                           std::optional<std::vector<std::string>> teammates);
Async<Expected<std::monostate, IpcError>> team_member_remove(std::string tenant_id, std::string user_id);
Async<Expected<std::optional<std::vector<std::string>>, IpcError>> team_my_teammates(std::string tenant_id);

Async<Expected<TeamAdminSetupResponse, IpcError>> team_admin_complete_setup(TeamAdminSetupInput input,
                                                                            std::string admin_scope_id,
                                                                            State<auth::ActiveTenant> active,
                                                                            State<auth::ActiveWorkOSSession> session);

Async<Expected<WorkspaceBranding, IpcError>> workspace_branding_get(std::string tenant_id);
Async<Expected<WorkspaceBranding, IpcError>> workspace_branding_set(std::string tenant_id,
                                                                    std::optional<std::string> logo_data_url,
                                                                    std::optional<std::string> dark_logo_data_url,
                                                                    std::optional<std::string> mark_data_url,
                                                                    bool update_mark);

void declare_roster_commands(CommandTable& table);
void declare_setup_commands(CommandTable& table);
void declare_branding_commands(CommandTable& table);

}  // namespace velmoria::commands::team_admin
