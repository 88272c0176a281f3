// `agent_run`: one agent request from the interface to its end. The folder is authorised first
// (the run then works under the policy that authorisation returns), then the member's own program
// or the system's own step loop carries the run; the command fails only before an engine starts.
#pragma once

#include <optional>
#include <string>

#include "agent/runs/run_records.h"
#include "core/error.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

// True exactly when the company route is asked for on the "claude-max" lane.
bool selected_company_subscription(const agent::AgentRunRequest& request);
// `account_id` when the run is pinned to "claude-max"; none otherwise.
std::optional<std::string> claude_max_account_for_run(const agent::AgentRunRequest& request);

// The body on the run's blocking worker, after the sales pin.
Expected<agent::AgentRunResult, IpcError> agent_run_shell(AppHandle& app, agent::AgentRunRequest request);

Async<Expected<agent::AgentRunResult, IpcError>> agent_run(agent::AgentRunRequest req, AppHandle& app);

void declare_agent_run_command(CommandTable& table);

}  // namespace velmoria::commands
