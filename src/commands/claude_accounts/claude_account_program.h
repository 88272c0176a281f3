// The member's `claude` program as the account commands use it: found on the effective PATH,
// started in the application's environment (the context's home and PATH) confined to one slot.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/context.h"
#include "ipc/ipc_error.h"
#include "router_invoke/claude_runner.h"

namespace velmoria::commands::claude_accounts {

// The program's path, or "the 'claude' CLI was not detected on this system; install Claude Code first".
Expected<std::filesystem::path, IpcError> claude_binary(const Context& context);

// One bounded `claude auth status` / `claude auth logout` in the slot (none: the ambient login).
Expected<std::string, IpcError> run_claude_oneshot(const Context& context, const std::vector<std::string>& args,
                                                   const std::optional<std::filesystem::path>& slot);

// Signs the slot out and succeeds only when it then reads signed out.
Expected<void, IpcError> ensure_slot_signed_out(const Context& context, const std::optional<std::filesystem::path>& slot);

// Starts `claude auth login` in the slot and waits up to 6 s for its sign-in address.
Expected<accounts::LoginSpawn, IpcError> spawn_login_with_url_capture(const Context& context,
                                                                     const std::optional<std::filesystem::path>& slot);

}  // namespace velmoria::commands::claude_accounts
