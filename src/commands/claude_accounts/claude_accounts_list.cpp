// The accounts list (no program started: health store and slot files only) and the check of one
// account's sign-in: its files, then a live prompt when they show no login.
#include <fmt/format.h>

#include "commands/claude_accounts/claude_account_program.h"
#include "commands/claude_accounts/claude_account_worker.h"
#include "commands/claude_accounts/claude_accounts.h"
#include "core/log.h"

namespace velmoria::commands::claude_accounts {

namespace fs = std::filesystem;
using accounts::CLAUDE;

Expected<std::vector<ClaudeAccountView>, IpcError> claude_accounts_list_blocking(const AppHandle& app,
                                                                                std::string_view tenant_id) {
  const Context& context = app.context();
  TRY(authorize_with_owner(app, tenant_id));
  auto loaded = TRY(load_registry_reconciled(context));
  auto health = accounts::HealthStore::load_for(CLAUDE, context);
  if (loaded.registry.accounts.empty()) return std::vector<ClaudeAccountView>{view_of(context, ambient_account(context), 0, health)};
  auto rows = views_of(context, loaded.registry, health);
  for (auto& row : rows) {
    for (const auto& drift : loaded.drifts)
      if (drift.id == row.id) row.drift_notice = drift.notice();
    if (row.drift_notice) continue;
    for (const auto& issue : loaded.issues)
      if (issue.id == row.id)
        row.drift_notice = fmt::format("{} login could not be verified from its live Claude configuration", row.id);
  }
  return rows;
}

Async<Expected<std::vector<ClaudeAccountView>, IpcError>> claude_accounts_list(AppHandle& app, std::string tenant_id) {
  return on_account_worker<std::vector<ClaudeAccountView>>(
      [&app, tenant_id] { return claude_accounts_list_blocking(app, tenant_id); });
}

Expected<ClaudeAccountStatus, IpcError> claude_accounts_refresh_blocking(const AppHandle& app, std::string_view tenant_id,
                                                                        const std::string& id) {
  const Context& context = app.context();
  TRY(authorize_with_owner(app, tenant_id));
  auto loaded = TRY(load_registry_reconciled(context));
  std::optional<fs::path> slot;
  if (id != "default") {
    const auto* account = loaded.registry.get(id);
    if (!account) return std::unexpected(IpcError::shell(fmt::format("no account with id '{}'", id)));
    slot = account->config_dir;
  }
  // The slot's files first; only a slot that shows no login is asked live.
  auto liveness = CLAUDE.cheap_liveness(context, slot);
  if (!liveness)
    return std::unexpected(IpcError::shell(fmt::format(
        "the sign-in state of this account could not be verified ({}). No routing health was changed.",
        liveness.error())));
  std::string status(*liveness == accounts::ProviderDescriptor::Liveness::linked ? "logged_in"
                                                                                 : prompt_sign_in_verdict(context, slot));
  if (status != "unverified") {
    const bool signed_in = status == "logged_in";
    auto folded = change_claude_health(context, [&](accounts::HealthStore& store) {
      return accounts::reconcile_health_from_auth_status(store, id, signed_in);
    });
    if (!folded)
      return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, fmt::format(
          "Claude Code status was verified, but Velmoria could not update routing health: {}. Refresh the account to retry.",
          folded.error().display())));
  }
  return ClaudeAccountStatus{id, std::move(status)};
}

Async<Expected<ClaudeAccountStatus, IpcError>> claude_accounts_refresh(AppHandle& app, std::string tenant_id,
                                                                      std::string id) {
  return on_account_worker<ClaudeAccountStatus>(
      [&app, tenant_id, id] { return claude_accounts_refresh_blocking(app, tenant_id, id); });
}

}  // namespace velmoria::commands::claude_accounts
