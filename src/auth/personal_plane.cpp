/*
 * Reads and writes a workspace's personal credential and session, and exposes the same operations
 * through PersonalPlane. Free functions do the keyring and index work, and the class methods
 * forward to them or to the account, scope and child bridges, flattening some typed errors to
 * text. Credential and session are addressed by the same account pair, so
 * personal_credential_account is the one place that decides where they live. A credential that
 * cannot be stored is an error, while a session that cannot be stored comes back as a PlaneLoss
 * value.
 */
#include "auth/personal_plane.h"

#include "auth/personal_account.h"
#include "auth/personal_child_bridge.h"
#include "auth/personal_scope_bridge.h"
#include "auth/session.h"
#include "auth/tenants_index.h"

namespace velmoria::auth {
namespace {

// The shared session write of a personal sign-in or recovery.
std::optional<PlaneLoss> write_session(std::string_view tenant_id, const PersonalTokens& session) {
  // The user half of the pair also goes into the record as its credential user id, so the stored
  // session names the account that holds its credential.
  auto [tenant, user] = personal_credential_account(tenant_id);
  PersonalSessionRecord record = personal_session_record(user, session);
  auto stored = persist_ephemeral_blocking([&] { return store_personal_session(tenant, record); });
  // A failed write becomes an ordinary value, so the sign-in can go on and report the loss;
  // nullopt means the session was stored.
  if (!stored) return PlaneLoss{3, stored.error().display()};
  return std::nullopt;
}

}  // namespace

std::pair<std::string, std::string> personal_credential_account(std::string_view tenant_id) {
  // Changing either half would make credentials and sessions already stored under the old pair
  // unreachable.
  return {std::string(tenant_id), std::string(tenant_id)};
}

IpcError credential_err_to_ipc(const personal_credential::PersonalCredentialError& error) {
  return IpcError::tenant(error.display());
}

Expected<void, IpcError> store_personal_credential(std::string_view tenant_id, std::string_view credential) {
  auto [tenant, user] = personal_credential_account(tenant_id);
  if (auto stored = personal_credential::store(tenant, user, credential); !stored)
    return std::unexpected(credential_err_to_ipc(stored.error()));
  return {};
}

CachedCredentialRead cached_personal_credential_read(std::string_view tenant_id) {
  auto [tenant, user] = personal_credential_account(tenant_id);
  auto read = personal_credential::get(tenant, user);
  // The outer test is for a failed keyring read, the next one for a successful read that found
  // nothing. Merging them would make an unreadable keyring look like a missing credential.
  if (!read) return CachedCredentialRead{CachedCredentialRead::State::Unreadable, std::nullopt};
  if (!*read) return CachedCredentialRead{CachedCredentialRead::State::Absent, std::nullopt};
  return CachedCredentialRead{CachedCredentialRead::State::Attached, std::move(*read)};
}

std::optional<std::string> cached_personal_credential_for(std::string_view tenant_id) {
  // A caller without a credential sends no header and lets the runtime refuse; nothing is logged.
  auto read = personal_account::cached_credential(tenant_id);
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::optional<bool> indexed_requires_personal_credential(std::string_view tenant_id) {
  auto file = tenants_index()->load();
  if (!file) return std::nullopt;
  const TenantRow* found = nullptr;
  for (const auto& row : file->tenants) {
    if (row.tenant_id != tenant_id) continue;
    // A second matching row makes the answer unknown even if both rows agree. With rows A, B, A, a
    // query for A returns nullopt at the third row, while B still gets its own value.
    if (found) return std::nullopt;
    found = &row;
  }
  if (!found) return std::nullopt;
  // The pointer refers into the loaded file's rows, so it must be read before file goes out of
  // scope.
  return found->requires_personal_credential;
}

bool personal_layer_may_be_locked(std::string_view tenant_id) {
  // A known false is returned as it is, without looking at the session; only an unknown index
  // entry falls through.
  if (auto known = indexed_requires_personal_credential(tenant_id)) return *known;
  auto session = peek_personal_session(tenant_id);
  // A failed peek counts as possibly locked. Only a successful peek that finds no session gives
  // false.
  return !session || session->has_value();
}

PersonalSessionRecord personal_session_record(std::string_view credential_user_id, const PersonalTokens& session) {
  // The fields are filled by position, so this order must match the record's declaration. The
  // identity from the tokens (sub) and the credential's user id are separate fields.
  return PersonalSessionRecord{session.access_token, session.refresh_token, session.expires_at, session.sub,
                               std::string(credential_user_id)};
}

Expected<std::optional<PlaneLoss>, IpcError> persist_personal_session(std::string_view tenant_id,
                                                                      const PersonalTokens& session) {
  // The loss converts into the success side of the Expected, so this function does not produce an
  // IpcError itself.
  return write_session(tenant_id, session);
}

Expected<std::optional<PlaneLoss>, IpcError> cache_personal_refresh_material(std::string_view tenant_id,
                                                                             std::string_view credential,
                                                                             const PersonalTokens& session) {
  // Returns early on failure, so no session is written without its credential. The reverse can
  // happen: if the session write then fails, the credential stays stored and the caller gets a
  // PlaneLoss.
  TRY_VOID(store_personal_credential(tenant_id, credential));
  return write_session(tenant_id, session);
}

// ---- the plane ----------------------------------------------------------------------------------

Expected<std::optional<std::string>, std::string> PersonalPlane::personal_credential(std::string_view tenant_id) {
  auto [tenant, user] = personal_credential_account(tenant_id);
  // Inside this method the name before :: still means the namespace, because that lookup considers
  // only namespaces and types, not the member function of the same name.
  auto read = personal_credential::get(tenant, user);
  // Unlike cached_personal_credential_for, this keeps a read failure apart from an absent
  // credential: the failure carries its text, and absence is a successful nullopt.
  if (!read) return std::unexpected(read.error().display());
  return std::move(*read);
}

Expected<PersonalSignInAnswer, PersonalBridgeFailure> PersonalPlane::fetch_personal_sign_in(
    std::string_view base_url, std::string_view access_token, std::string_view credential,
    std::optional<std::string_view> expected_tenant_id) {
  return personal_scope_bridge::fetch_personal_sign_in(base_url, access_token, credential, expected_tenant_id);
}

Expected<AccountSignInAnswer, std::string> PersonalPlane::fetch_account_sign_in(
    std::string_view base_url, std::string_view access_token, std::string_view personal_email,
    std::optional<std::string_view> company_access_token, std::optional<std::string_view> expected_tenant_id) {
  // The empty last argument is the expected user id, passed on to the account exchange as it
  // stands.
  return fetch_account_sign_in_for_user(base_url, access_token, personal_email, company_access_token,
                                        expected_tenant_id, {});
}

Expected<AccountSignInAnswer, std::string> PersonalPlane::fetch_account_sign_in_for_user(
    std::string_view base_url, std::string_view access_token, std::string_view personal_email,
    std::optional<std::string_view> company_access_token, std::optional<std::string_view> expected_tenant_id,
    std::string_view expected_user_id) {
  auto reply = personal_account::fetch_account_sign_in(base_url, access_token, personal_email, company_access_token,
                                                       expected_tenant_id, expected_user_id);
  if (!reply) return std::unexpected(reply.error().display());
  return std::move(*reply);
}

Expected<void, std::string> PersonalPlane::store_account(const AccountSignInAnswer& answer) {
  auto stored = personal_account::store_account(answer);
  if (!stored) return std::unexpected(stored.error().display());
  return {};
}

Expected<void, WorkOsError> PersonalPlane::store_account_session(std::string_view tenant_id,
                                                                 const PersonalTokens& session) {
  // The typed WorkOsError is passed through here, whereas store_account reduces its error to
  // display text.
  return personal_account::store_session(tenant_id, session);
}

Expected<void, IpcError> PersonalPlane::store_personal_credential(std::string_view tenant_id,
                                                                  std::string_view credential) {
  // The auth:: qualifier is required. Unqualified, the name would find this member first and the
  // method would call itself without end. The next two methods depend on it for the same reason.
  return auth::store_personal_credential(tenant_id, credential);
}

Expected<std::optional<PlaneLoss>, IpcError> PersonalPlane::persist_personal_session(std::string_view tenant_id,
                                                                                     const PersonalTokens& session) {
  return auth::persist_personal_session(tenant_id, session);
}

Expected<std::optional<PlaneLoss>, IpcError> PersonalPlane::cache_personal_refresh_material(
    std::string_view tenant_id, std::string_view credential, const PersonalTokens& session) {
  return auth::cache_personal_refresh_material(tenant_id, credential, session);
}

std::size_t PersonalPlane::adopt_cached_children(const std::vector<std::string>& team_tenant_ids) {
  // The caller gets only how many children were adopted, not which ones.
  return personal_child_bridge::adopt_cached_children(team_tenant_ids).size();
}

}  // namespace velmoria::auth
