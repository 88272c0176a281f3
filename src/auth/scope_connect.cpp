#include "auth/scope_connect.h"

#include <algorithm>

#include <fmt/format.h>

#include "auth/active_tenant.h"
#include "auth/instrument.h"
#include "auth/scope_identity.h"
#include "auth/scope_personal.h"
#include "auth/services.h"
#include "auth/session_freshness.h"
#include "auth/workos_client.h"
#include "core/log.h"
#include "runtime/client.h"

namespace velmoria::auth {
namespace {

void failed_connect(AppHandle& app, std::string_view stage, const std::string& text) {
  app.emit("auth:scope-connect-failed", Json(text));
  record_scope_bridge(stage, "auth:scope-connect-failed", text, true);
}

class ClientSwitcher final : public OrgSwitcher {
 public:
  explicit ClientSwitcher(const WorkOsHttpClient& client) : client_(client) {}
  Expected<SessionRecord, WorkOsError> refresh_into_org(std::string_view refresh_token,
                                                        std::string_view organization_id) override {
    return client_.refresh_into_org(refresh_token, organization_id);
  }

 private:
  const WorkOsHttpClient& client_;
};

}  // namespace

ScopeDeps scope_deps_of(AppHandle& app) {
  auto* active = app.state<ActiveTenant>();
  return ScopeDeps{&app.context(), keyring(), active ? active->index_handle() : tenants_index()};
}

bool emit_scope_connected(AppHandle& app, const ScopeConnectOutcome& outcome) {
  app.emit("auth:scope-connected", write_json(outcome));
  return true;
}

std::size_t mint_cached_personal_brains(const ScopeDeps& deps, std::string_view access_token,
                                        const std::vector<MembershipEntry>& memberships,
                                        const std::function<bool(std::string_view)>& credential_readable) {
  std::size_t personal = 0, active = 0;
  std::vector<std::string> candidates;
  for (const auto& m : memberships) {
    if (m.kind != "personal") continue;
    ++personal;
    if (m.status != "active") continue;
    ++active;
    if (credential_readable(m.tenant_id)) candidates.push_back(m.tenant_id);
  }
  std::size_t minted = 0;
  for (const auto& candidate : candidates) {
    auto credential = cached_personal_credential(candidate);
    if (!credential) {
      log_line("[personal-hydrate] credential read failed for {}: {}", candidate, credential.error());
      record_scope_bridge("personal_hydrate_credential_read_failed", std::nullopt,
                          fmt::format("{}: {}", candidate, credential.error()), std::nullopt);
      continue;
    }
    if (!*credential) {
      record_scope_bridge("personal_hydrate_credential_vanished", std::nullopt, candidate, std::nullopt);
      continue;
    }
    auto resolved = provision_personal_scope(deps, access_token, **credential, candidate);
    if (!resolved) {
      log_line("[personal-hydrate] mint failed for {}: {}", candidate, resolved.error());
      record_scope_bridge("personal_hydrate_mint_failed", std::nullopt, fmt::format("{}: {}", candidate, resolved.error()),
                          std::nullopt);
    } else if (*resolved != candidate) {
      log_line("[personal-hydrate] refused: mint for {} resolved a different scope ({})", candidate, *resolved);
      record_scope_bridge("personal_hydrate_scope_mismatch", std::nullopt, fmt::format("{} resolved {}", candidate, *resolved),
                          std::nullopt);
    } else {
      ++minted;
      record_scope_bridge("personal_hydrate_minted", std::nullopt, candidate, std::nullopt);
    }
  }
  record_scope_bridge("personal_hydrate_done", std::nullopt,
                      fmt::format("minted {} of {} readable-sealed; {} active of {} personal seats enumerated", minted,
                                  candidates.size(), active, personal),
                      std::nullopt);
  return minted;
}

void provision_and_report(AppHandle& app) {
  auto deps = scope_deps_of(app);
  auto* sessions = app.state<ActiveWorkOSSession>();
  auto* active = app.state<ActiveTenant>();
  if (!sessions || !active) fatal("provision_and_report before the setup hook created the shared states");

  // 1. The session, refreshed when the identity provider can be reached.
  std::optional<SessionRecord> session;
  auto client = WorkOsHttpClient::create(app.context());
  if (client) {
    auto fresh = ensure_fresh_session(*sessions, *client, plain_refresh());
    if (!fresh) {
      if (fresh.error().kind() == WorkOsError::Kind::NoSession) {
        record_scope_bridge("no_active_session", std::nullopt, "", std::nullopt);
        return;
      }
      log_line("[scope-bridge] session refresh failed: {}", fresh.error().display());
      failed_connect(app, "session_refresh_failed", fresh.error().display());
      return;
    }
    session = std::move(*fresh);
  } else {
    log_line("[scope-bridge] workos client init failed, using stored session: {}", client.error().display());
    auto slug = sessions->get();
    if (!slug) {
      record_scope_bridge("no_active_session", std::nullopt, "", std::nullopt);
      return;
    }
    auto stored = get_session(*slug);
    if (!stored) {
      log_line("[scope-bridge] could not read session for {}: {}", *slug, stored.error().display());
      record_scope_bridge("session_read_failed", std::nullopt, stored.error().display(), std::nullopt);
      return;
    }
    if (!*stored) {
      record_scope_bridge("no_active_session", std::nullopt, "", std::nullopt);
      return;
    }
    session = std::move(**stored);
  }

  // 2. The company scope.
  auto outcome = provision_scope_from_session(deps, session->access_token);
  if (!outcome) {
    log_line("[scope-bridge] scope provisioning failed: {}", outcome.error().display());
    failed_connect(app, "provision_failed", outcome.error().display());
    return;
  }

  // 3. Active when nothing else is.
  if (!active->get()) {
    active->set(outcome->tenant_id);
    log_line("[scope-bridge] auto-activated provisioned tenant {}", outcome->tenant_id);
    if (auto saved = deps.index->set_active(outcome->tenant_id); !saved)
      log_line("[scope-bridge] could not persist activation: {}", saved.error().display());
  }

  // 4. Tell the interface.
  bool emitted = emit_scope_connected(app, *outcome);
  record_scope_bridge("provisioned", "auth:scope-connected", outcome->tenant_id, emitted);

  // 5. The personal hydrate; nothing here undoes the steps above or emits an event.
  auto base = runtime::runtime_base_url(app.context());
  if (!base) {
    log_line("[personal-hydrate] runtime base url unavailable: {}", base.error().display());
    record_scope_bridge("personal_hydrate_base_url_failed", std::nullopt, base.error().display(), std::nullopt);
  } else if (auto memberships = fetch_memberships(*base, session->access_token); !memberships) {
    log_line("[personal-hydrate] membership enumeration failed: {}", memberships.error().display());
    record_scope_bridge("personal_hydrate_enumeration_failed", std::nullopt, memberships.error().display(), std::nullopt);
  } else {
    apply_row_reconcile(deps, *memberships);
    auto readable = [](std::string_view scope) {
      auto credential = cached_personal_credential(scope);
      if (!credential) {
        log_line("[personal-hydrate] credential unreadable for {}: {}", scope, credential.error());
        record_scope_bridge("personal_hydrate_credential_unreadable", std::nullopt,
                            fmt::format("{}: {}", scope, credential.error()), std::nullopt);
        return false;
      }
      return credential->has_value();
    };
    auto minted = mint_cached_personal_brains(deps, session->access_token, *memberships, readable);
    if (minted > 0) log_line("[scope-bridge] also hydrated {} personal brain(s)", minted);
  }

  // 6. The cached private workspaces under this company scope.
  auto adopted = personal_plane().adopt_cached_children({outcome->tenant_id});
  if (adopted > 0) log_line("[scope-bridge] also adopted {} private workspace(s) under {}", adopted, outcome->tenant_id);
}

std::optional<std::string> scope_to_activate(const std::vector<IdentityScope>& scopes) {
  // The smallest id wins, so the scope announced does not depend on the order the memberships arrived in.
  for (std::string_view kind : {"team", "personal"}) {
    const IdentityScope* best = nullptr;
    for (const auto& s : scopes) {
      if (s.minted && s.kind == kind && (best == nullptr || s.tenant_id < best->tenant_id)) best = &s;
    }
    if (best != nullptr) return best->tenant_id;
  }
  return std::nullopt;
}

void ScopeBridge::provision_and_report(AppHandle& app) { auth::provision_and_report(app); }

Expected<IdentityResolution, std::string> ScopeBridge::resolve_identity_scopes(AppHandle& app,
                                                                               const SessionRecord& identity) {
  auto client = WorkOsHttpClient::create(app.context());
  if (!client) return std::unexpected(client.error().display());
  ClientSwitcher switcher(*client);
  auto resolved = auth::resolve_identity_scopes(scope_deps_of(app), identity, switcher);
  if (!resolved) return std::unexpected(resolved.error().display());
  return std::move(*resolved);
}

}  // namespace velmoria::auth
