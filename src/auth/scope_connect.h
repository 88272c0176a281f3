// After an organisation sign-in (or its retry): connect the organisation's company scope, make it
// active when nothing is, tell the interface, then mint the personal brains whose credential is
// cached here and adopt the cached personal child scopes. Also the bridge the sign-in completion
// calls (ScopeBridgePort) and the rule that picks the one scope an identity sign-in announces.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "auth/scope_bridge.h"
#include "auth/sign_in_seams.h"
#include "ipc/app_handle.h"

namespace velmoria::auth {

// The personal hydrate: for each active personal membership whose credential is readable here,
// mint its bearer; writes one instrumentation row per candidate and a closing count. Answers the
// number minted.
std::size_t mint_cached_personal_brains(const ScopeDeps& deps, std::string_view access_token,
                                        const std::vector<MembershipEntry>& memberships,
                                        const std::function<bool(std::string_view)>& credential_readable);

// The whole report; blocking. Needs the ActiveWorkOSSession and ActiveTenant states.
void provision_and_report(AppHandle& app);

// The first minted team scope in the bridge's order, else the first minted personal one, else none.
std::optional<std::string> scope_to_activate(const std::vector<IdentityScope>& scopes);

// Emits "auth:scope-connected" with the outcome; answers whether it went out.
bool emit_scope_connected(AppHandle& app, const ScopeConnectOutcome& outcome);

// The scope bridge the sign-in completion reaches through its services.
class ScopeBridge final : public ScopeBridgePort {
 public:
  void provision_and_report(AppHandle& app) override;
  Expected<IdentityResolution, std::string> resolve_identity_scopes(AppHandle& app,
                                                                    const SessionRecord& identity) override;
};

// The bridge's dependencies for a running application: its context, the process keyring and the
// index the active tenant persists to.
ScopeDeps scope_deps_of(AppHandle& app);

}  // namespace velmoria::auth
