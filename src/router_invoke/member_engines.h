// Which of the member's own subscriptions a text call on them tries first: Claude then Codex (the
// default) or Codex then Claude. One order for every workspace on the machine, kept in
// member_engine_order.json beside the Claude account registry.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "ipc/ipc_error.h"

namespace velmoria::router_invoke::member_engines {

using EngineOrder = std::array<std::string, 2>;

inline constexpr std::string_view kFileName = "member_engine_order.json";

EngineOrder default_order();

// The Claude account registry's path: VELMORIA_CLAUDE_ACCOUNTS_PATH when set and not empty, else
// claude_max_accounts.json in the member's configuration folder.
Expected<std::filesystem::path, IoError> claude_registry_path(const Context& context);
// The order file beside the registry file. Creates nothing.
std::filesystem::path path(const std::filesystem::path& registry_path);

// The order in the file, or the default for a missing, unreadable or malformed file and for any
// list but the reversed pair. Never fails.
EngineOrder read(const std::filesystem::path& file);

// Writes the order (the two providers, each once, either way round) and answers it as read back.
Expected<EngineOrder, IpcError> write(const std::filesystem::path& file, const std::vector<std::string>& engines);

}  // namespace velmoria::router_invoke::member_engines
