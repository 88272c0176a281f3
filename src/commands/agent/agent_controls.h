// The controls of a live agent run: stop it, steer it, answer its consent card. Each answers
// whether it reached the run; none is ever an error.
#pragma once

#include <string>

#include "agent/runs/live_runs.h"
#include "core/error.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

Expected<bool, IpcError> agent_cancel(std::string run_id, State<agent::AgentRuns> runs);
Expected<bool, IpcError> agent_steer(std::string run_id, std::string message, State<agent::AgentRuns> runs);
Expected<bool, IpcError> agent_consent_answer(std::string run_id, std::string request_id, agent::ConsentAnswer answer,
                                              State<agent::AgentRuns> runs);

void declare_agent_control_commands(CommandTable& table);

}  // namespace velmoria::commands
