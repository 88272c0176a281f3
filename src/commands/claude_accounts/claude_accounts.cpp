#include "commands/claude_accounts/claude_accounts.h"

#include <algorithm>
#include <vector>

#include "auth/services.h"
#include "router/detect.h"
#include "router/path_resolver.h"

namespace velmoria::commands {
namespace {

// The official setup page of the program (its host a build setting), offered whatever `installed` says.
constexpr std::string_view kClaudeCodeInstallHost = VELMORIA_CLAUDE_CODE_INSTALL_HOST;
constexpr std::string_view kClaudeCodeInstallPath = "/docs/en/setup";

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
  return ClaudeCliStatus{claude, std::string(kClaudeCodeInstallHost) + std::string(kClaudeCodeInstallPath)};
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
  using namespace claude_accounts;
  table.add("claude_accounts_acknowledge_drift", &claude_accounts_acknowledge_drift, {"tenant_id", "id"})
      .owner(8)
      .doc(" Dismisses the identity-change notices recorded for one account.");
  table.add("claude_accounts_refresh", &claude_accounts_refresh, {"tenant_id", "id"})
      .owner(8)
      .doc(" Checks one account's sign-in: the slot's own files first, and only when they show no login one\n"
           " bounded prompt run in the slot; a verdict is folded into routing health, `unverified` changes nothing.");
  table.add("claude_accounts_reorder", &claude_accounts_reorder, {"tenant_id", "ordered_ids"})
      .owner(8)
      .doc(" Sets the rotation order; `orderedIds` must name every account once.");
  table.add("claude_accounts_remove", &claude_accounts_remove, {"tenant_id", "id"})
      .owner(8)
      .doc(" Signs the account's slot out, verifies it, then drops the account and its routing health.");
  table.add("claude_accounts_login_cancel", &claude_accounts_login_cancel, {"tenant_id", "login_id"})
      .owner(8)
      .doc(" Stops the sign-in (a blank `loginId`: the pending one) and signs its slot out.");
  table.add("claude_accounts_login_complete", &claude_accounts_login_complete, {"tenant_id", "login_id", "code"})
      .owner(8)
      .doc(" Hands the pasted code to the sign-in and records the account once the slot reports a login.");
  table.add("claude_accounts_login_poll", &claude_accounts_login_poll, {"tenant_id", "login_id"})
      .owner(8)
      .doc(" One automatic poll step of a pending sign-in.");
  table.add("claude_accounts_pending_login", &claude_accounts_pending_login, {"tenant_id"})
      .owner(8)
      .doc(" The pending sign-in, so a panel can adopt it after navigation; null when there is none.");
  table.add("claude_accounts_reauth_begin", &claude_accounts_reauth_begin, {"tenant_id", "id"})
      .owner(8)
      .doc(" Starts signing an existing account's slot in again (`default`: the ordinary login).");
  table.add("claude_accounts_login_begin", &claude_accounts_login_begin, {"tenant_id", "label"})
      .owner(8)
      .doc(" Starts `claude auth login` in a new slot named after the label and answers its sign-in address.");
  table.add("claude_account_grants_restore_unrestricted", &claude_account_grants_restore_unrestricted,
            {"tenant_id", "account_id", "expected_revision"})
      .owner(8)
      .doc(" Lets the account serve every workspace again.");
  table.add("claude_account_grants_replace", &claude_account_grants_replace,
            {"tenant_id", "account_id", "workspace_ids", "expected_revision"})
      .owner(8)
      .doc(" Narrows the account to exactly these workspaces, each of which the sign-in must control.");
  table.add("claude_account_grants_list", &claude_account_grants_list, {"tenant_id"})
      .owner(8)
      .doc(" The account-by-workspace matrix, with the revision a change must present.");
  table.add("claude_accounts_list", &claude_accounts_list, {"tenant_id"})
      .owner(8)
      .doc(" The linked accounts in rotation order with a status each, without starting the program.");
}

}  // namespace velmoria::commands
