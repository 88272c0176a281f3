/*
 * The shared checks and registry steps behind the Claude account commands. A command first proves
 * control of a workspace, then that the signed-in user owns the machine's registry, and then loads
 * or edits it; registry_pass does the edit under a file lock and writes audit entries after
 * releasing it. The view functions combine the registry with recorded health and a look at the
 * login files, and the audit functions report what changed.
 */
#include "commands/claude_accounts/claude_account_guards.h"

#include <fmt/format.h>

#include "audit/audit_store.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::commands::claude_accounts {

namespace fs = std::filesystem;
using accounts::CLAUDE;

// Without an expectation this proves control afresh. With one, the workspace must match and the
// earlier principal is handed to the check. The result has the same type as expected, so it can be
// passed back in at a later step.
Expected<PendingLoginAuthorization, IpcError> authorize_account_control(
    const AppHandle& app, std::string_view tenant_id, const std::optional<PendingLoginAuthorization>& expected) {
  std::string workspace(text::trim_unicode_whitespace(tenant_id));
  // The trimmed name is compared, so " w1 " matches an earlier "w1". A different workspace is
  // refused before any authorization is tried.
  if (expected && expected->workspace != workspace) return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kSignInAgain)));
  router_invoke::MachinePrincipalFingerprint fingerprint;
  if (expected) fingerprint = expected->principal;
  auto principal = router_invoke::authorize_machine_subscription_control(app, workspace, fingerprint);
  if (!principal) return std::unexpected(IpcError::shell(principal.error()));
  return PendingLoginAuthorization{std::move(*principal), std::move(workspace)};
}

// Two refusals are kept apart: a user id that gives no owner asks for a new sign-in, while an
// owner the registry does not accept gets the registry denial. On success the caller receives the
// owner to bind with.
Expected<accounts::MachinePrincipalOwner, IpcError> require_machine_owner_at(const fs::path& path,
                                                                            std::string_view user_id) {
  auto owner = accounts::MachinePrincipalOwner::for_workos_user(user_id);
  if (!owner) return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kSignInAgain)));
  auto bound = accounts::resolve_owner_at(path, *owner, CLAUDE.registry_noun);
  if (!bound) return std::unexpected(IpcError::shell(router_invoke::machine_subscription_registry_denial(bound.error())));
  return std::move(*owner);
}

Expected<accounts::MachinePrincipalOwner, IpcError> require_machine_owner(const Context& context,
                                                                         const PendingLoginAuthorization& control) {
  auto path = CLAUDE.registry_path(context);
  if (!path) {
    // Without a configuration folder there is no registry to bind; the denial names the cause in
    // the log only.
    log_line("claude_accounts: account registry path unavailable: {}", path.error().display());
    return std::unexpected(IpcError::shell(router_invoke::machine_subscription_registry_denial(
        accounts::BindOwnerError{accounts::BindOwnerError::Kind::io, path.error()})));
  }
  return require_machine_owner_at(*path, router_invoke::principal_user(control.principal));
}

// The owner is checked and dropped; callers that need it for binding use require_machine_owner_at
// instead.
Expected<PendingLoginAuthorization, IpcError> authorize_with_owner(const AppHandle& app, std::string_view tenant_id) {
  auto control = TRY(authorize_account_control(app, tenant_id, std::nullopt));
  TRY(require_machine_owner(app.context(), control));
  return control;
}

Expected<accounts::ReconciledRegistry, IpcError> load_registry_reconciled(const Context& context) {
  auto loaded = accounts::load_default(CLAUDE, context);
  if (!loaded) return std::unexpected(registry_io_error("could not load the account registry", loaded.error()));
  audit_reconciled_drifts(loaded->drifts);
  return std::move(*loaded);
}

// Loads, reconciles, edits and saves the registry as one step. The lock is held from before the
// load until after the save, so another pass that takes the lock cannot slip a save in between and
// have it overwritten.
accounts::AccountResult<RegistryPass> registry_pass(const Context& context, const RegistryEdit& edit) {
  fs::path path = TRY(CLAUDE.registry_path(context));
  RegistryPass pass;
  {
    auto lock = TRY(accounts::RegistryLock::acquire(path));
    auto loaded = accounts::CliAccountRegistry::load(path, CLAUDE.registry_noun);
    if (!loaded) {
      // Only unreadable content is logged here. Returning without a save is what leaves the file
      // as it was.
      if (loaded.error().kind == accounts::AccountError::Kind::invalid_data)
        log_line("claude_accounts: account registry {} is unreadable and was left in place: {}", path.string(),
                 loaded.error().message);
      return std::unexpected(loaded.error());
    }
    pass.registry = std::move(*loaded);
    auto snapshot = CLAUDE.live_identity_snapshot(context, pass.registry);
    // Reconciling changes pass.registry in place and returns what differed, so a non-empty list
    // means the file is out of date.
    pass.drifts = pass.registry.reconcile_identities(snapshot);
    pass.issues = accounts::snapshot_issues(snapshot);
    bool save = !pass.drifts.empty();
    // The edit works on a copy so a refusal cannot leave half an edit in what gets saved.
    accounts::CliAccountRegistry edited = pass.registry;
    // An edit that returns false drops its copy but not the drifts. With one drift and a refused
    // edit, the registry is still saved with the reconciled identity and without the edit.
    if (edit && edit(edited, snapshot)) {
      pass.registry = std::move(edited);
      save = true;
    }
    // A failed save returns here, so drifts that never reached the file are not audited below.
    if (save) TRY_VOID(pass.registry.save(path, CLAUDE.registry_noun));
  }
  accounts::audit_identity_drifts(CLAUDE, context, pass.drifts);
  return pass;
}

accounts::AccountResult<bool> change_claude_health(const Context& context,
                                                   const std::function<bool(accounts::HealthStore&)>& change) {
  fs::path path = TRY(CLAUDE.health_path(context));
  return accounts::change_health(path, change, accounts::HealthLock::kDefaultWait, context);
}

// Stands for the program's own login when no account was linked. It has no config_dir, and its
// email is filled in only when the live identity is known.
accounts::CliAccount ambient_account(const Context& context) {
  accounts::CliAccount account{"default", std::string(CLAUDE.default_label), std::nullopt, std::nullopt, std::nullopt};
  auto live = CLAUDE.resolve_live_identity(context, std::nullopt);
  if (live.state == accounts::LiveIdentity::State::known) account.email = live.email;
  return account;
}

// Recorded health outranks the login files: an account marked as needing a new login shows
// "session_expired" even if its files look linked. The first account in the registry gets the
// position flag.
ClaudeAccountView view_of(const Context& context, const accounts::CliAccount& account, std::size_t position,
                          const accounts::HealthStore& health) {
  ClaudeAccountView view{account.id, account.label, account.email, !account.config_dir.has_value(), position == 0,
                         {}, std::nullopt};
  if (auto recorded = health.get(account.id)) {
    // Any recorded state other than needs_reauth shows as "quota_limited", so a new health state
    // needs its own case here.
    view.status = *recorded == accounts::AccountHealth::needs_reauth ? "session_expired" : "quota_limited";
  } else {
    auto live = CLAUDE.cheap_liveness(context, account.config_dir);
    // The files are not the only place a login lives: a program that last answered signed in (a
    // run it served, a check) is signed in, as the runs take it, until something marks it.
    if (!live) view.status = "unavailable";
    else if (*live == accounts::ProviderDescriptor::Liveness::linked || health.answered_signed_in(account.id))
      view.status = "linked";
    else view.status = "needs_login";
  }
  return view;
}

// Rows keep the registry's order, which view_of relies on for position 0. Unlike grant_views, an
// empty registry gives no rows.
std::vector<ClaudeAccountView> views_of(const Context& context, const accounts::CliAccountRegistry& registry,
                                        const accounts::HealthStore& health) {
  std::vector<ClaudeAccountView> rows;
  rows.reserve(registry.accounts.size());
  for (std::size_t i = 0; i < registry.accounts.size(); ++i)
    rows.push_back(view_of(context, registry.accounts[i], i, health));
  return rows;
}

void audit_reconciled_drifts(const std::vector<accounts::IdentityDrift>& drifts) {
  for (const auto& drift : drifts) log_line("claude_accounts: {}", drift.notice());
}

// Called after the change was made. An absent email or slot is written as null, so the keys stay
// the same in each row.
void audit_account_change(const Context& context, std::string_view action, std::string_view id,
                          const std::optional<std::string>& email, const std::optional<fs::path>& slot) {
  Json payload = Json::object();
  payload["action"] = std::string(action);
  payload["id"] = std::string(id);
  payload["email"] = email ? Json(*email) : Json(nullptr);
  // A path may hold bytes that are not valid UTF-8, which JSON text cannot carry, so they are
  // repaired first.
  payload["config_dir"] = slot ? Json(text::repair_utf8(slot->native())) : Json(nullptr);
  // The change is already made; a row that could not be written does not undo it.
  (void)audit::log_action(context, CLAUDE.audit_action, fmt::format("claude_accounts:{}", action), payload, false);
}

// Says only that no answer came, not whether the registry was changed before the worker stopped.
IpcError account_worker_dropped() {
  return IpcError::shell(
      "the account operation could not finish on the background worker: the worker stopped before answering");
}

}  // namespace velmoria::commands::claude_accounts
