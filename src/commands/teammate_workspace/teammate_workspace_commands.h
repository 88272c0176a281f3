// The teammate folder commands.
#pragma once

#include <optional>
#include <string>

#include "ipc/command_table.h"

namespace velmoria::commands::teammate_workspace {

Async<Expected<std::string, IpcError>> teammate_workspace_dir(std::string scope_id, std::string mushroom, AppHandle& app);
// A picker closed without a choice answers an empty optional; a choice without a local path, or no
// Dialogs state, is an error.
Async<Expected<std::optional<std::string>, IpcError>> teammate_workspace_pick_folder(AppHandle& app);

void declare_teammate_workspace_commands(CommandTable& table);

}  // namespace velmoria::commands::teammate_workspace
