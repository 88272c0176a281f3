// Undo of one file a recent agent run changed: the review surface's per-file revert.
#pragma once

#include <string>
#include <variant>

#include "core/error.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

// Null when the file was put back or removed; otherwise why not.
Async<Expected<std::monostate, IpcError>> agent_revert_file(std::string run_id, std::string path, AppHandle& app);

void declare_agent_revert_commands(CommandTable& table);

}  // namespace velmoria::commands
