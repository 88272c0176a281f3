// The account changes that hold the account-change reservation: remove, reorder, and the
// acknowledgement of an identity drift notice.
#include <fmt/format.h>

#include "commands/claude_accounts/claude_account_program.h"
#include "commands/claude_accounts/claude_account_worker.h"
#include "commands/claude_accounts/claude_accounts.h"

namespace velmoria::commands::claude_accounts {

namespace fs = std::filesystem;
using accounts::CLAUDE;

namespace {

constexpr std::string_view kUpdateContext = "could not update the account registry";

std::vector<ClaudeAccountView> current_rows(const Context& context, const accounts::CliAccountRegistry& registry) {
  return views_of(context, registry, accounts::HealthStore::load_for(CLAUDE, context));
}

}  // namespace

// Check, sign out, commit: the middle phase runs without the registry lock, so the commit reads the
// registry again and refuses when the account changed meanwhile instead of overwriting it.
Expected<std::vector<ClaudeAccountView>, IpcError> claude_accounts_remove_blocking(const AppHandle& app,
                                                                                  PendingLogins& logins,
                                                                                  std::string_view tenant_id,
                                                                                  const std::string& id) {
  const Context& context = app.context();
  TRY(authorize_with_owner(app, tenant_id));
  auto reservation = TRY(logins.reserve_mutation());
  if (id == "default") return std::unexpected(IpcError::shell("the default (~/.claude) login cannot be removed here"));

  bool found = false;
  std::optional<fs::path> slot;
  auto first = registry_pass(context, [&](accounts::CliAccountRegistry& registry, const accounts::LiveIdentitySnapshot&) {
    if (const auto* account = registry.get(id)) found = true, slot = account->config_dir;
    return false;
  });
  if (!first) return std::unexpected(registry_io_error("could not read the account registry", first.error()));
  if (!found) return std::unexpected(IpcError::shell(fmt::format("no account with id '{}'", id)));

  audit_reconciled_drifts(first->drifts);
  if (auto signed_out = ensure_slot_signed_out(context, slot); !signed_out)
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, fmt::format(
        "Claude Code could not verify this account as signed out. The account was kept in Connect so you can retry "
        "Remove: {}",
        signed_out.error().display())));

  bool unchanged = false;
  auto second = registry_pass(context, [&](accounts::CliAccountRegistry& registry, const accounts::LiveIdentitySnapshot&) {
    const auto* account = registry.get(id);
    unchanged = account && account->config_dir == slot;
    return unchanged && registry.remove(id);
  });
  if (!second) return std::unexpected(registry_io_error(kUpdateContext, second.error()));
  if (!unchanged)
    return std::unexpected(
        IpcError::shell(fmt::format("account '{}' changed while its sign-out was being verified; refresh Connect", id)));
  audit_reconciled_drifts(second->drifts);
  audit_account_change(context, "remove", id, std::nullopt, slot);

  auto cleared = change_claude_health(context, [&](accounts::HealthStore& store) { return store.clear(id); });
  if (!cleared)
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, fmt::format(
        "The account was removed, but Velmoria could not clear its old routing health: {}. Refresh Connect before "
        "re-adding the same label.",
        cleared.error().display())));
  return current_rows(context, second->registry);
}

Async<Expected<std::vector<ClaudeAccountView>, IpcError>> claude_accounts_remove(AppHandle& app, State<PendingLogins> logins,
                                                                                std::string tenant_id, std::string id) {
  return on_account_worker<std::vector<ClaudeAccountView>>(
      [&app, logins, tenant_id, id] { return claude_accounts_remove_blocking(app, *logins, tenant_id, id); });
}

Expected<std::vector<ClaudeAccountView>, IpcError> claude_accounts_reorder_blocking(
    const AppHandle& app, PendingLogins& logins, std::string_view tenant_id, const std::vector<std::string>& ordered_ids) {
  const Context& context = app.context();
  TRY(authorize_with_owner(app, tenant_id));
  auto reservation = TRY(logins.reserve_mutation());
  std::optional<std::string> refused;
  auto pass = registry_pass(context, [&](accounts::CliAccountRegistry& registry, const accounts::LiveIdentitySnapshot&) {
    auto reordered = registry.reorder(ordered_ids);
    if (!reordered) refused = reordered.error();
    return reordered.has_value();
  });
  if (!pass) return std::unexpected(registry_io_error(kUpdateContext, pass.error()));
  if (refused) return std::unexpected(IpcError::shell(*refused));
  audit_reconciled_drifts(pass->drifts);
  std::string joined;
  for (const auto& one : ordered_ids) joined += (joined.empty() ? "" : ",") + one;
  audit_account_change(context, "reorder", joined, std::nullopt, std::nullopt);
  return current_rows(context, pass->registry);
}

Async<Expected<std::vector<ClaudeAccountView>, IpcError>> claude_accounts_reorder(AppHandle& app,
                                                                                 State<PendingLogins> logins,
                                                                                 std::string tenant_id,
                                                                                 std::vector<std::string> ordered_ids) {
  return on_account_worker<std::vector<ClaudeAccountView>>([&app, logins, tenant_id, ordered_ids] {
    return claude_accounts_reorder_blocking(app, *logins, tenant_id, ordered_ids);
  });
}

Expected<std::monostate, IpcError> claude_accounts_acknowledge_drift_blocking(const AppHandle& app, PendingLogins& logins,
                                                                             std::string_view tenant_id,
                                                                             const std::string& id) {
  const Context& context = app.context();
  TRY(authorize_with_owner(app, tenant_id));
  auto reservation = TRY(logins.reserve_mutation());
  auto pass = registry_pass(context, [&](accounts::CliAccountRegistry& registry, const accounts::LiveIdentitySnapshot&) {
    const auto before = registry.pending_identity_drifts.size();
    registry.acknowledge_identity_drift(id);
    return registry.pending_identity_drifts.size() < before;
  });
  if (!pass) return std::unexpected(registry_io_error(kUpdateContext, pass.error()));
  audit_reconciled_drifts(pass->drifts);
  return std::monostate{};
}

Async<Expected<std::monostate, IpcError>> claude_accounts_acknowledge_drift(AppHandle& app, State<PendingLogins> logins,
                                                                           std::string tenant_id, std::string id) {
  return on_account_worker<std::monostate>(
      [&app, logins, tenant_id, id] { return claude_accounts_acknowledge_drift_blocking(app, *logins, tenant_id, id); });
}

}  // namespace velmoria::commands::claude_accounts
