// Which workspaces each linked Claude account may serve: the account-by-workspace matrix and its
// two changes. Every change presents the grant revision it was read at, so a stale matrix cannot
// overwrite a newer one.
#include <fmt/format.h>

#include "commands/claude_accounts/claude_account_worker.h"
#include "commands/claude_accounts/claude_accounts.h"

namespace velmoria::commands::claude_accounts {

namespace fs = std::filesystem;
using accounts::CLAUDE;

// Builds one row per linked account from a registry that already carries grants. It changes
// nothing, so callers bind legacy grants first; otherwise the two checks below refuse.
Expected<std::vector<ClaudeAccountGrantView>, IpcError> grant_views(const Context& context,
                                                                   const accounts::CliAccountRegistry& registry) {
  // Schema version and revision are optional in the registry and are dereferenced for each row
  // below, so both must be proven present before the loop.
  if (!registry.grant_schema_version) return std::unexpected(IpcError::shell("Claude account grants are not initialized"));
  if (!registry.grant_revision) return std::unexpected(IpcError::shell("Claude account grant revision is not initialized"));
  std::vector<accounts::CliAccount> accounts = registry.accounts;
  // With no linked account the matrix still gets one row, for the ambient account with the id
  // "default".
  if (accounts.empty()) accounts.push_back(ambient_account(context));
  std::vector<ClaudeAccountGrantView> rows;
  for (const auto& account : accounts) {
    // Two layers come back: the outer one is a failed lookup, the inner one is absent when the
    // account has no restriction.
    auto grant = registry.grants_of(account.id, CLAUDE.registry_noun);
    if (!grant) return std::unexpected(IpcError::shell(grant.error().display()));
    // The row carries the revision it was read at, which a caller hands back as expected_revision
    // when changing it.
    ClaudeAccountGrantView row{account.id, account.label, account.email, {}, !grant->has_value(),
                               *registry.grant_schema_version, *registry.grant_revision};
    // An absent grant leaves the list empty with the unrestricted flag set. A grant that is
    // present but empty also gives an empty list, but with the flag off, so readers must look at
    // the flag before the list.
    if (*grant) row.granted_workspaces = **grant;
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// Wraps a failed path lookup in the caller's wording, so that reading and updating report it
// differently.
Expected<fs::path, IpcError> registry_path_for(const Context& context, std::string_view failure_context) {
  auto path = CLAUDE.registry_path(context);
  if (!path) return std::unexpected(registry_io_error(failure_context, path.error()));
  return std::move(*path);
}

// Authorised and owner-checked: bind legacy grants, then `change` (none: only the binding), under
// the registry lock; the grant rows of what was saved.
Expected<std::vector<ClaudeAccountGrantView>, IpcError> grants_transaction(
    const Context& context, const PendingLoginAuthorization& control, std::string_view failure_context,
    const std::function<accounts::AccountResult<void>(accounts::CliAccountRegistry&)>& change) {
  fs::path path = TRY(registry_path_for(context, failure_context));
  // This refuses a foreign owner before the registry pass takes its lock. The binding inside the
  // pass presents the owner again, since the file may change in between.
  auto owner = TRY(require_machine_owner_at(path, router_invoke::principal_user(control.principal)));
  // The edit can answer just true or false, so the reason for a refusal is carried out through
  // these two variables. At most one gets set, because a refused binding returns before the change
  // runs.
  std::optional<accounts::BindOwnerError> bind_refused;
  std::optional<accounts::AccountError> change_refused;
  auto pass = registry_pass(context, [&](accounts::CliAccountRegistry& registry, const accounts::LiveIdentitySnapshot&) {
    // Binding comes before the change because the change works on grants and their revision, which
    // a legacy registry may not have yet.
    auto bound = accounts::bind_legacy_grants(registry, owner, CLAUDE.registry_noun);
    if (!bound) {
      bind_refused = bound.error();
      return false;
    }
    // A plain listing passes on what the binding reported, so the edited copy is kept only if that
    // is true. With a change, success always asks for a save.
    if (!change) return *bound;
    if (auto changed = change(registry); !changed) {
      change_refused = changed.error();
      return false;
    }
    return true;
  });
  if (!pass) return std::unexpected(registry_io_error(failure_context, pass.error()));
  // A refusal is not a failed pass: the edit returned false, so pass holds the registry without
  // the edit. Without these checks the caller would get rows as if the change had worked.
  if (change_refused) return std::unexpected(IpcError::shell(change_refused->display()));
  if (bind_refused) return std::unexpected(IpcError::shell(router_invoke::machine_subscription_registry_denial(*bind_refused)));
  return grant_views(context, pass->registry);
}

constexpr std::string_view kGrantsUpdate = "could not update Claude account grants";

}  // namespace

// The null change becomes an empty function, which grants_transaction tests for. Even this listing
// may write the file, when legacy grants get bound or identities have drifted.
Expected<std::vector<ClaudeAccountGrantView>, IpcError> claude_account_grants_list_blocking(const AppHandle& app,
                                                                                           std::string_view tenant_id) {
  auto control = TRY(authorize_account_control(app, tenant_id, std::nullopt));
  return grants_transaction(app.context(), control, "could not read Claude account grants", nullptr);
}

Async<Expected<std::vector<ClaudeAccountGrantView>, IpcError>> claude_account_grants_list(AppHandle& app,
                                                                                         std::string tenant_id) {
  // tenant_id is copied because the worker can outlive this call. app is held by reference, so it
  // must live until the worker is done.
  return on_account_worker<std::vector<ClaudeAccountGrantView>>(
      [&app, tenant_id] { return claude_account_grants_list_blocking(app, tenant_id); });
}

Expected<std::vector<ClaudeAccountGrantView>, IpcError> claude_account_grants_replace_blocking(
    const AppHandle& app, std::string_view tenant_id, const std::string& account_id,
    const std::vector<std::string>& workspace_ids, std::uint64_t expected_revision) {
  auto control = TRY(authorize_account_control(app, tenant_id, std::nullopt));
  // Every workspace granted must itself be one this sign-in may control.
  for (const auto& workspace : workspace_ids) {
    // Passing the principal from the first check ties each workspace to the same sign-in. The loop
    // runs before the registry is touched, so for two workspaces with the second refused nothing
    // is granted, not even the first. An empty list skips the loop.
    auto proven = router_invoke::authorize_machine_subscription_control(app, workspace, control.principal);
    if (!proven) return std::unexpected(IpcError::shell(proven.error()));
  }
  // Capturing by reference is fine here, because the transaction runs the change before it
  // returns.
  return grants_transaction(app.context(), control, kGrantsUpdate, [&](accounts::CliAccountRegistry& registry) {
    return registry.replace_account_grants(account_id, workspace_ids, expected_revision, CLAUDE.registry_noun);
  });
}

Async<Expected<std::vector<ClaudeAccountGrantView>, IpcError>> claude_account_grants_replace(
    AppHandle& app, std::string tenant_id, std::string account_id, std::vector<std::string> workspace_ids,
    std::uint64_t expected_revision) {
  return on_account_worker<std::vector<ClaudeAccountGrantView>>([&app, tenant_id, account_id, workspace_ids,
                                                                 expected_revision] {
    return claude_account_grants_replace_blocking(app, tenant_id, account_id, workspace_ids, expected_revision);
  });
}

// No workspace list is given, so control is proven for tenant_id alone. The revision is still
// presented, as in a replacement.
Expected<std::vector<ClaudeAccountGrantView>, IpcError> claude_account_grants_restore_unrestricted_blocking(
    const AppHandle& app, std::string_view tenant_id, const std::string& account_id, std::uint64_t expected_revision) {
  auto control = TRY(authorize_account_control(app, tenant_id, std::nullopt));
  return grants_transaction(app.context(), control, kGrantsUpdate, [&](accounts::CliAccountRegistry& registry) {
    return registry.restore_account_grants_unrestricted(account_id, expected_revision, CLAUDE.registry_noun);
  });
}

Async<Expected<std::vector<ClaudeAccountGrantView>, IpcError>> claude_account_grants_restore_unrestricted(
    AppHandle& app, std::string tenant_id, std::string account_id, std::uint64_t expected_revision) {
  return on_account_worker<std::vector<ClaudeAccountGrantView>>([&app, tenant_id, account_id, expected_revision] {
    return claude_account_grants_restore_unrestricted_blocking(app, tenant_id, account_id, expected_revision);
  });
}

}  // namespace velmoria::commands::claude_accounts
