// The runtime's tenant and scope routes as the stand-in plays them, and the helpers tests use to
// shape what it knows: memberships and invitations, facts of a workspace, scope bearers with a
// chosen role and lifetime, and organisation bindings signed with the development provisioning key
// (whose public half is in the application's tenant definitions).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "store.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace velmoria::standin {

struct OrgBinding {
  std::string key_id;
  std::string signature;  // standard Base64
};
// Signs the binding of a workspace to an identity-provider organisation.
OrgBinding sign_org_binding(std::string_view tenant_id, std::string_view org_id);

// A JWT-shaped scope bearer (its payload carries sub, tenant_id, role, iat, exp) issued and
// recorded like every other bearer; `ttl_seconds` may be negative for one already expired.
std::string mint_scope_bearer(Store& store, const std::string& tenant_id, const std::string& user_id,
                              const std::string& role, std::int64_t ttl_seconds);

struct MembershipSeed {
  std::string user_id;
  std::string tenant_id;
  std::optional<std::string> org_id = std::nullopt;  // team workspaces
  std::string kind = "team";          // "team" or "personal" (other words pass through)
  std::string role = "member";
  std::string status = "active";
  std::string label = {};
  std::optional<std::string> personal_access_mode = std::nullopt;
  std::optional<std::string> personal_account_email = std::nullopt;
  bool signed_binding = true;  // team memberships carry key_id and binding_sig
};
// Creates the workspace when needed and records the membership (replacing an earlier one).
void add_membership(Store& store, const MembershipSeed& seed);
// The first-party workspaces and the seeded member's memberships in them, made on first use.
void ensure_tenant_seed(Store& store);

// An invitation seat the memberships route lists as joinable.
void add_invitation(Store& store, const std::string& user_id, const std::string& tenant_id, const std::string& org_id,
                    const std::string& via = "invitation", bool seat_available = true);

// authenticate() plus the bearer's own expiry (401 when past), with the caller's role in its
// workspace ("admin", "member", ...).
struct ScopeCaller {
  Principal principal;
  std::string role;
};
std::optional<ScopeCaller> authenticate_scope(const httplib::Request& req, httplib::Response& res, Store& store);

// Fields GET /tenants/me and the scope summary answer for a workspace, merged over its defaults
// (for example {"fact_count": 3, "has_personal_recovery": false, "brain_health": {...}}).
void set_tenant_facts(Store& store, const std::string& tenant_id, const Json& fields);
// The facts fields of a workspace (used by GET /tenants/me).
Json tenant_facts_fields(Store& store, const TenantRecord& tenant);

// The claims of a JWT-shaped token, unverified; none when it is not one.
std::optional<Json> token_claims(std::string_view token);

// The claims of a "workos_access_token" that names a user ("sub") and has not expired (read, not
// verified: the identity stand-in signs them); none, with the 401 written, when it does not.
std::optional<Json> live_identity_claims(std::string_view token, httplib::Response& res);

}  // namespace velmoria::standin
