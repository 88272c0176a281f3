/*
 * Turns a slot that has just been signed in into a registry row. Under one registry lock,
 * `finalize_from_slot` loads the accounts, heals drifted identities, runs its checks on the loaded
 * copy and saves either the new row or just the healed identities. With the lock released it
 * writes the audit entries, updates routing health and builds the row for the panel. Once the row
 * is saved, a later problem lowers the outcome to `linked_needs_attention` and no longer to
 * `failed`.
 */
#include "commands/claude_accounts/claude_account_record.h"

#include <fmt/format.h>

#include "commands/claude_accounts/claude_account_guards.h"
#include "core/log.h"

namespace velmoria::commands::claude_accounts {

namespace fs = std::filesystem;
using accounts::CLAUDE;
using accounts::LiveIdentity;

namespace {

// The detailed error goes to the log and the user gets fixed text, so registry internals do not
// reach the panel.
RecordOutcome registry_failure(const accounts::AccountError& error) {
  log_line("claude_accounts: registry finalize failed: {}", error.display());
  return {RecordOutcome::Kind::failed, std::nullopt, LoginFailureCode::registry_update_failed,
          "Velmoria could not safely record this account. The failed sign-in was cleaned up; start again."};
}

// Same split as `registry_failure`: `detail` is logged and does not appear in the returned
// message.
RecordOutcome verification_failure(const std::string& detail) {
  log_line("claude_accounts: account verification failed: {}", detail);
  return {RecordOutcome::Kind::failed, std::nullopt, LoginFailureCode::account_verification_failed,
          "Velmoria could not verify the Claude account identity. The failed sign-in was cleaned up; start again."};
}

// Same Claude account: by uuid when both carry one, else by e-mail when both carry one.
bool same_account(const LiveIdentity& a, const LiveIdentity& b) {
  // An empty string counts as absent, so two accounts with blank e-mails are not taken for the
  // same one.
  auto present = [](const std::optional<std::string>& v) { return v && !v->empty(); };
  if (present(a.account_uuid) && present(b.account_uuid)) return *a.account_uuid == *b.account_uuid;
  return present(a.email) && present(b.email) && *a.email == *b.email;
}

std::string shown_email(const LiveIdentity& identity) {
  return identity.email && !identity.email->empty() ? *identity.email : std::string("this account");
}

}  // namespace

// Calling this again is harmless, since an existing "default" row is left as it is. A signed-out
// ambient login is still seated, possibly without e-mail or uuid; just the unreadable state
// refuses.
Expected<void, std::string> ensure_default_seated(accounts::CliAccountRegistry& registry, const LiveIdentity& ambient) {
  if (registry.get("default")) return {};
  if (ambient.state == LiveIdentity::State::unreadable)
    return std::unexpected(fmt::format("the ambient Default Claude identity could not be verified: {}", ambient.message));
  // Inserted at the front because position 0 is the account the router tries first. The empty
  // folder marks the row as the ambient login instead of a slot.
  registry.accounts.insert(registry.accounts.begin(),
                           accounts::CliAccount{"default", std::string(CLAUDE.default_label), std::nullopt, ambient.email,
                                                ambient.account_uuid});
  return {};
}

// An empty `slot` means the ambient login itself. Expected refusals come back as a `RecordOutcome`
// of kind `failed`, so the caller has one result type to handle.
RecordOutcome finalize_from_slot(const Context& context, std::string_view account_id, std::string_view label,
                                 const std::optional<fs::path>& slot, std::string_view principal_user) {
  auto path = CLAUDE.registry_path(context);
  if (!path) return registry_failure(path.error());
  std::vector<accounts::IdentityDrift> drifts;
  accounts::CliAccountRegistry registry;
  LiveIdentity live;
  // Declared outside the locked block, because the refusal is returned after the lock is released
  // and the drifts are audited.
  std::optional<RecordOutcome> refused;
  {
    // Held from load to save, so another holder of this lock cannot change the registry between
    // the checks and the write based on them.
    auto lock = accounts::RegistryLock::acquire(*path);
    if (!lock) return registry_failure(lock.error());
    auto loaded = accounts::CliAccountRegistry::load(*path, CLAUDE.registry_noun);
    if (!loaded) return registry_failure(loaded.error());
    registry = std::move(*loaded);
    // One snapshot serves both the healing and the later duplicate check, so both judge the same
    // identities.
    auto snapshot = CLAUDE.live_identity_snapshot(context, registry);
    drifts = registry.reconcile_identities(snapshot);
    // Copied after the healing and before `verify`, which may bind grants and seat the default
    // row. This copy is what a refusal falls back to.
    accounts::CliAccountRegistry healed = registry;

    // Every check below works on `registry`; a refusal keeps only the healed identities.
    auto verify = [&]() -> std::optional<RecordOutcome> {
      auto owner = accounts::MachinePrincipalOwner::for_workos_user(principal_user);
      if (!owner) return verification_failure(std::string(kSignInAgain));
      if (auto bound = accounts::bind_legacy_grants(registry, *owner, CLAUDE.registry_noun); !bound)
        return verification_failure(router_invoke::machine_subscription_registry_denial(bound.error()));
      // Stored in the outer variable because the new row, the audit entry and the messages use it
      // after `verify` returns.
      live = CLAUDE.resolve_live_identity(context, slot);
      if (live.state == LiveIdentity::State::signed_out)
        return verification_failure("the signed-in slot exposes no live Claude account identity; nothing was recorded");
      if (live.state == LiveIdentity::State::unreadable)
        return verification_failure(fmt::format("the signed-in slot's live Claude identity could not be read: {}", live.message));
      // Filled just when the registry has no "default" row yet, and it doubles as the signal
      // further down that one must be seated.
      std::optional<LiveIdentity> ambient;
      if (!registry.get("default")) {
        ambient = CLAUDE.resolve_live_identity(context, std::nullopt);
        if (ambient->state == LiveIdentity::State::unreadable)
          return verification_failure(
              fmt::format("the ambient Default Claude identity could not be verified: {}", ambient->message));
        // The ambient login is not a registry row at this point, so `duplicate_of` could not find
        // it and it is compared here. Recording "default" itself is exempt, since it would match
        // its own login.
        if (account_id != "default" && same_account(*ambient, live))
          return verification_failure(fmt::format(
              "'{}' is already linked as 'Default (~/.claude login)'. Linking the same account twice gives no failover. "
              "Sign into a different Max account.",
              shown_email(live)));
      }
      auto duplicate = registry.duplicate_of(account_id, live.email, live.account_uuid, snapshot);
      if (!duplicate) return verification_failure(duplicate.error());
      // Another slot whose identity cannot be read blocks the link, because a duplicate cannot be
      // ruled out.
      if (duplicate->unverifiable)
        return verification_failure(fmt::format("could not verify the live identity for slot '{}': {}",
                                                duplicate->unverifiable->id, duplicate->unverifiable->message));
      if (duplicate->duplicate)
        return RecordOutcome{RecordOutcome::Kind::failed, std::nullopt, LoginFailureCode::duplicate_account,
                             fmt::format("'{}' is already linked as '{}'. Linking the same account twice gives no "
                                         "failover. Sign out in your browser (or use the account switcher) and link a "
                                         "DIFFERENT Max account.",
                                         shown_email(live), duplicate->duplicate->label)};
      // Seating waits until the checks above have passed, and it reuses the identity already
      // compared instead of reading it a second time.
      if (ambient) {
        if (auto seated = ensure_default_seated(registry, *ambient); !seated) return verification_failure(seated.error());
        if (!registry.account_grants.contains("default")) registry.account_grants.emplace("default", std::nullopt);
      }
      return std::nullopt;
    };
    refused = verify();
    if (refused) {
      // Drops the grants and the default row that `verify` may have added before it refused.
      registry = std::move(healed);
      // Without drift there is nothing new to store, so the file is left untouched. If this save
      // fails, the registry failure is returned in place of the refusal.
      if (!drifts.empty())
        if (auto saved = registry.save(*path, CLAUDE.registry_noun); !saved) return registry_failure(saved.error());
    } else {
      // By now a missing default row has been seated at position 0, so the new account does not
      // take that place on a first link.
      registry.upsert(accounts::CliAccount{std::string(account_id), std::string(label), slot, live.email, live.account_uuid});
      if (auto saved = registry.save(*path, CLAUDE.registry_noun); !saved) return registry_failure(saved.error());
    }
  }
  // Runs for refusals too, since their healed identities were saved. A failed save has already
  // returned, so no drift is audited that was not stored.
  accounts::audit_identity_drifts(CLAUDE, context, drifts);
  audit_reconciled_drifts(drifts);
  if (refused) return *refused;
  audit_account_change(context, "add", account_id, live.email, slot);

  RecordOutcome outcome{RecordOutcome::Kind::linked, std::nullopt, {}, {}};
  // The account is on disk by now, so a failure here cannot undo the link and is reported as
  // needing attention.
  auto activated = change_claude_health(context, [&](accounts::HealthStore& store) {
    return accounts::reconcile_health_from_auth_status(store, account_id, true);
  });
  if (!activated) {
    log_line("claude_accounts: linked account routing activation failed: {}", activated.error().display());
    outcome = {RecordOutcome::Kind::linked_needs_attention, std::nullopt, LoginAttentionCode::routing_activation_failed,
               "The account is linked, but Velmoria could not confirm routing health. Refresh this account from Connect."};
  }
  // The row is read after the health step so it shows the state the router will now use.
  auto health = accounts::HealthStore::load_for(CLAUDE, context);
  // The index goes along because a row's position decides whether it is the router's first choice.
  // This runs after the health step in both outcomes, so an account needing attention gets its
  // view too.
  for (std::size_t i = 0; i < registry.accounts.size(); ++i)
    if (registry.accounts[i].id == account_id) outcome.view = view_of(context, registry.accounts[i], i, health);
  return outcome;
}

}  // namespace velmoria::commands::claude_accounts
