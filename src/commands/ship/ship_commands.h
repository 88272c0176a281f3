// The ship commands: the status of the agent's folder, a local commit of chosen files, and the
// audited push with its pull request. The folder must be one the member already allowed; nothing
// here asks for a grant. Each body runs on a blocking worker.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ship/ship_records.h"

namespace velmoria::commands::ship_desk {

// The opened folder when a stored grant covers it (or it sits directly in the teammate
// workspaces); the folder-not-allowed sentence otherwise.
Expected<std::filesystem::path, IpcError> held_root(const Context& context, std::string_view folder);

Async<Expected<ship::ShipStatus, IpcError>> ship_status(std::string workspace_root, AppHandle& app);
Async<Expected<ship::ShipCommit, IpcError>> ship_commit(std::string workspace_root, std::string branch,
                                                         std::string message, std::vector<std::string> paths,
                                                         AppHandle& app);
Async<Expected<ship::ShipPublish, IpcError>> ship_publish(std::string workspace_root, std::string branch,
                                                           std::string title, std::string body, AppHandle& app);

void declare_ship_commands(CommandTable& table);

}  // namespace velmoria::commands::ship_desk
