// Identity-first sign-in: finding every workspace a person belongs to and minting a runtime bearer
// for each one that may be minted (team workspaces through the organisation sign-in exchange, with
// an organisation switch when needed; personal brains through the personal plane). One workspace's
// failure never stops the others.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/scope_bridge.h"
#include "auth/sign_in_seams.h"
#include "auth/workos_client.h"

namespace velmoria::auth {

struct MembershipPlan {
  enum class Kind { Mint, PersonalMint, PersonalIndexOnly, Skip };
  Kind kind;
  std::string tenant_id;
  std::string org_id;                    // Mint
  std::optional<std::string> switch_to;  // Mint: present when the workspace's org is another one
  std::string reason;                    // Skip
  bool from_seat = false;
  bool operator==(const MembershipPlan&) const = default;
};

// What planning needs to know about the machine and the build.
struct PlanChecks {
  std::function<bool(std::string_view tenant_id)> credential_cached;
  std::function<std::optional<std::string>(std::string_view tenant_id)> first_party_org;
  std::function<bool(std::string_view tenant_id, std::string_view org_id, std::string_view sig, std::string_view key_id)>
      verify_binding;
};

MembershipPlan mint_plan(std::string tenant_id, std::string org_id, std::string_view session_org);
// The e-mail of a personal membership in account mode, when it has a non-empty one.
std::optional<std::string> account_membership_email(const MembershipEntry& entry);
// One plan per membership, in order.
std::vector<MembershipPlan> plan_identity_resolution(const std::vector<MembershipEntry>& memberships,
                                                     std::string_view session_org, const PlanChecks& checks);
// The usable invitations of a joinable list, as team memberships; malformed rows are logged and
// dropped.
std::vector<MembershipEntry> invited_team_seats(const std::vector<Json>& joinable);
// Records the personal access mode of the tenant's single active personal membership in the index.
void record_personal_membership(TenantsIndex& index, const std::vector<MembershipEntry>& memberships,
                                std::string_view tenant_id);

// The identity provider operations resolution uses (the real client, or a test's).
class OrgSwitcher {
 public:
  virtual ~OrgSwitcher() = default;
  virtual Expected<SessionRecord, WorkOsError> refresh_into_org(std::string_view refresh_token,
                                                                std::string_view organization_id) = 0;
};

// Lists the memberships, plans them, mints what may be minted and answers the resolved scopes in
// plan order with the session the caller must keep. Fails only when the memberships cannot be read.
Expected<IdentityResolution, ScopeBridgeError> resolve_identity_scopes(const ScopeDeps& deps,
                                                                       const SessionRecord& identity,
                                                                       OrgSwitcher& switcher);

}  // namespace velmoria::auth
