// Where the member's linked Claude accounts registry lives, the one rule every reader of files kept
// beside it shares: VELMORIA_CLAUDE_ACCOUNTS_PATH when set and non-empty, else
// claude_max_accounts.json in the member configuration folder.
#pragma once

#include <filesystem>

#include "core/context.h"
#include "core/error.h"

namespace velmoria::router_config {

inline constexpr std::string_view kClaudeRegistryFileName = "claude_max_accounts.json";

// Composed only: nothing is checked or created.
Expected<std::filesystem::path, IoError> claude_registry_path(const Context& context);

}  // namespace velmoria::router_config
