// What the sign-in completion needs of two neighbours that own the work: the scope bridge (after
// an identity or team sign-in: resolving and provisioning the member's workspaces) and the personal
// plane (the personal credential, the personal-account and personal-scope exchanges with the
// runtime). Each is an interface installed with the sign-in services (services.h). The personal
// plane's own implementation is auth/personal_plane.h; until the scope bridge is installed, the one
// below answers honestly that the step cannot run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/session.h"
#include "auth/workos_client.h"
#include "core/error.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"

namespace velmoria::auth {

// ---- scope bridge ---------------------------------------------------------------------------------

// One workspace an identity sign-in resolved.
struct IdentityScope {
  std::string tenant_id;
  std::string kind;  // "team", "personal", ...
  std::optional<std::string> label;
  bool minted = false;  // a bearer was minted and stored for it
  bool operator==(const IdentityScope&) const = default;
};

// A known team the identity belongs to, with the team session to keep for it.
struct LiveTeamSession {
  std::string slug;
  SessionRecord record;
};

struct IdentityResolution {
  std::vector<IdentityScope> scopes;  // in the bridge's order
  std::optional<LiveTeamSession> live;
};

class ScopeBridgePort {
 public:
  virtual ~ScopeBridgePort() = default;
  // Provisions the active tenant's scope from the current team session and emits
  // "auth:scope-connected" or "auth:scope-connect-failed"; never fails its caller.
  virtual void provision_and_report(AppHandle& app) = 0;
  // Enumerates, cross-checks, mints and indexes the identity's workspaces; the error is the
  // bridge's display text.
  virtual Expected<IdentityResolution, std::string> resolve_identity_scopes(AppHandle& app,
                                                                            const SessionRecord& identity) = 0;
};

// Before the scope bridge is registered: nothing is provisioned, and the interface is told so.
class UnavailableScopeBridge final : public ScopeBridgePort {
 public:
  void provision_and_report(AppHandle& app) override;
  Expected<IdentityResolution, std::string> resolve_identity_scopes(AppHandle& app,
                                                                    const SessionRecord& identity) override;
};

// ---- personal plane -----------------------------------------------------------------------------

struct PersonalSignInAnswer {
  std::string tenant_id;
  std::string user_id;
  std::string token;  // the personal scope's bearer
  std::optional<std::string> personal_recovery_code;
  std::optional<std::string> personal_recovery_disclosure;
  std::string role = {};
  std::string status = {};
  std::int64_t expires_in = 0;
};

// The runtime's personal-account sign-in reply, checked before anything is stored.
struct AccountSignInAnswer {
  std::string tenant_id;
  std::string user_id;
  std::string role = {};
  std::string status = {};
  std::string token = {};                // the scope bearer
  std::string personal_credential = {};  // handed out again at every account sign-in
  std::string personal_email = {};
  std::string access_mode = {};
};

// A personal-plane failure of the runtime exchange.
struct PersonalBridgeFailure {
  enum class Kind : std::uint8_t { ClientUpdateRequired, SignIn, Malformed, KeychainStore, Runtime };
  Kind kind = Kind::Runtime;
  std::string text;
  // "client_update_required", "runtime personal sign-in error: …", "runtime response malformed: …",
  // "keychain store error: …", or the runtime error's own text.
  std::string display() const;
};

// A personal session that could not be kept: after how many attempts, and why.
struct PlaneLoss {
  std::uint32_t attempts = 0;
  std::string text;
};

class PersonalPlanePort {
 public:
  virtual ~PersonalPlanePort() = default;

  // The cached personal credential of a tenant, read without prompt and without self-heal.
  virtual Expected<std::optional<std::string>, std::string> personal_credential(std::string_view tenant_id) = 0;
  // POST /auth/sign-in/workos/personal.
  virtual Expected<PersonalSignInAnswer, PersonalBridgeFailure> fetch_personal_sign_in(
      std::string_view base_url, std::string_view access_token, std::string_view personal_credential,
      std::optional<std::string_view> expected_tenant_id) = 0;
  // The runtime's personal-account sign-in.
  virtual Expected<AccountSignInAnswer, std::string> fetch_account_sign_in(
      std::string_view base_url, std::string_view access_token, std::string_view personal_email,
      std::optional<std::string_view> company_access_token, std::optional<std::string_view> expected_tenant_id) = 0;
  // The same exchange, whose reply must also name `expected_user_id` (the identity provider's user
  // the caller signed in as); the plane refuses a reply for anyone else.
  virtual Expected<AccountSignInAnswer, std::string> fetch_account_sign_in_for_user(
      std::string_view base_url, std::string_view access_token, std::string_view personal_email,
      std::optional<std::string_view> company_access_token, std::optional<std::string_view> expected_tenant_id,
      std::string_view expected_user_id) {
    (void)expected_user_id;
    return fetch_account_sign_in(base_url, access_token, personal_email, company_access_token, expected_tenant_id);
  }
  // Stores the personal credential and the scope bearer of an account sign-in, then the row's flags.
  virtual Expected<void, std::string> store_account(const AccountSignInAnswer& answer) = 0;
  // The personal account's session record.
  virtual Expected<void, WorkOsError> store_account_session(std::string_view tenant_id,
                                                            const PersonalTokens& session) = 0;
  virtual Expected<void, IpcError> store_personal_credential(std::string_view tenant_id,
                                                             std::string_view credential) = 0;
  // None when stored; a loss when it could not be kept.
  virtual Expected<std::optional<PlaneLoss>, IpcError> persist_personal_session(std::string_view tenant_id,
                                                                                const PersonalTokens& session) = 0;
  virtual Expected<std::optional<PlaneLoss>, IpcError> cache_personal_refresh_material(
      std::string_view tenant_id, std::string_view credential, const PersonalTokens& session) = 0;
  // Adopts the member's private child workspaces under these teams; answers how many.
  virtual std::size_t adopt_cached_children(const std::vector<std::string>& team_tenant_ids) = 0;
};

// The personal e-mail as the personal plane keys it: trimmed, lower-cased, exactly one "@" that
// is neither first nor last, no white space; otherwise "runtime response malformed:
// personal_email_required".
Expected<std::string, std::string> normalize_email(std::string_view text);


}  // namespace velmoria::auth
