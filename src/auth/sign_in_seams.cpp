#include "auth/sign_in_seams.h"

#include <algorithm>

#include "auth/keyring.h"
#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::auth {
namespace {

constexpr std::string_view kPersonalUnavailable = "the personal plane is not available in this build";

PersonalSessionRecord personal_record(std::string_view tenant_id, const PersonalTokens& session) {
  return PersonalSessionRecord{session.access_token, session.refresh_token, session.expires_at, session.sub,
                               std::string(tenant_id)};
}

}  // namespace

std::string PersonalBridgeFailure::display() const {
  switch (kind) {
    case Kind::ClientUpdateRequired: return "client_update_required";
    case Kind::SignIn: return "runtime personal sign-in error: " + text;
    case Kind::Malformed: return "runtime response malformed: " + text;
    case Kind::KeychainStore: return "keychain store error: " + text;
    case Kind::Runtime: return text;
  }
  return text;
}

void UnavailableScopeBridge::provision_and_report(AppHandle& app) {
  app.emit("auth:scope-connect-failed", "scope_bridge_unavailable");
}

Expected<IdentityResolution, std::string> UnavailableScopeBridge::resolve_identity_scopes(AppHandle&,
                                                                                          const SessionRecord&) {
  return std::unexpected(std::string("the scope bridge is not available in this build"));
}

Expected<std::optional<std::string>, std::string> KeyringOnlyPersonalPlane::personal_credential(
    std::string_view tenant_id) {
  auto read = keyring().get(kPersonalCredentialService, tenant_id);
  if (!read) return std::unexpected(read.error().display());
  return std::move(*read);
}

Expected<PersonalSignInAnswer, PersonalBridgeFailure> KeyringOnlyPersonalPlane::fetch_personal_sign_in(
    std::string_view, std::string_view, std::string_view, std::optional<std::string_view>) {
  return std::unexpected(PersonalBridgeFailure{PersonalBridgeFailure::Kind::Runtime, std::string(kPersonalUnavailable)});
}

Expected<AccountSignInAnswer, std::string> KeyringOnlyPersonalPlane::fetch_account_sign_in(
    std::string_view, std::string_view, std::string_view, std::optional<std::string_view>,
    std::optional<std::string_view>) {
  return std::unexpected(std::string(kPersonalUnavailable));
}

Expected<void, std::string> KeyringOnlyPersonalPlane::store_account(const AccountSignInAnswer&) {
  return std::unexpected(std::string(kPersonalUnavailable));
}

Expected<void, WorkOsError> KeyringOnlyPersonalPlane::store_account_session(std::string_view tenant_id,
                                                                            const PersonalTokens& session) {
  return store_personal_session(tenant_id, personal_record(tenant_id, session));
}

Expected<void, IpcError> KeyringOnlyPersonalPlane::store_personal_credential(std::string_view tenant_id,
                                                                             std::string_view credential) {
  auto stored = keyring().set(kPersonalCredentialService, tenant_id, credential);
  if (!stored) return std::unexpected(IpcError::tenant(stored.error().display()));
  return {};
}

Expected<std::optional<PlaneLoss>, IpcError> KeyringOnlyPersonalPlane::persist_personal_session(
    std::string_view tenant_id, const PersonalTokens& session) {
  PersonalSessionRecord record = personal_record(tenant_id, session);
  auto stored = persist_ephemeral_blocking([&] { return store_personal_session(tenant_id, record); });
  if (!stored) return std::optional<PlaneLoss>(PlaneLoss{3, stored.error().display()});
  return std::optional<PlaneLoss>{};
}

Expected<std::optional<PlaneLoss>, IpcError> KeyringOnlyPersonalPlane::cache_personal_refresh_material(
    std::string_view tenant_id, std::string_view credential, const PersonalTokens& session) {
  TRY_VOID(store_personal_credential(tenant_id, credential));
  return persist_personal_session(tenant_id, session);
}

std::size_t KeyringOnlyPersonalPlane::adopt_cached_children(const std::vector<std::string>&) { return 0; }

Expected<std::string, std::string> normalize_email(std::string_view text) {
  const std::string refusal = "runtime response malformed: personal_email_required";
  std::string email = text::unicode_lower(text::trim_unicode_whitespace(text));
  if (std::count(email.begin(), email.end(), '@') != 1) return std::unexpected(refusal);
  if (email.front() == '@' || email.back() == '@') return std::unexpected(refusal);
  for (std::size_t i = 0; i < email.size();) {
    auto unit = text::decode_utf8_at(email, i);
    if (text::is_unicode_whitespace(unit.code_point)) return std::unexpected(refusal);
    i += unit.length == 0 ? 1 : unit.length;
  }
  return email;
}

}  // namespace velmoria::auth
