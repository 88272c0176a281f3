// The entry of `agent_run` once its `req` is read: the whole run moves onto one blocking worker
// ("agent run"), gets the sales pin, and goes to the run's shell. A run whose work fails on the
// worker answers "runtime error: agent run worker failed".
#pragma once

#include <functional>

#include "agent/runs/run_records.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/ipc_error.h"

namespace velmoria::agent {

inline constexpr std::string_view kAgentRunLabel = "agent run";

// Authorises the folder, registers the run, drives an engine and settles the result.
using RunShell = std::function<Expected<AgentRunResult, IpcError>(AppHandle& app, AgentRunRequest request)>;

Async<Expected<AgentRunResult, IpcError>> agent_run_entry(AgentRunRequest request, AppHandle& app, RunShell shell);

}  // namespace velmoria::agent
