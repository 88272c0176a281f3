// Opening an outside page in the member's default browser. Only a secure web address with a host is
// handed to the desktop; anything else is refused with a sentence before any worker is involved.
#pragma once

#include <string>

#include "ipc/command_table.h"

namespace velmoria::commands {

// The trimmed address to open, or the refusal text.
Expected<std::string, std::string> check_external_url(std::string_view url);

Async<Expected<std::monostate, std::string>> open_external_url(AppHandle& app, std::string url);

void declare_external_url_commands(CommandTable& table);

}  // namespace velmoria::commands
