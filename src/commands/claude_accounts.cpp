#include "commands/claude_accounts.h"

#include <algorithm>
#include <vector>

#include "auth/services.h"
#include "router/detect.h"
#include "router/path_resolver.h"

namespace velmoria::commands {
namespace {

// The official setup page of the program (a build setting), offered whatever `installed` says.
constexpr std::string_view kClaudeCodeInstallUrl = VELMORIA_CLAUDE_CODE_INSTALL_URL;

// What a worker that never answered leaves the member with.
Expected<ClaudeCliStatus, IpcError> worker_dropped() {
  return std::unexpected(IpcError::shell(
      "the account operation could not finish on the background worker: the worker stopped before answering"));
}

}  // namespace

ClaudeCliStatus claude_cli_status_blocking(const Context& context) {
  router::DefaultProbeEnv env(context);
  const std::vector<router::CliKind> kinds(router::kCliKinds.begin(), router::kCliKinds.end());
  const auto present = router::detect_present_with(kinds, env);
  const bool claude = std::any_of(present.begin(), present.end(),
                                  [](const router::CliPresence& p) { return p.kind == router::CliKind::Claude; });
  return ClaudeCliStatus{claude, std::string(kClaudeCodeInstallUrl)};
}

Async<Expected<ClaudeCliStatus, IpcError>> claude_cli_status() {
  return run_blocking_or(
      []() -> Expected<ClaudeCliStatus, IpcError> { return claude_cli_status_blocking(auth::sign_in_context()); },
      &worker_dropped);
}

Async<Expected<ClaudeCliStatus, IpcError>> refresh_cli_status() {
  return run_blocking_or(
      []() -> Expected<ClaudeCliStatus, IpcError> {
        // The login shell's PATH is read once per process; a program installed into a new folder
        // since then is found only once it is read again.
        router::invalidate_effective_path();
        return claude_cli_status_blocking(auth::sign_in_context());
      },
      &worker_dropped);
}

void declare_claude_account_commands(CommandTable& table) {
  table.add("refresh_cli_status", &refresh_cli_status)
      .owner(8)
      .doc(" Like `claude_cli_status`, after dropping the cached login-shell PATH, so a `claude` installed\n"
           " since launch is found. Only for the member's own \"check again\": it may start the login shell.");
  table.add("claude_cli_status", &claude_cli_status)
      .owner(8)
      .doc(" Whether the `claude` program is present on the effective PATH, without starting it, with the\n"
           " official install page always given.");
}

}  // namespace velmoria::commands
