// Listing and managing the linked Codex accounts, their workspace grants, and whether the program is
// installed. Every change runs on the Codex registry under its lock (load, reconcile, change, save);
// a refused change is never stored, identity drifts found on the way always are.
#include "commands/codex/codex_accounts.h"

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "router/detect.h"

namespace velmoria::commands {

namespace ri = router_invoke;
using accounts::CODEX;

namespace {

// The host of the Codex install page (a build setting); the page's path is fixed.
constexpr std::string_view kCodexInstallHost = VELMORIA_CODEX_INSTALL_HOST;
// The id reserved for the sign-in the Codex program keeps for itself, outside the linked slots.
// Refresh accepts it without a registry lookup, an empty registry is shown as one row under it,
// and removing the last linked account moves that account's grant to it.
constexpr std::string_view kAmbientId = kCodexAmbientId;

IpcError shell(std::string text) { return IpcError::shell(std::move(text)); }

// Shared by refresh, relabel and remove, so an unknown id reads the same wherever it is refused:
// for id `work` the sentence is "no account with id 'work'".
std::string no_account(std::string_view id) { return fmt::format("no account with id '{}'", id); }

// A change of the registry: answers whether it changed anything, or the refusal's sentence.
using Change = std::function<Expected<bool, std::string>(accounts::CliAccountRegistry&, const accounts::LiveIdentitySnapshot&)>;

// Runs `change` in the registry's locked cycle and answers the registry as it now stands. A refusal
// comes back as its own sentence; lock, load and save failures with `io_description` before them.
Expected<accounts::CliAccountRegistry, IpcError> change_registry(const Context& context, std::string_view io_description,
                                                                 const Change& change) {
  // Set only when `change` refuses. It is kept outside the transaction so that, once the cycle has
  // ended, a refusal can be told apart from a lock, load or save failure, which arrives through
  // the same error type.
  std::optional<std::string> refusal;
  // Filled only after `change` succeeds, so a refused or failed cycle leaves it empty.
  std::optional<accounts::CliAccountRegistry> after;
  // The body captures the locals by reference, which holds because the transaction runs it before
  // this function returns. `registry` belongs to the transaction, so whatever the caller needs
  // later has to be copied out here.
  accounts::TransactionBody body = [&](accounts::CliAccountRegistry& registry, const accounts::LiveIdentitySnapshot& live)
      -> Expected<accounts::TransactionOutcome, accounts::AccountError> {
    // `changed` has three outcomes: an error refuses, false means the request was valid but
    // altered nothing, and true means the registry was altered. The two values are both successes
    // for the caller.
    auto changed = change(registry, live);
    if (!changed) {
      refusal = changed.error();
      // The same sentence goes into the error and into `refusal`; the comparison after the
      // transaction depends on the two being identical.
      return std::unexpected(accounts::AccountError{accounts::AccountError::Kind::invalid_input, changed.error()});
    }
    // Copied while still inside the locked cycle, so the rows built later show the state this
    // change produced and not what another writer stored afterwards.
    after = registry;
    return accounts::TransactionOutcome{*changed};
  };
  auto done = accounts::transact_registry(CODEX, context, body);
  if (!done) {
    // Having a refusal is not enough, because the cycle may also fail after one, for instance
    // while storing drifts. If the message is still "no account with id 'x'", that sentence is
    // returned bare; a different message means an I/O failure and gets `io_description`.
    if (refusal && done.error().message == *refusal) return std::unexpected(shell(*refusal));
    return std::unexpected(registry_io_error(io_description, done.error()));
  }
  // Reached only when the transaction succeeded, which takes a body that returned an outcome and
  // therefore set `after`. A new success path in the body must set it too, or this dereference is
  // undefined.
  return std::move(*after);
}

// Builds the row for the program's own sign-in from its live identity each time it is called.
// Nothing is written to the registry, so the row disappears as soon as a linked account exists.
accounts::CliAccount ambient_account(const Context& context) {
  // No folder is passed, which selects the ambient login instead of a slot.
  auto live = CODEX.resolve_live_identity(context, std::nullopt);
  std::optional<std::string> email;
  // Any state other than known leaves the email empty rather than failing, so the row can still be
  // shown while the identity is missing or unreadable.
  if (live.state == accounts::LiveIdentity::State::known) email = live.email;
  return accounts::CliAccount{std::string(kAmbientId), std::string(CODEX.default_label), std::nullopt, email, std::nullopt};
}

// ---- management -----------------------------------------------------------------------------------

Expected<std::vector<CliAccountView>, IpcError> list_accounts(AppHandle& app, const std::string& tenant_id) {
  const Context& context = app.context();
  // The caller's control over accounts is checked before the registry is touched, here and in the
  // other management functions, so a refused caller causes neither a read nor a change.
  if (auto control = check_account_control(app, tenant_id); !control) return std::unexpected(std::move(control).error());
  // Loading also reconciles the stored identities with the live ones, which yields the pending
  // drifts and the read issues used for the notices below.
  auto loaded = load_registry_reconciled(context);
  if (!loaded) return std::unexpected(std::move(loaded).error());
  // Read once and shared by the rows, so one answer does not mix two states of the health store.
  const HealthMap health = codex_health(context);
  const auto& registry = loaded->registry;
  // An empty registry still answers one row at position 0, so the ambient login stays visible. The
  // notice loop is skipped for it.
  if (registry.accounts.empty()) return std::vector<CliAccountView>{view_of(context, CODEX, ambient_account(context), 0, health)};
  auto rows = views_of(context, CODEX, registry.accounts, health);
  for (auto& row : rows) {
    // Drifts and issues are matched to rows by id, not by position. A recorded drift is looked up
    // first because it is a confirmed change of identity, while an issue only says that the
    // identity could not be read.
    auto drift = std::find_if(registry.pending_identity_drifts.begin(), registry.pending_identity_drifts.end(),
                              [&](const accounts::IdentityDrift& d) { return d.id == row.id; });
    if (drift != registry.pending_identity_drifts.end()) {
      row.drift_notice = drift->notice();
      // Skips the issue lookup, so a row with both a drift and a read issue keeps the drift notice
      // instead of having it overwritten.
      continue;
    }
    auto issue = std::find_if(loaded->issues.begin(), loaded->issues.end(),
                              [&](const accounts::IdentityReadIssue& i) { return i.id == row.id; });
    if (issue != loaded->issues.end())
      row.drift_notice = fmt::format("{} login could not be verified from its live Codex configuration", row.id);
  }
  return rows;
}

// Works out the folder to probe, reads the sign-in state from it, records that state as routing
// health and only then answers. If either the probe or the recording fails the caller gets an
// error, never a status that routing does not share.
Expected<CliAccountStatus, IpcError> refresh_account(AppHandle& app, const std::string& tenant_id, const std::string& id) {
  const Context& context = app.context();
  if (auto control = check_account_control(app, tenant_id); !control) return std::unexpected(std::move(control).error());
  auto loaded = load_registry_reconciled(context);
  if (!loaded) return std::unexpected(std::move(loaded).error());
  // Stays empty for the ambient id, which makes the probe look at the program's own login. For a
  // linked account it becomes the slot's folder.
  std::optional<std::filesystem::path> folder;
  if (id != kAmbientId) {
    const auto* account = loaded->registry.get(id);
    // An unknown id stops here, before the probe and the health change, so no health entry is
    // written for an account that does not exist.
    if (!account) return std::unexpected(shell(no_account(id)));
    folder = account->config_dir;
  }
  auto liveness = CODEX.cheap_liveness(context, folder);
  // A failed probe is not the same as being signed out. Returning now leaves the recorded health
  // as it was, so a temporary read error does not mark a working account as expired.
  if (!liveness)
    return std::unexpected(shell(fmt::format(
        "the sign-in state of this account could not be verified ({}). No routing health was changed.", liveness.error())));
  // Only `linked` counts as signed in; any other liveness value is reported as `session_expired`.
  const bool signed_in = *liveness == accounts::ProviderDescriptor::Liveness::linked;
  auto path = CODEX.health_path(context);
  // A missing health path is turned into the same result type as a failed store change, so both
  // end in the one error branch below. The store is changed under its own lock, separate from the
  // registry's.
  auto recorded = path ? accounts::change_health(
                             *path,
                             [&](accounts::HealthStore& store) {
                               // A verified sign-in is remembered as the Claude check's is.
                               return accounts::reconcile_health_from_auth_status(store, id, signed_in);
                             },
                             accounts::HealthLock::kDefaultWait, context)
                       : accounts::AccountResult<bool>(std::unexpected(path.error()));
  if (!recorded)
    return std::unexpected(shell(fmt::format(
        "Status was verified, but Velmoria could not update routing health: {}. Refresh the account to retry.",
        recorded.error().display())));
  return CliAccountStatus{id, signed_in ? "logged_in" : "session_expired"};
}

Expected<std::vector<CliAccountView>, IpcError> relabel_account(AppHandle& app, const std::string& tenant_id,
                                                                const std::string& id, const std::string& label) {
  const Context& context = app.context();
  if (auto control = check_account_control(app, tenant_id); !control) return std::unexpected(std::move(control).error());
  // Trimmed before both the emptiness test and the comparison with the stored label. "  Work  " is
  // stored as "Work", and a label of spaces alone is refused before the registry lock is taken.
  const std::string trimmed(text::trim_unicode_whitespace(label));
  if (trimmed.empty()) return std::unexpected(shell("a label cannot be empty"));
  auto registry = change_registry(context, "could not update the account registry",
                                  [&](accounts::CliAccountRegistry& r, const auto&) -> Expected<bool, std::string> {
                                    auto it = std::find_if(r.accounts.begin(), r.accounts.end(),
                                                           [&](const accounts::CliAccount& a) { return a.id == id; });
                                    if (it == r.accounts.end()) return std::unexpected(no_account(id));
                                    // Setting the label it already has is a success without a
                                    // change: relabelling "Work" to "Work " answers the usual
                                    // rows. The audit entry below is written in this case as well.
                                    if (it->label == trimmed) return false;
                                    it->label = trimmed;
                                    return true;
                                  });
  // The audit comes after this check, so a refused or unsaved change leaves no audit entry;
  // reorder and remove follow the same order.
  if (!registry) return std::unexpected(std::move(registry).error());
  audit_account_change(context, CODEX, "relabel", id, std::nullopt, std::nullopt);
  return views_of(context, CODEX, registry->accounts, codex_health(context));
}

Expected<std::vector<CliAccountView>, IpcError> reorder_accounts(AppHandle& app, const std::string& tenant_id,
                                                                 const std::vector<std::string>& ordered_ids) {
  const Context& context = app.context();
  if (auto control = check_account_control(app, tenant_id); !control) return std::unexpected(std::move(control).error());
  std::string joined;
  // Joins the ids with commas for the audit entry only, so `b` and `a` become "b,a". The registry
  // receives the original list.
  for (const auto& id : ordered_ids) joined += (joined.empty() ? "" : ",") + id;
  auto registry = change_registry(context, "could not update the account registry",
                                  [&](accounts::CliAccountRegistry& r, const auto&) -> Expected<bool, std::string> {
                                    // The registry itself judges whether the list fits its
                                    // accounts, and its sentence is passed on as the refusal. An
                                    // accepted order is reported as a change even if it equals the
                                    // current one.
                                    if (auto done = r.reorder(ordered_ids); !done) return std::unexpected(done.error());
                                    return true;
                                  });
  if (!registry) return std::unexpected(std::move(registry).error());
  audit_account_change(context, CODEX, "reorder", joined, std::nullopt, std::nullopt);
  return views_of(context, CODEX, registry->accounts, codex_health(context));
}

Expected<std::vector<CliAccountView>, IpcError> remove_account(AppHandle& app, const std::string& tenant_id,
                                                               const std::string& id) {
  const Context& context = app.context();
  if (auto control = check_account_control(app, tenant_id); !control) return std::unexpected(std::move(control).error());
  // Declared outside the change because the audit entry needs the folder after the account is gone
  // from the registry.
  std::optional<std::filesystem::path> removed_folder;
  auto registry = change_registry(
      context, "could not update the account registry",
      [&](accounts::CliAccountRegistry& r, const auto&) -> Expected<bool, std::string> {
        const auto* account = r.get(id);
        if (!account) return std::unexpected(no_account(id));
        // Copied now because `account` points into the registry and must not be used after
        // `r.remove`. An account without a folder skips the sign-out below.
        removed_folder = account->config_dir;
        // A removed account must not stay signed in where nothing lists it. The ambient login is
        // the member's own and is never signed out from here.
        if (removed_folder)
          if (auto out = ensure_slot_signed_out(context, CODEX, *removed_folder); !out)
            return std::unexpected(out.error().without_kind_prefix());
        // The grant is copied before the removal, so handing it over does not depend on what
        // `r.remove` does with the grants. It stays empty when the account has no entry.
        std::optional<accounts::Grant> grant;
        if (auto it = r.account_grants.find(id); it != r.account_grants.end()) grant = it->second;
        r.remove(id);
        // When the last account goes, its grant passes to the ambient id. With only `work`,
        // limited to workspace `w1`, removal leaves `default` limited to `w1`; without this the
        // ambient login would appear with no entry, which the grant rows show as unrestricted.
        // While other accounts remain, nothing is handed over.
        if (r.accounts.empty() && grant) r.account_grants[std::string(kAmbientId)] = std::move(*grant);
        return true;
      });
  if (!registry) return std::unexpected(std::move(registry).error());
  // Recorded as soon as the removal is stored and before the health cleanup, so a cleanup failure
  // does not hide that the account was removed.
  audit_account_change(context, CODEX, "remove", id, std::nullopt, removed_folder);

  auto path = CODEX.health_path(context);
  // Health is kept by id in a separate store, so removing the account does not clear it. An entry
  // left behind would be applied to a later account that received the same id.
  auto cleaned = path ? accounts::change_health(*path, [&](accounts::HealthStore& store) { return store.clear(id); },
                                                accounts::HealthLock::kDefaultWait, context)
                      : accounts::AccountResult<bool>(std::unexpected(path.error()));
  // The removal is already stored and is not rolled back, which is why the message says so first.
  // Repeating the command would be refused, as the id no longer exists.
  if (!cleaned)
    return std::unexpected(shell(fmt::format(
        "The account was removed, but Velmoria could not clear its old routing health: {}. Refresh Connect before "
        "re-adding the same label.",
        cleaned.error().display())));
  // Health is read again after the cleanup, so the answer does not show the state from before the
  // removal.
  return views_of(context, CODEX, registry->accounts, codex_health(context));
}

Expected<std::monostate, IpcError> acknowledge_drift(AppHandle& app, const std::string& tenant_id, const std::string& id) {
  const Context& context = app.context();
  if (auto control = check_account_control(app, tenant_id); !control) return std::unexpected(std::move(control).error());
  auto registry = change_registry(context, "could not update the account registry",
                                  [&](accounts::CliAccountRegistry& r, const auto&) -> Expected<bool, std::string> {
                                    // Whether anything was dismissed is judged by the number of
                                    // pending drifts before and after. An id without a pending
                                    // drift leaves the count equal, so acknowledging twice, or
                                    // with an unknown id, succeeds without a change.
                                    const auto before = r.pending_identity_drifts.size();
                                    r.acknowledge_identity_drift(id);
                                    return r.pending_identity_drifts.size() != before;
                                  });
  if (!registry) return std::unexpected(std::move(registry).error());
  return std::monostate{};
}

// ---- grants ---------------------------------------------------------------------------------------

Expected<std::vector<CliAccountGrantView>, IpcError> grant_views(const Context& context,
                                                                 const accounts::CliAccountRegistry& registry) {
  // Both values are copied into every row below, so a registry lacking either one is an error
  // rather than a row with an invented zero. The grant cycle binds the legacy grants before it
  // calls this.
  if (!registry.grant_schema_version)
    return std::unexpected(shell(fmt::format("{} account grants are not initialized", CODEX.display_name)));
  if (!registry.grant_revision)
    return std::unexpected(shell(fmt::format("{} account grant revision is not initialized", CODEX.display_name)));
  // A copy, so that the ambient slot can be added for display without altering the registry passed
  // in.
  std::vector<accounts::CliAccount> slots = registry.accounts;
  if (slots.empty()) slots.push_back(ambient_account(context));
  std::vector<CliAccountGrantView> rows;
  for (const auto& slot : slots) {
    auto grant = registry.grants_of(slot.id, CODEX.registry_noun);
    // One unreadable grant fails the whole list, so the caller never gets a matrix with an account
    // silently left out.
    if (!grant) return std::unexpected(shell(grant.error().display()));
    // No grant and an empty grant differ. No value gives an empty list with the flag true, meaning
    // unrestricted; a stored empty list gives the same empty list with the flag false, meaning no
    // workspace at all.
    rows.push_back(CliAccountGrantView{slot.id, slot.label, slot.email, grant->value_or(std::vector<std::string>{}),
                                       !grant->has_value(), *registry.grant_schema_version, *registry.grant_revision});
  }
  return rows;
}

// The grant cycle: bind the owner's legacy grants, then `change` (none for the list).
Expected<std::vector<CliAccountGrantView>, IpcError> grant_cycle(
    const Context& context, const accounts::MachinePrincipalOwner& owner, std::string_view io_description,
    const std::function<accounts::AccountResult<void>(accounts::CliAccountRegistry&)>& change) {
  // Binding and `change` share one locked cycle, so no other writer can alter the grants or their
  // revision between the two.
  auto registry = change_registry(
      context, io_description, [&](accounts::CliAccountRegistry& r, const auto&) -> Expected<bool, std::string> {
        auto bound = accounts::bind_legacy_grants(r, owner, CODEX.registry_noun);
        if (!bound) {
          return std::unexpected(ri::machine_subscription_registry_denial(bound.error()));
        }
        // The list passes no change, so binding alone decides whether the registry counts as
        // altered: the first list after legacy grants may change it, later ones need not.
        if (!change) return *bound;
        // `change` may have altered the registry before it failed; returning the refusal keeps
        // that partial state from being stored.
        if (auto done = change(r); !done) return std::unexpected(done.error().display());
        return true;
      });
  if (!registry) return std::unexpected(std::move(registry).error());
  // The rows come from the copy taken inside the cycle, so the revision they carry belongs to
  // exactly these grants and can be sent back as `expected_revision`.
  return grant_views(context, *registry);
}

// The owner of the checked caller, bound in the Claude registry; `before_owner` runs in between.
Expected<accounts::MachinePrincipalOwner, IpcError> grant_owner(
    AppHandle& app, const std::string& tenant_id,
    const std::function<Expected<void, IpcError>(const AccountControl&)>& before_owner = nullptr) {
  // The steps run from checking to writing: authorise the caller, run the extra check, derive the
  // owner from the checked principal, then bind it. A failure in any step ends the call before the
  // Codex registry is opened.
  auto control = authorize_account_control(app, tenant_id);
  if (!control) return std::unexpected(std::move(control).error());
  // Runs before the owner is bound, so a request refused for one of its workspaces does not leave
  // a binding behind.
  if (before_owner)
    if (auto allowed = before_owner(*control); !allowed) return std::unexpected(std::move(allowed).error());
  auto owner = owner_for_principal(control->principal);
  if (!owner) return std::unexpected(std::move(owner).error());
  if (auto bound = require_machine_owner(app.context(), *owner); !bound) return std::unexpected(std::move(bound).error());
  return owner;
}

Expected<std::vector<CliAccountGrantView>, IpcError> grants_list(AppHandle& app, const std::string& tenant_id) {
  auto owner = grant_owner(app, tenant_id);
  if (!owner) return std::unexpected(std::move(owner).error());
  // The null change makes this a read, yet it still goes through the locked cycle because the
  // legacy grants must be bound before the rows can be built.
  return grant_cycle(app.context(), *owner, "could not read account grants", nullptr);
}

Expected<std::vector<CliAccountGrantView>, IpcError> grants_replace(AppHandle& app, const std::string& tenant_id,
                                                                    const std::string& account_id,
                                                                    const std::vector<std::string>& workspace_ids,
                                                                    std::uint64_t expected_revision) {
  // Every granted workspace must be one this sign-in is authorised in right now.
  auto owner = grant_owner(app, tenant_id, [&](const AccountControl& control) -> Expected<void, IpcError> {
    // Each workspace is checked for the same principal that passed the account check, and the
    // first refusal rejects the whole request, so no partial grant is stored. An empty list passes
    // without a check.
    for (const auto& workspace : workspace_ids)
      if (auto allowed = ri::authorize_machine_subscription_control(app, workspace, control.principal); !allowed)
        return std::unexpected(shell(std::move(allowed).error()));
    return {};
  });
  if (!owner) return std::unexpected(std::move(owner).error());
  // `expected_revision` goes into the change itself, so it is compared with the registry loaded
  // under the lock and not with an earlier read.
  return grant_cycle(app.context(), *owner, "could not update account grants", [&](accounts::CliAccountRegistry& r) {
    return r.replace_account_grants(account_id, workspace_ids, expected_revision, CODEX.registry_noun);
  });
}

Expected<std::vector<CliAccountGrantView>, IpcError> grants_restore(AppHandle& app, const std::string& tenant_id,
                                                                    const std::string& account_id,
                                                                    std::uint64_t expected_revision) {
  // No extra check is passed, since the request names no workspaces; the account check and the
  // owner binding still apply.
  auto owner = grant_owner(app, tenant_id);
  if (!owner) return std::unexpected(std::move(owner).error());
  return grant_cycle(app.context(), *owner, "could not update account grants", [&](accounts::CliAccountRegistry& r) {
    return r.restore_account_grants_unrestricted(account_id, expected_revision, CODEX.registry_noun);
  });
}

}  // namespace

// ---- the commands -----------------------------------------------------------------------------------

Async<Expected<std::vector<CliAccountView>, IpcError>> codex_accounts_list(std::string tenant_id, AppHandle& app) {
  // The strings are moved into the closure, which may run after this function has returned. `app`
  // is held only as a pointer, so the handle has to outlive the task; the other account commands
  // below capture in the same way.
  return run_account_blocking([tenant_id = std::move(tenant_id), app = &app] { return list_accounts(*app, tenant_id); });
}

Async<Expected<CliAccountStatus, IpcError>> codex_accounts_refresh(std::string tenant_id, std::string id, AppHandle& app) {
  return run_account_blocking([tenant_id = std::move(tenant_id), id = std::move(id), app = &app] {
    return refresh_account(*app, tenant_id, id);
  });
}

Async<Expected<std::vector<CliAccountView>, IpcError>> codex_accounts_relabel(std::string tenant_id, std::string id,
                                                                             std::string label, AppHandle& app) {
  return run_account_blocking([tenant_id = std::move(tenant_id), id = std::move(id), label = std::move(label), app = &app] {
    return relabel_account(*app, tenant_id, id, label);
  });
}

Async<Expected<std::vector<CliAccountView>, IpcError>> codex_accounts_reorder(std::string tenant_id,
                                                                             std::vector<std::string> ordered_ids,
                                                                             AppHandle& app) {
  return run_account_blocking([tenant_id = std::move(tenant_id), ordered_ids = std::move(ordered_ids), app = &app] {
    return reorder_accounts(*app, tenant_id, ordered_ids);
  });
}

Async<Expected<std::vector<CliAccountView>, IpcError>> codex_accounts_remove(std::string tenant_id, std::string id,
                                                                            AppHandle& app) {
  return run_account_blocking([tenant_id = std::move(tenant_id), id = std::move(id), app = &app] {
    return remove_account(*app, tenant_id, id);
  });
}

Async<Expected<std::monostate, IpcError>> codex_accounts_acknowledge_drift(std::string tenant_id, std::string id,
                                                                          AppHandle& app) {
  return run_account_blocking([tenant_id = std::move(tenant_id), id = std::move(id), app = &app] {
    return acknowledge_drift(*app, tenant_id, id);
  });
}

Async<Expected<std::vector<CliAccountGrantView>, IpcError>> codex_account_grants_list(std::string tenant_id,
                                                                                     AppHandle& app) {
  return run_account_blocking([tenant_id = std::move(tenant_id), app = &app] { return grants_list(*app, tenant_id); });
}

Async<Expected<std::vector<CliAccountGrantView>, IpcError>> codex_account_grants_replace(
    std::string tenant_id, std::string account_id, std::vector<std::string> workspace_ids,
    std::uint64_t expected_revision, AppHandle& app) {
  return run_account_blocking([tenant_id = std::move(tenant_id), account_id = std::move(account_id),
                               workspace_ids = std::move(workspace_ids), expected_revision, app = &app] {
    return grants_replace(*app, tenant_id, account_id, workspace_ids, expected_revision);
  });
}

Async<Expected<std::vector<CliAccountGrantView>, IpcError>> codex_account_grants_restore_unrestricted(
    std::string tenant_id, std::string account_id, std::uint64_t expected_revision, AppHandle& app) {
  return run_account_blocking([tenant_id = std::move(tenant_id), account_id = std::move(account_id), expected_revision,
                               app = &app] { return grants_restore(*app, tenant_id, account_id, expected_revision); });
}

// Finds out whether the program is present, without any tenant or account check, and does not
// touch the registry.
CliProviderStatus codex_cli_status_blocking(const Context& context) {
  router::DefaultProbeEnv env(context);
  const std::vector<router::CliKind> kinds(router::kCliKinds.begin(), router::kCliKinds.end());
  const auto present = router::detect_present_with(kinds, env);
  // The probe covers the known kinds and answers those it found; only Codex matters here, and the
  // presence of other programs has no effect.
  const bool codex = std::any_of(present.begin(), present.end(),
                                 [](const router::CliPresence& p) { return p.kind == router::CliKind::Codex; });
  // The install address is filled in whether or not the program was found. The host setting must
  // not end in a slash, because the fixed path begins with one.
  return CliProviderStatus{codex, std::string(kCodexInstallHost) + "/codex/cli"};
}

Async<Expected<CliProviderStatus, IpcError>> codex_cli_status() {
  // The command takes no app handle, so the context comes from the sign-in service instead.
  return run_account_blocking(
      []() -> Expected<CliProviderStatus, IpcError> { return codex_cli_status_blocking(auth::sign_in_context()); });
}

// Ties each command name to its function. The names in braces must follow the order of the
// function's parameters, leaving out the app handle; `tenant_id` and `id` swapped here would be
// bound to the wrong strings without a compile error.
void declare_codex_account_commands(CommandTable& table) {
  table.add("codex_cli_status", &codex_cli_status)
      .owner(27)
      .doc(" Whether the `codex` program is present on the effective PATH, found without running it. It always\n"
           " succeeds; the interface offers linking only when `installed` is true and shows `install_url` otherwise.");
  table.add("codex_accounts_refresh", &codex_accounts_refresh, {"tenant_id", "id"})
      .owner(27)
      .doc(" A status probe of one Codex account on demand, from its files: \"logged_in\" or \"session_expired\",\n"
           " recorded as the account's routing health.");
  table.add("codex_accounts_acknowledge_drift", &codex_accounts_acknowledge_drift, {"tenant_id", "id"})
      .owner(27)
      .doc(" Dismisses the durable identity-change notice of one Codex slot.");
  table.add("codex_accounts_relabel", &codex_accounts_relabel, {"tenant_id", "id", "label"})
      .owner(27)
      .doc(" Renames one Codex account's display label. The id, and with it the slot folder, the grants and the\n"
           " rotation position, stays unchanged.");
  table.add("codex_accounts_reorder", &codex_accounts_reorder, {"tenant_id", "ordered_ids"})
      .owner(27)
      .doc(" Reorders the rotation. `ordered_ids` must be a permutation of the current ids; set-default is this\n"
           " command with the chosen id moved to position 0.");
  table.add("codex_accounts_remove", &codex_accounts_remove, {"tenant_id", "id"})
      .owner(27)
      .doc(" Removes one linked Codex account, signs its slot out and clears its observed routing health. Answers\n"
           " the remaining rows.");
  table.add("codex_accounts_login_cancel", &codex_accounts_login_cancel, {"tenant_id", "login_id"})
      .owner(27)
      .doc(" Cancels a Codex sign-in in flight: stops the program, then clears the half-written slot. Only the\n"
           " member who began it, in its workspace, may cancel it; an unknown or blank `login_id` names no\n"
           " sign-in and answers null.");
  table.add("codex_accounts_login_poll", &codex_accounts_login_poll, {"tenant_id", "login_id"})
      .owner(27)
      .doc(" Polls a Codex sign-in. It becomes terminal when the slot's own `auth.json` gains an identity; the\n"
           " program's exit alone is no proof of success.");
  table.add("codex_accounts_login_begin", &codex_accounts_login_begin, {"tenant_id", "label"})
      .owner(27)
      .doc(" Begins linking a new Codex account: runs `codex login` with the new slot's folder as `CODEX_HOME`,\n"
           " captures the authorize URL (best effort) and keeps the program running. The program opens the\n"
           " browser itself; the panel polls for completion and offers `authorize_url` only as a Reopen action.");
  table.add("codex_account_grants_restore_unrestricted", &codex_account_grants_restore_unrestricted,
            {"tenant_id", "account_id", "expected_revision"})
      .owner(27)
      .doc(" Returns one Codex account to unrestricted, while the grant revision still equals\n"
           " `expected_revision`.");
  table.add("codex_account_grants_replace", &codex_account_grants_replace,
            {"tenant_id", "account_id", "workspace_ids", "expected_revision"})
      .owner(27)
      .doc(" Narrows one Codex account to exactly `workspace_ids`, each authorised by itself, while the grant\n"
           " revision still equals `expected_revision`.");
  table.add("codex_account_grants_list", &codex_account_grants_list, {"tenant_id"})
      .owner(27)
      .doc(" The matrix of Codex accounts by workspace, with the grant revision.");
  table.add("codex_accounts_list", &codex_accounts_list, {"tenant_id"})
      .owner(27)
      .doc(" The linked Codex accounts in rotation order, position 0 first. An empty registry answers one ambient\n"
           " row, id \"default\", without storing it.");
}

}  // namespace velmoria::commands
