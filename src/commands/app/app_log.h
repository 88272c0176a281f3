// Where the application log is, and showing it in the file manager.
#pragma once

#include <optional>
#include <string>

#include "ipc/command_table.h"

namespace velmoria::commands {

std::optional<std::string> app_log_path();
Async<Expected<std::monostate, IpcError>> app_log_reveal(AppHandle& app);

void declare_app_log_commands(CommandTable& table);

}  // namespace velmoria::commands
