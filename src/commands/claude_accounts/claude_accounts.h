// The Connect panel's Claude section: whether the `claude` program can be found, the linked
// accounts, their workspace grants and the sign-in flows. Every body runs on a blocking worker:
// finding the program walks the effective PATH (which may start the member's login shell), and
// the account bodies read files, take file locks and start the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "commands/claude_accounts/claude_account_logins.h"
#include "commands/claude_accounts/claude_account_views.h"
#include "commands/cli_accounts/cli_login_sessions.h"

#include "core/context.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

struct ClaudeCliStatus {
  bool installed = false;
  std::string install_url;

  VELMORIA_RECORD(ClaudeCliStatus,
                  " Lightweight status returned by `claude_cli_status` — tells the frontend\n"
                  " whether the CLI is present WITHOUT spawning it. Used by both the Claude Max\n"
                  " accounts panel and the onboarding router to gate the \"Link account\" flow.")
  static constexpr auto fields() {
    return std::tuple{
        field("installed", &ClaudeCliStatus::installed, " `true` when a `claude` binary is found on the effective PATH."),
        field("install_url", &ClaudeCliStatus::install_url,
              " The official install page. Always present — shown as a link or\n"
              " copy-able URL regardless of `installed`, so users who just installed can\n"
              " verify they came from the right source."),
    };
  }
  bool operator==(const ClaudeCliStatus&) const = default;
};

// Presence only: no program is started.
ClaudeCliStatus claude_cli_status_blocking(const Context& context);

Async<Expected<ClaudeCliStatus, IpcError>> claude_cli_status();
Async<Expected<ClaudeCliStatus, IpcError>> refresh_cli_status();

// The account commands, with the helpers they share (claude_account_*.h).
namespace claude_accounts {

Async<Expected<std::vector<ClaudeAccountView>, IpcError>> claude_accounts_list(AppHandle& app, std::string tenant_id);
Async<Expected<ClaudeAccountStatus, IpcError>> claude_accounts_refresh(AppHandle& app, std::string tenant_id,
                                                                      std::string id);
Async<Expected<std::vector<ClaudeAccountView>, IpcError>> claude_accounts_remove(AppHandle& app, State<claude_accounts::PendingLogins> logins,
                                                                                std::string tenant_id, std::string id);
Async<Expected<std::vector<ClaudeAccountView>, IpcError>> claude_accounts_reorder(AppHandle& app,
                                                                                 State<claude_accounts::PendingLogins> logins,
                                                                                 std::string tenant_id,
                                                                                 std::vector<std::string> ordered_ids);
Async<Expected<std::monostate, IpcError>> claude_accounts_acknowledge_drift(AppHandle& app, State<claude_accounts::PendingLogins> logins,
                                                                           std::string tenant_id, std::string id);

Async<Expected<std::vector<ClaudeAccountGrantView>, IpcError>> claude_account_grants_list(AppHandle& app,
                                                                                         std::string tenant_id);
Async<Expected<std::vector<ClaudeAccountGrantView>, IpcError>> claude_account_grants_replace(
    AppHandle& app, std::string tenant_id, std::string account_id, std::vector<std::string> workspace_ids,
    std::uint64_t expected_revision);
Async<Expected<std::vector<ClaudeAccountGrantView>, IpcError>> claude_account_grants_restore_unrestricted(
    AppHandle& app, std::string tenant_id, std::string account_id, std::uint64_t expected_revision);
// The grant rows of a bound registry (one "default" row while it has no account).
Expected<std::vector<ClaudeAccountGrantView>, IpcError> grant_views(const Context& context,
                                                                   const accounts::CliAccountRegistry& registry);

Async<Expected<LoginBeginResponse, IpcError>> claude_accounts_login_begin(AppHandle& app, State<claude_accounts::PendingLogins> logins,
                                                                         std::string tenant_id, std::string label);
Async<Expected<LoginBeginResponse, IpcError>> claude_accounts_reauth_begin(AppHandle& app, State<claude_accounts::PendingLogins> logins,
                                                                          std::string tenant_id, std::string id);
Async<Expected<std::optional<PendingLoginView>, IpcError>> claude_accounts_pending_login(AppHandle& app,
                                                                                        State<claude_accounts::PendingLogins> logins,
                                                                                        std::string tenant_id);
Async<Expected<LoginFlowResponse, IpcError>> claude_accounts_login_poll(AppHandle& app, State<claude_accounts::PendingLogins> logins,
                                                                       std::string tenant_id, std::string login_id);
Async<Expected<LoginFlowResponse, IpcError>> claude_accounts_login_complete(AppHandle& app, State<claude_accounts::PendingLogins> logins,
                                                                           std::string tenant_id, std::string login_id,
                                                                           std::string code);
Async<Expected<std::monostate, IpcError>> claude_accounts_login_cancel(AppHandle& app, State<claude_accounts::PendingLogins> logins,
                                                                      std::string tenant_id, std::string login_id);

}  // namespace claude_accounts

void declare_claude_account_commands(CommandTable& table);

}  // namespace velmoria::commands
