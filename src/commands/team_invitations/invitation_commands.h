// The invitation commands: list the pending invitations of a Team workspace, invite an address with
// a role and teammates, resend and revoke. Each checks its arguments, then sends one request on a
// blocking worker and accepts the reply only after checking it against what was asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/team_invitations/invitation_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::team_invitations {

Async<Expected<std::vector<TeamPendingInvitation>, IpcError>> team_invitations_list(std::string tenant_id);
Async<Expected<TeamInvitationOutcome, IpcError>> team_invitation_create(std::string tenant_id, std::string email,
                                                                        std::string role,
                                                                        std::optional<std::vector<std::string>> teammates);
Async<Expected<TeamPendingInvitation, IpcError>> team_invitation_resend(std::string tenant_id, std::string invitation_id);
Async<Expected<std::monostate, IpcError>> team_invitation_revoke(std::string tenant_id, std::string invitation_id);

void declare_invitation_commands(CommandTable& table);

}  // namespace velmoria::commands::team_invitations
