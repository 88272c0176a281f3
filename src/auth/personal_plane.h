// The personal credential as the rest of the application uses it: named for a workspace (its own
// id is both the tenant and the user part of the keyring account), read for the X-Personal-
// Credential header of other desks, stored with the personal session after a personal sign-in, and
// the personal plane the sign-in completion and scope bridge call (PersonalPlane). The credential
// never crosses back to the interface. Everything blocks on the keyring or the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/personal_credential.h"
#include "auth/sign_in_seams.h"
#include "auth/workos_client.h"
#include "ipc/ipc_error.h"

namespace velmoria::auth {

// The keyring account of a workspace's credential: (tenant id, user id), both the workspace's id.
std::pair<std::string, std::string> personal_credential_account(std::string_view tenant_id);

// "tenant error: " and the credential error's sentence.
IpcError credential_err_to_ipc(const personal_credential::PersonalCredentialError& error);

Expected<void, IpcError> store_personal_credential(std::string_view tenant_id, std::string_view credential);

// A keyring read that tells "nothing stored" from "could not read".
struct CachedCredentialRead {
  enum class State : std::uint8_t { Attached, Absent, Unreadable };
  State state = State::Absent;
  std::optional<std::string> credential;  // Attached only
};
// Reads the keyring only: no network, no restore.
CachedCredentialRead cached_personal_credential_read(std::string_view tenant_id);
// The credential for a personal route's header, or none (every failure reads as none). May restore
// an account-managed workspace's credential over the network.
std::optional<std::string> cached_personal_credential_for(std::string_view tenant_id);

// The index's `requires_personal_credential` of the one row of the tenant; none (unknown) when the
// index is unreadable or holds no row or several rows of it.
std::optional<bool> indexed_requires_personal_credential(std::string_view tenant_id);
// Whether answers for the tenant may come without its personal layer: the index's fact when known,
// else whether a personal session is stored (or cannot be told).
bool personal_layer_may_be_locked(std::string_view tenant_id);

PersonalSessionRecord personal_session_record(std::string_view credential_user_id, const PersonalTokens& session);
// Writes the session record, trying three times (50 ms, then 150 ms apart); a loss is returned, not
// raised.
Expected<std::optional<PlaneLoss>, IpcError> persist_personal_session(std::string_view tenant_id,
                                                                      const PersonalTokens& session);
// The credential first (its failure is the error and no session is written), then the session.
Expected<std::optional<PlaneLoss>, IpcError> cache_personal_refresh_material(std::string_view tenant_id,
                                                                             std::string_view credential,
                                                                             const PersonalTokens& session);

// The personal plane of this build.
class PersonalPlane final : public PersonalPlanePort {
 public:
  Expected<std::optional<std::string>, std::string> personal_credential(std::string_view tenant_id) override;
  Expected<PersonalSignInAnswer, PersonalBridgeFailure> fetch_personal_sign_in(
      std::string_view base_url, std::string_view access_token, std::string_view personal_credential,
      std::optional<std::string_view> expected_tenant_id) override;
  // Without an expected user every reply is refused: callers use the one below.
  Expected<AccountSignInAnswer, std::string> fetch_account_sign_in(
      std::string_view base_url, std::string_view access_token, std::string_view personal_email,
      std::optional<std::string_view> company_access_token, std::optional<std::string_view> expected_tenant_id) override;
  Expected<AccountSignInAnswer, std::string> fetch_account_sign_in_for_user(
      std::string_view base_url, std::string_view access_token, std::string_view personal_email,
      std::optional<std::string_view> company_access_token, std::optional<std::string_view> expected_tenant_id,
      std::string_view expected_user_id) override;
  Expected<void, std::string> store_account(const AccountSignInAnswer& answer) override;
  Expected<void, WorkOsError> store_account_session(std::string_view tenant_id, const PersonalTokens& session) override;
  Expected<void, IpcError> store_personal_credential(std::string_view tenant_id, std::string_view credential) override;
  Expected<std::optional<PlaneLoss>, IpcError> persist_personal_session(std::string_view tenant_id,
                                                                        const PersonalTokens& session) override;
  Expected<std::optional<PlaneLoss>, IpcError> cache_personal_refresh_material(
      std::string_view tenant_id, std::string_view credential, const PersonalTokens& session) override;
  std::size_t adopt_cached_children(const std::vector<std::string>& team_tenant_ids) override;
};

}  // namespace velmoria::auth
