// `agent_run`: one agent request from the interface to its end. The folder is authorised first
// (the run then works under the policy that authorisation returns), then the member's own program
// or the system's own step loop carries the run; the command fails only before an engine starts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "agent/runs/run_records.h"
#include "core/error.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"

namespace velmoria::mcp_host {
class McpHost;
}

namespace velmoria::commands {

// Who a workspace bearer belongs to on GitHub, for the signed-in user (managed state, set up at
// start). Without it every member is "none" and no relay starts.
struct GithubMemberLookup {
  std::function<std::optional<std::string>(const std::optional<std::string>& user_id, std::string_view bearer)> member;
};

// The recall tenant's GitHub relay for the signed-in member: another member's session is stopped,
// a missing one started (its failures logged, never the run's). The member's GitHub key, or none
// when the relay is not for this run.
std::optional<std::string> start_github_relay(AppHandle& app, mcp_host::McpHost& host, const std::string& tenant);

// True exactly when the company route is asked for on the "claude-max" lane.
bool selected_company_subscription(const agent::AgentRunRequest& request);
// `account_id` when the run is pinned to "claude-max"; none otherwise.
std::optional<std::string> claude_max_account_for_run(const agent::AgentRunRequest& request);

// The body on the run's blocking worker, after the sales pin.
Expected<agent::AgentRunResult, IpcError> agent_run_shell(AppHandle& app, agent::AgentRunRequest request);

Async<Expected<agent::AgentRunResult, IpcError>> agent_run(agent::AgentRunRequest req, AppHandle& app);

void declare_agent_run_command(CommandTable& table);

}  // namespace velmoria::commands
