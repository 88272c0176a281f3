/*
 * Proves that the person signed in on this computer may use linked accounts for a workspace, and
 * answers a fixed denial sentence when the proof fails. Reading the stored sessions tells who is
 * current; minting freshens a session and turns it into a capability with a deadline, kept in a
 * state behind a mutex. A run holds such a state in its own gate, while the account commands share
 * one per tenant through the cache. Both paths check scope and principal, reuse or mint under the
 * state's lock, then check scope and principal again before they allow anything.
 */
#include "router_invoke/machine_gate.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "auth/scope_bridge.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "auth/tenants_index.h"
#include "auth/workos_client.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/route_request.h"
#include "router_invoke/sentences.h"

namespace velmoria::router_invoke {
namespace {

using Clock = std::chrono::steady_clock;
// Upper bound on how long one proof can be reused; a session with less time left shortens it.
constexpr std::int64_t kCapabilityLifetimeSeconds = 600;

std::string trimmed(std::string_view text) { return std::string(text::trim_unicode_whitespace(text)); }
std::string sign_in_denial() { return std::string(kSignInDenial); }
std::string scope_denial() { return std::string(kScopeDenial); }

// True when the workspace may NOT use machine subscriptions (the index is read anew each time).
bool scope_refused(const std::string& tenant_id) { return machine_subscription_access(std::optional(tenant_id)); }

// The comparison is strict and uses the monotonic clock, so changing the computer's time does not
// stretch a capability: one minted at second 100 with 600 to live holds at 699 and no longer at
// 700.
bool valid_now(const MachineCapability& capability, const Context& context) {
  return context.clock().steady_now() < capability.deadline;
}

// Clamps before the cast, because an expiry above the signed maximum would otherwise turn negative
// and read as long past.
std::int64_t as_signed(std::uint64_t seconds) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, std::numeric_limits<std::int64_t>::max()));
}

// Why minting through the team session failed, in the member's words: a tenant whose only index
// row marks a personal scope has to reconnect its personal sign-in; anything else signs in again.
std::string gap_denial(const std::string& tenant_id) {
  // Stays empty when the index cannot be read; that failure is logged and the member still gets a
  // denial sentence.
  std::vector<auth::TenantRow> rows;
  if (auto read = auth::tenants_index()->read(); read) {
    rows = std::move(*read);
  } else {
    log_line("router_invoke: tenant index could not classify the personal plane gap: {}", read.error().display());
  }
  auto row = unique_tenant_row(std::optional(tenant_id), rows);
  if (row) {
    // A present is_default_personal decides alone, so false wins even over a true
    // requires_personal_credential. The second flag counts when the first is absent, and with both
    // absent the row is not personal.
    const bool personal = row->is_default_personal ? *row->is_default_personal
                                                   : row->requires_personal_credential.value_or(false);
    if (personal) return std::string(kPersonalReconnect);
  }
  return sign_in_denial();
}

// The capability stored in `state` when it is for `principal` and still valid; otherwise a new one
// is minted and stored. The caller holds the state's lock.
std::optional<std::string> reuse_or_mint(const AppHandle& app, MachineAuthorizationState& state,
                                         const std::string& tenant_id, bool company_subscription,
                                         const MachinePrincipal& principal, bool may_reuse) {
  // A stored capability for another principal is passed over even when its deadline is still
  // ahead. Here nullopt means success and a string is the denial.
  if (may_reuse && state.capability && state.capability->principal == principal &&
      valid_now(*state.capability, app.context()))
    return std::nullopt;
  auto minted = mint_machine_principal_capability(app, tenant_id, company_subscription);
  if (!minted) return std::move(minted).error();
  // Minting can fall back from the personal to the team session and so prove someone other than
  // the principal the caller read. That result is refused and not stored; what the state held
  // before stays.
  if (minted->principal != principal) return sign_in_denial();
  state.capability = std::move(*minted);
  return std::nullopt;
}

// One run's gate: what it captured at creation and its own capability.
struct RunGate {
  // Held by reference, so the app handle must outlive every authorizer made from this gate.
  const AppHandle& app;
  std::optional<std::string> tenant_id;  // trimmed, none when blank
  bool company_subscription;
  MachinePrincipalFingerprint captured;
  MachineAuthorizationState state;

  // Answers nullopt when the use may go ahead. Scope and principal come before minting, so a
  // refused workspace or a changed sign-in ends the call without a new proof.
  std::optional<std::string> check() {
    if (!tenant_id) return scope_denial();
    if (scope_refused(*tenant_id)) return scope_denial();
    auto current = current_machine_principal_for_run(app, *tenant_id, company_subscription);
    // Someone else signing in during the run does not carry the run over to them.
    if (!captured || !current || *current != *captured) return sign_in_denial();
    if (company_subscription && !std::holds_alternative<TeamPrincipal>(*captured)) return sign_in_denial();
    {
      // Held through minting, so simultaneous calls of one run take turns; on a run without a
      // company subscription the second can then reuse what the first stored.
      std::lock_guard lock(state.mutex);
      // A company subscription proves the team sign-in on every use.
      if (auto denied = reuse_or_mint(app, state, *tenant_id, company_subscription, *current, !company_subscription))
        return denied;
      // The sign-in or the scope may have changed while the capability was being minted, so both
      // are read again. A change drops the capability, or a later call could reuse it.
      auto again = current_machine_principal_for_run(app, *tenant_id, company_subscription);
      if (scope_refused(*tenant_id) || again != captured) {
        state.capability.reset();
        return sign_in_denial();
      }
    }
    // Runs after the lock is released and on every call that gets this far. A failed binding
    // refuses the use even though the sign-in was proven.
    auto owner = accounts::MachinePrincipalOwner::for_workos_user(principal_user(*captured));
    if (!owner) return sign_in_denial();
    if (auto bound = accounts::bind_default_grants(accounts::CLAUDE, app.context(), *owner); !bound)
      return machine_subscription_registry_denial(bound.error());
    return std::nullopt;
  }
};

}  // namespace

std::string_view principal_user(const MachinePrincipal& principal) {
  if (const auto* team = std::get_if<TeamPrincipal>(&principal)) return team->user_id;
  return std::get<PersonalPrincipal>(principal).sub;
}

// The map's lock covers the lookup alone; callers then lock the returned state, so a slow mint for
// one tenant does not hold up the others. Trimming makes " acme " and "acme" share one state.
std::shared_ptr<MachineAuthorizationState> MachineSubscriptionAuthorizationCache::entry(std::string_view tenant_id) {
  const std::string key = trimmed(tenant_id);
  std::lock_guard lock(mutex_);
  auto it = entries_.find(key);
  if (it == entries_.end()) it = entries_.emplace(key, std::make_shared<MachineAuthorizationState>()).first;
  return it->second;
}

// The tenant id goes into the personal principal exactly as passed, and principals are compared
// field by field, so callers trim it first. A company subscription skips the personal session;
// otherwise the team session is the fallback when no personal one is found.
MachinePrincipalFingerprint current_machine_principal_for_run(const AppHandle& app, std::string_view tenant_id,
                                                              bool company_subscription) {
  if (!company_subscription) {
    auto personal = auth::get_personal_session(tenant_id);
    if (personal && *personal) return PersonalPrincipal{std::string(tenant_id), (*personal)->sub};
  }
  const auto* active = app.state<auth::ActiveWorkOSSession>();
  auto slug = active ? active->get() : std::nullopt;
  if (!slug) return std::nullopt;
  auto team = auth::get_session(*slug);
  if (!team || !*team) return std::nullopt;
  // This says who holds the active team session, not that they belong to tenant_id; membership is
  // checked when a capability is minted.
  return TeamPrincipal{*slug, (*team)->user_id};
}

// Takes the smaller of the session's remaining time and the cap. With the time at 700, an expiry
// of 1000 gives 300 seconds, an expiry of 5000 gives 600, and an expiry of 700 leaves 0 and is
// denied.
Expected<std::chrono::steady_clock::time_point, std::string> capability_deadline(const Context& context,
                                                                               std::int64_t expires_at) {
  std::int64_t remaining = expires_at;
  if (auto now = auth::unix_seconds(context)) {
    const std::int64_t now_seconds = as_signed(*now);
    remaining = expires_at > now_seconds ? expires_at - now_seconds : 0;
  }
  // A session at or past its expiry proves nothing.
  if (remaining <= 0) return std::unexpected(sign_in_denial());
  return context.clock().steady_now() + std::chrono::seconds(std::min(remaining, kCapabilityLifetimeSeconds));
}

// Tries the personal session first unless a company subscription is asked for, then the active
// team session. The result names whoever was proven, which need not be the principal the caller
// expects, so the caller has to compare them.
Expected<MachineCapability, std::string> mint_machine_principal_capability(const AppHandle& app,
                                                                          std::string_view tenant_id,
                                                                          bool company_subscription) {
  const Context& context = app.context();
  auto client = auth::WorkOsHttpClient::create(context);
  if (!client) return std::unexpected(sign_in_denial());
  const std::string tenant(tenant_id);

  if (!company_subscription && auth::ensure_fresh_personal_session(tenant, *client)) {
    auto personal = auth::get_personal_session(tenant);
    if (personal && *personal) {
      // Once a fresh personal session is found the answer is settled here: if it has expired the
      // call is denied and does not go on to the team session.
      auto deadline = capability_deadline(context, as_signed((*personal)->expires_at));
      if (!deadline) return std::unexpected(std::move(deadline).error());
      return MachineCapability{PersonalPrincipal{tenant, (*personal)->sub}, *deadline};
    }
  }

  auto* active = app.state<auth::ActiveWorkOSSession>();
  if (!active) return std::unexpected(gap_denial(tenant));
  auto fresh = auth::ensure_fresh_session(*active, *client, auth::plain_refresh());
  if (!fresh) return std::unexpected(gap_denial(tenant));
  auto slug = active->get();
  if (!slug) return std::unexpected(gap_denial(tenant));
  // Asked with the refreshed token. A lookup that fails and a plain "not a member" end in the same
  // denial.
  auto member = auth::session_has_active_tenant_membership(context, fresh->access_token, tenant);
  if (!member || !*member) return std::unexpected(gap_denial(tenant));
  auto deadline = capability_deadline(context, as_signed(fresh->expires_at));
  if (!deadline) return std::unexpected(std::move(deadline).error());
  return MachineCapability{TeamPrincipal{*slug, fresh->user_id}, *deadline};
}

// The principal is read once, here, and later calls are measured against it. A blank tenant still
// yields an authorizer, but one whose calls answer the scope denial.
RunAuthorizer machine_subscription_authorizer_for_run(const AppHandle& app, const std::optional<std::string>& tenant_id,
                                                      bool company_subscription) {
  auto tenant = trimmed_nonblank(tenant_id);
  MachinePrincipalFingerprint captured;
  if (tenant) captured = current_machine_principal_for_run(app, *tenant, company_subscription);
  // Shared because the gate holds a mutex and cannot be copied; copies of the callable then use
  // one state and one capability.
  auto gate = std::make_shared<RunGate>(app, std::move(tenant), company_subscription, std::move(captured));
  return RunAuthorizer([gate]() { return gate->check(); });
}

Expected<MachinePrincipal, std::string> authorize_machine_subscription_control(const AppHandle& app,
                                                                              std::string_view tenant_id,
                                                                              const MachinePrincipalFingerprint& expected) {
  auto* cache = app.state<MachineSubscriptionAuthorizationCache>();
  if (!cache) {
    // The setup hook creates the cache; without it nothing is proven, so nothing is allowed.
    log_line("router_invoke: machine-subscription authorization cache missing; refusing account control");
    return std::unexpected(sign_in_denial());
  }
  const std::string tenant = trimmed(tenant_id);
  if (tenant.empty() || scope_refused(tenant)) return std::unexpected(scope_denial());
  auto current = current_machine_principal_for_run(app, tenant, false);
  if (!current) return std::unexpected(sign_in_denial());
  // Without an expected principal the current one is compared with itself, so the check below
  // matters when the caller passed one, for example from an earlier step.
  const MachinePrincipal& to_prove = expected ? *expected : *current;
  auto entry = cache->entry(tenant);
  if (*current != to_prove) return std::unexpected(sign_in_denial());

  std::lock_guard lock(entry->mutex);
  // Reuse is allowed here, so a series of account commands by the same person mints again only
  // after the deadline or a reset.
  if (auto denied = reuse_or_mint(app, *entry, tenant, false, *current, true)) return std::unexpected(std::move(*denied));
  auto again = current_machine_principal_for_run(app, tenant, false);
  if (scope_refused(tenant) || again != current) {
    // Still under the entry's lock, so the next command for this tenant finds no capability and
    // has to mint.
    entry->capability.reset();
    return std::unexpected(sign_in_denial());
  }
  return *current;
}

// A different owner gets its own sentence; every other kind of binding error is reported as an
// unreadable registry.
std::string machine_subscription_registry_denial(const accounts::BindOwnerError& error) {
  if (error.kind == accounts::BindOwnerError::Kind::different_owner) return std::string(kOwnerMismatch);
  return std::string(kRegistryUnreadable);
}

// Tells who is signed in without proving it: nothing is minted and scope is not checked, so the
// answer is no permission to use an account.
std::optional<std::string> signed_in_user_id(const AppHandle& app, std::string_view tenant_id) {
  auto principal = current_machine_principal_for_run(app, trimmed(tenant_id), false);
  if (!principal) return std::nullopt;
  return std::string(principal_user(*principal));
}

}  // namespace velmoria::router_invoke
