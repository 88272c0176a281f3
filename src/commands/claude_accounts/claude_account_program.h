// The member's `claude` program as the account commands use it: found on the effective PATH,
// started in the application's environment (the context's home and PATH) confined to one slot.
#pragma once

#include <chrono>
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

inline constexpr std::chrono::seconds kPromptCheckLimit{45};

// The live check of a slot whose files hold no login: `claude -p "Reply with exactly: OK"` with the
// isolation arguments, confined to the slot, output discarded, in a group of its own. Exit 0 is
// "logged_in", another exit "session_expired"; no program, a failed start or wait, or the limit
// reached (the group is killed) is "unverified".
std::string_view prompt_sign_in_verdict(const Context& context, const std::optional<std::filesystem::path>& slot,
                                        std::chrono::milliseconds limit = kPromptCheckLimit);

// Signs the slot out and succeeds only when it then reads signed out.
Expected<void, IpcError> ensure_slot_signed_out(const Context& context, const std::optional<std::filesystem::path>& slot);

// Starts `claude auth login` in the slot and waits up to 6 s for its sign-in address.
Expected<accounts::LoginSpawn, IpcError> spawn_login_with_url_capture(const Context& context,
                                                                     const std::optional<std::filesystem::path>& slot);

}  // namespace velmoria::commands::claude_accounts
