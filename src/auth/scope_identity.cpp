#include "auth/scope_identity.h"

#include <algorithm>

#include "auth/scope_personal.h"
#include "auth/session_freshness.h"
#include "auth/tenant_registry.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "runtime/client.h"

namespace velmoria::auth {
namespace {

constexpr std::string_view kMyBrain = "My Brain";

std::string_view rejection_name(CrossCheckRejection r) {
  switch (r) {
    case CrossCheckRejection::NoSessionOrg: return "NoSessionOrg";
    case CrossCheckRejection::NoTenantOrg: return "NoTenantOrg";
    case CrossCheckRejection::Mismatch: return "Mismatch";
  }
  return "Mismatch";
}

MembershipPlan skip(std::string tenant_id, std::string_view reason) {
  return MembershipPlan{MembershipPlan::Kind::Skip, std::move(tenant_id), {}, std::nullopt, std::string(reason), false};
}

MembershipPlan plan_one(const MembershipEntry& m, std::string_view session_org, const PlanChecks& checks) {
  using K = MembershipPlan::Kind;
  if (m.kind == "personal") {
    bool mintable = m.status == "active" && (account_membership_email(m) || checks.credential_cached(m.tenant_id));
    return MembershipPlan{mintable ? K::PersonalMint : K::PersonalIndexOnly, m.tenant_id, {}, std::nullopt, {}, false};
  }
  if (m.kind != "team") return skip(m.tenant_id, "unknown membership kind");
  if (m.status != "active") return skip(m.tenant_id, "team membership is not active");
  if (!m.workos_org_id || m.workos_org_id->empty()) return skip(m.tenant_id, "team membership has no workos_org_id");
  if (auto baked = checks.first_party_org(m.tenant_id)) {
    if (*baked == *m.workos_org_id) return mint_plan(m.tenant_id, *m.workos_org_id, session_org);
    return skip(m.tenant_id, "first-party slug with a non-baked org (shadow guard)");
  }
  if (!m.key_id || !m.binding_sig) return skip(m.tenant_id, "client org membership has no signed binding");
  if (!checks.verify_binding(m.tenant_id, *m.workos_org_id, *m.binding_sig, *m.key_id))
    return skip(m.tenant_id, "client org binding signature did not verify");
  return mint_plan(m.tenant_id, *m.workos_org_id, session_org);
}

std::string normalised_email(std::string_view email) {
  return text::ascii_lower(text::trim_unicode_whitespace(email));
}

// Resolution state carried from plan to plan.
struct Resolution {
  const ScopeDeps& deps;
  const SessionRecord& identity;
  OrgSwitcher& switcher;
  const std::vector<MembershipEntry>& memberships;
  std::string base_url;
  IdentityResolution answer;
  std::string refresh_token;

  void append(std::string tenant_id, std::string_view kind, std::optional<std::string> label, bool minted) {
    answer.scopes.push_back(IdentityScope{std::move(tenant_id), std::string(kind), std::move(label), minted});
  }
  bool any_minted() const {
    return std::any_of(answer.scopes.begin(), answer.scopes.end(), [](const IdentityScope& s) { return s.minted; });
  }
  void keep(std::string slug, SessionRecord record) { answer.live = LiveTeamSession{std::move(slug), std::move(record)}; }

  Expected<void, IndexError> index_unprovisioned(std::string_view tenant_id) {
    TRY_VOID(deps.index->upsert_inner(tenant_id, LabelUpdate::keep_existing(std::string(kMyBrain)), false));
    record_personal_membership(*deps.index, memberships, tenant_id);
    return {};
  }

  void personal_index_only(const std::string& tenant_id) {
    if (auto indexed = index_unprovisioned(tenant_id); !indexed)
      log_line("[identity] could not index unprovisioned personal brain {}: {}", tenant_id, indexed.error().display());
    append(tenant_id, "personal", std::nullopt, false);
  }

  // The personal mint; the failure is a scope-bridge error's display text.
  Expected<void, std::string> mint_personal(const std::string& tenant_id) {
    auto entry = std::find_if(memberships.begin(), memberships.end(),
                              [&](const MembershipEntry& m) { return m.tenant_id == tenant_id; });
    if (entry != memberships.end()) {
      if (auto email = account_membership_email(*entry)) {
        if (normalised_email(*email) != normalised_email(identity.email))
          return std::unexpected(ScopeBridgeError(ScopeBridgeError::Malformed{"personal_account_email_mismatch"}).display());
        auto resolved = account_sign_in_and_store(base_url, identity.access_token, *email, tenant_id, identity.user_id);
        // The plane's failure is already a scope-bridge error's own text: shown as it is.
        if (!resolved) return std::unexpected(std::move(resolved).error());
        if (*resolved != tenant_id)
          return std::unexpected(ScopeBridgeError(ScopeBridgeError::Malformed{
              "personal mint resolved a different scope (" + *resolved + ") than the one requested"}).display());
        return {};
      }
    }
    auto credential = cached_personal_credential(tenant_id);
    if (!credential) return std::unexpected(ScopeBridgeError(ScopeBridgeError::Malformed{credential.error()}).display());
    if (!*credential)
      return std::unexpected(ScopeBridgeError(ScopeBridgeError::Malformed{"personal credential no longer cached"}).display());
    auto resolved = provision_personal_scope(deps, identity.access_token, **credential, tenant_id);
    if (!resolved) return std::unexpected(ScopeBridgeError(ScopeBridgeError::Http{resolved.error()}).display());
    if (*resolved != tenant_id)
      return std::unexpected(ScopeBridgeError(ScopeBridgeError::Malformed{
          "personal mint resolved a different scope (" + *resolved + ") than the one requested"}).display());
    return {};
  }

  void personal_mint(const std::string& tenant_id) {
    auto minted = mint_personal(tenant_id);
    if (!minted) {
      log_line("[identity] personal mint failed for {}: {}", tenant_id, minted.error());
      (void)index_unprovisioned(tenant_id);
      append(tenant_id, "personal", std::nullopt, false);
      return;
    }
    std::string label(kMyBrain);
    if (auto rows = deps.index->load())
      if (const TenantRow* row = rows->find(tenant_id)) label = row->label;
    append(tenant_id, "personal", label, true);
  }

  void team_mint(const MembershipPlan& plan) {
    const std::string& t = plan.tenant_id;
    if (plan.from_seat && plan.switch_to && (answer.live || any_minted())) {
      log_line("[identity] invitation to {} not followed: its org switch would retire the session this sign-in already minted", t);
      append(t, "team", std::nullopt, false);
      return;
    }
    std::optional<std::string> target;
    SessionRecord session = identity;
    if (!plan.switch_to) {
      if (!plan.from_seat) {
        if (!answer.live) keep(t, identity);
      } else if (!answer.live && refresh_token != identity.refresh_token) {
        target = plan.org_id;  // an earlier switch rotated the token and nothing was kept
      }
    } else {
      target = plan.switch_to;
    }
    bool switched = false;
    if (target) {
      auto next = switcher.refresh_into_org(refresh_token, *target);
      if (!next) {
        log_line("[identity] org-switch into {} failed for {}: {}", *target, t, next.error().display());
        append(t, "team", std::nullopt, false);
        return;
      }
      refresh_token = next->refresh_token;  // the old one is spent
      session = std::move(*next);
      switched = true;
    }
    if (auto rejected = verify_organization_claim(session.organization_id, std::string_view(plan.org_id))) {
      log_line("[identity] org cross-check refused {} (expected {}, session {}): {}", t, plan.org_id,
               session.organization_id, rejection_name(*rejected));
      append(t, "team", std::nullopt, false);
      return;
    }
    if (switched && !plan.from_seat) keep(t, session);
    auto outcome = provision_scope_from_session(deps, session.access_token);
    if (!outcome) {
      log_line("[identity] mint failed for {} (org {}): {}", t, plan.org_id, outcome.error().display());
      append(t, "team", std::nullopt, false);
      return;
    }
    if (plan.from_seat && !answer.live) keep(outcome->tenant_id, session);
    append(outcome->tenant_id, "team", outcome->label, true);
  }
};

}  // namespace

MembershipPlan mint_plan(std::string tenant_id, std::string org_id, std::string_view session_org) {
  std::optional<std::string> switch_to;
  if (org_id != session_org) switch_to = org_id;
  return MembershipPlan{MembershipPlan::Kind::Mint, std::move(tenant_id), std::move(org_id), std::move(switch_to), {}, false};
}

std::optional<std::string> account_membership_email(const MembershipEntry& entry) {
  if (entry.kind == "personal" && entry.personal_access_mode == "account" && entry.personal_account_email &&
      !entry.personal_account_email->empty())
    return entry.personal_account_email;
  return std::nullopt;
}

std::vector<MembershipPlan> plan_identity_resolution(const std::vector<MembershipEntry>& memberships,
                                                     std::string_view session_org, const PlanChecks& checks) {
  std::vector<MembershipPlan> plans;
  plans.reserve(memberships.size());
  for (const auto& m : memberships) plans.push_back(plan_one(m, session_org, checks));
  return plans;
}

std::vector<MembershipEntry> invited_team_seats(const std::vector<Json>& joinable) {
  std::vector<MembershipEntry> seats;
  for (const auto& value : joinable) {
    auto entry = read_joinable_entry(value);
    if (!entry) {
      log_line("[identity] joinable row dropped, malformed: {}", entry.error().message);
      continue;
    }
    if (entry->via != "invitation" || !entry->seat_available) continue;
    MembershipEntry seat;
    seat.tenant_id = entry->tenant_id;
    seat.workos_org_id = entry->workos_org_id;
    seat.key_id = entry->key_id;
    seat.binding_sig = entry->binding_sig;
    seat.status = "active";
    seat.kind = "team";
    seats.push_back(std::move(seat));
  }
  return seats;
}

void record_personal_membership(TenantsIndex& index, const std::vector<MembershipEntry>& memberships,
                                std::string_view tenant_id) {
  const MembershipEntry* only = nullptr;
  for (const auto& m : memberships) {
    if (m.kind != "personal" || m.tenant_id != tenant_id) continue;
    if (only) return;  // two or more: nothing is certain
    only = &m;
  }
  if (!only || only->status != "active" || !only->personal_access_mode) return;
  Expected<void, IndexError> written{};
  if (*only->personal_access_mode == "credential") {
    written = index.set_personal_access_metadata(tenant_id, "credential", std::nullopt);
  } else if (*only->personal_access_mode == "account") {
    if (!only->personal_account_email || text::trim_unicode_whitespace(*only->personal_account_email).empty()) return;
    written = index.set_personal_access_metadata(tenant_id, "account", only->personal_account_email);
  } else {
    return;
  }
  if (!written) log_line("[identity] could not record personal access mode: {}", written.error().display());
}

Expected<IdentityResolution, ScopeBridgeError> resolve_identity_scopes(const ScopeDeps& deps,
                                                                       const SessionRecord& identity,
                                                                       OrgSwitcher& switcher) {
  auto base = runtime::runtime_base_url(*deps.context);
  if (!base) return std::unexpected(ScopeBridgeError::Runtime{std::move(base).error()});
  auto memberships = TRY(fetch_memberships(*base, identity.access_token));

  std::vector<MembershipEntry> seats;
  bool has_active_team = std::any_of(memberships.begin(), memberships.end(), [](const MembershipEntry& m) {
    return m.kind == "team" && m.status == "active";
  });
  if (!has_active_team) {
    auto scan = post_memberships(*base, identity.access_token, true);
    if (!scan) {
      log_line("[identity] joinable scan failed: {}", scan.error().display());
    } else if (scan->joinable_check != "ok") {
      log_line("[identity] joinable scan not usable: {}",
               scan->joinable_check ? "verdict \"" + *scan->joinable_check + "\"" : std::string("no verdict"));
    } else {
      seats = invited_team_seats(scan->joinable);
    }
  }

  PlanChecks checks{
      [](std::string_view t) {
        auto credential = cached_personal_credential(t);
        return credential && credential->has_value();
      },
      [&deps](std::string_view t) -> std::optional<std::string> {
        auto def = get_tenant_by_slug(deps.context->env(), t);
        return def ? def->workos_org_id : std::nullopt;
      },
      [](std::string_view t, std::string_view o, std::string_view s, std::string_view k) {
        return verify_client_binding(t, o, s, k);
      }};
  auto plans = plan_identity_resolution(memberships, identity.organization_id, checks);
  for (auto& plan : plan_identity_resolution(seats, identity.organization_id, checks)) {
    plan.from_seat = true;
    plans.push_back(std::move(plan));
  }

  Resolution r{deps, identity, switcher, memberships, *base, {}, identity.refresh_token};
  for (const auto& plan : plans) {
    switch (plan.kind) {
      case MembershipPlan::Kind::Skip:
        log_line("[identity] skipped {}: {}", plan.tenant_id, plan.reason);
        r.append(plan.tenant_id, "team", std::nullopt, false);
        break;
      case MembershipPlan::Kind::PersonalIndexOnly: r.personal_index_only(plan.tenant_id); break;
      case MembershipPlan::Kind::PersonalMint: r.personal_mint(plan.tenant_id); break;
      case MembershipPlan::Kind::Mint: r.team_mint(plan); break;
    }
  }
  return std::move(r.answer);
}

}  // namespace velmoria::auth
