// The agent runs' view of the meeting-notes link: the checks around a run's calls to a member's
// meeting-notes server, played over the link's own owner, store, restore and tool servers.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/runs/granola_checks.h"
#include "commands/granola/granola_link_state.h"

namespace velmoria::commands::granola_link {

std::shared_ptr<agent::GranolaAccess> agent_access(LinkServices link);

// At a run's start: every linked account's tool server restored (one that cannot be is stopped)
// and the member the run may use them as; none when there is no such member or nothing is linked.
std::optional<GranolaOwner> restore_for_run(const LinkServices& link, std::string_view tenant);

// Before an agent run calls the meeting-notes server `server_id`: none when it may go on, else
// "Granola access needs to be checked again." (the cause is dropped). Takes the operations lock.
std::optional<std::string> prepare_agent_call(const LinkServices& link, std::string_view tenant,
                                              std::string_view run_principal, std::string_view server_id);

}  // namespace velmoria::commands::granola_link
