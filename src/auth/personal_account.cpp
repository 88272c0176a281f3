/*
 * Signs a personal account in to the runtime, checks the reply against what was asked for, and
 * files its credential, bearer and index facts. A reader of the credential goes through
 * cached_credential, which tries the keyring first and falls back to restore when an
 * account-managed workspace has none. restore chains the other steps: it peeks the surviving
 * session, refreshes its access token, fetches a reply and stores it. The restore lock is taken by
 * cached_credential, so restore itself must be entered with it held.
 */
#include "auth/personal_account.h"

#include "auth/personal_credential.h"
#include "auth/personal_wire.h"
#include "auth/scope_http.h"
#include "auth/scope_personal.h"
#include "auth/services.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::auth::personal_account {
namespace {

using runtime::WireField;
using P = WireField<AccountSignInAnswer>::Presence;

// All eight fields are required, so a reply lacking one fails to read before validate_response
// sees it. The table is built on the first call and shared afterwards.
const std::vector<WireField<AccountSignInAnswer>>& reply_fields() {
  static const std::vector<WireField<AccountSignInAnswer>> fields = {
      {"tenant_id", P::Required, runtime::wire_member(&AccountSignInAnswer::tenant_id, runtime::read_wire_string)},
      {"user_id", P::Required, runtime::wire_member(&AccountSignInAnswer::user_id, runtime::read_wire_string)},
      {"role", P::Required, runtime::wire_member(&AccountSignInAnswer::role, runtime::read_wire_string)},
      {"status", P::Required, runtime::wire_member(&AccountSignInAnswer::status, runtime::read_wire_string)},
      {"token", P::Required, runtime::wire_member(&AccountSignInAnswer::token, runtime::read_wire_string)},
      {"personal_credential", P::Required,
       runtime::wire_member(&AccountSignInAnswer::personal_credential, runtime::read_wire_string)},
      {"personal_email", P::Required, runtime::wire_member(&AccountSignInAnswer::personal_email, runtime::read_wire_string)},
      {"access_mode", P::Required, runtime::wire_member(&AccountSignInAnswer::access_mode, runtime::read_wire_string)},
  };
  return fields;
}

ScopeBridgeError malformed(std::string message) { return ScopeBridgeError(ScopeBridgeError::Malformed{std::move(message)}); }

void wipe_reply(AccountSignInAnswer& reply) {
  runtime::wipe(reply.token);
  runtime::wipe(reply.personal_credential);
}

// The restore of a lost credential, under the restore lock.
Expected<void, std::string> restore(std::string_view tenant_id, std::string_view email) {
  auto peeked = peek_personal_session(tenant_id);
  if (!peeked) return std::unexpected(peeked.error().display());
  if (!*peeked) return {};  // nothing to sign in with: the caller then reads none
  std::string sub = (*peeked)->sub;
  auto client = WorkOsHttpClient::create(sign_in_context());
  if (!client) return std::unexpected(client.error().display());
  auto access = ensure_fresh_personal_session(tenant_id, *client);
  if (!access) return std::unexpected(access.error().display());
  auto base = runtime::runtime_base_url(sign_in_context());
  if (!base) {
    runtime::wipe(*access);
    return std::unexpected(base.error().display());
  }
  // No company token is sent in a restore. Passing the tenant and the session's sub makes a reply
  // for another workspace or user fail validation.
  auto reply = fetch_account_sign_in(*base, *access, email, std::nullopt, tenant_id, sub);
  runtime::wipe(*access);
  if (!reply) return std::unexpected(reply.error().display());
  auto stored = store_account(*reply);
  // The reply is wiped whether or not storing worked, as store_account takes it by const reference
  // and leaves it intact.
  wipe_reply(*reply);
  if (!stored) return std::unexpected(stored.error().display());
  return {};
}

Expected<std::optional<std::string>, std::string> read_own(std::string_view tenant_id) {
  // Both arguments are the same id, matching the pair store_account files the credential under.
  auto read = personal_credential::get(tenant_id, tenant_id);
  if (!read) return std::unexpected(read.error().display());
  return std::move(*read);
}

}  // namespace

std::mutex& credential_restore_lock() {
  static std::mutex lock;
  return lock;
}

Expected<std::string, ScopeBridgeError> normalize_email(std::string_view email) {
  auto normalised = auth::normalize_email(email);
  if (!normalised) return std::unexpected(malformed("personal_email_required"));
  return std::move(*normalised);
}

Expected<void, ScopeBridgeError> validate_response(const AccountSignInAnswer& reply, std::string_view normalised_email,
                                                   std::optional<std::string_view> expected_tenant_id,
                                                   std::string_view expected_user_id) {
  // An empty expected user fails even if the reply's user is empty too, so a session without a sub
  // cannot match. The e-mail is compared byte for byte: the caller must pass the normalised form,
  // as one capital letter would be enough to refuse a good reply.
  bool ok = reply.access_mode == "account" && reply.status == "active" && reply.role == "member" &&
            !reply.tenant_id.empty() && (!expected_tenant_id || reply.tenant_id == *expected_tenant_id) &&
            !expected_user_id.empty() && reply.user_id == expected_user_id && !reply.token.empty() &&
            !reply.personal_credential.empty() && reply.personal_email == normalised_email;
  if (!ok) return std::unexpected(malformed("personal_account_identity_mismatch"));
  return {};
}

Expected<AccountSignInAnswer, ScopeBridgeError> fetch_account_sign_in(
    std::string_view base_url, std::string_view access_token, std::string_view personal_email,
    std::optional<std::string_view> company_access_token, std::optional<std::string_view> expected_tenant_id,
    std::string_view expected_user_id) {
  // Checked before a token is put into a request, so a refused base URL stops the call with
  // nothing sent.
  if (auto secure = runtime::secure_runtime_url(base_url); !secure)
    return std::unexpected(ScopeBridgeError(ScopeBridgeError::Runtime{std::move(secure).error()}));
  auto email = TRY(normalize_email(personal_email));

  // Keys in sorted order; the optional ones only when given, verbatim.
  Json body = Json::object();
  if (company_access_token) body["company_access_token"] = std::string(*company_access_token);
  if (expected_tenant_id) body["expected_tenant_id"] = std::string(*expected_tenant_id);
  body["personal_email"] = email;
  body["workos_access_token"] = std::string(access_token);

  auto sent = personal_wire::post_json(base_url, kRoute, body);
  if (!sent) {
    // A transport failure has no reply to quote; otherwise the runtime answered, and its status
    // and body text go to the caller.
    if (sent.error().is_transport())
      return std::unexpected(ScopeBridgeError(ScopeBridgeError::Http{sent.error().transport_text()}));
    const runtime::HttpResponse& refused = *sent.error().reply();
    return std::unexpected(ScopeBridgeError(ScopeBridgeError::Status{refused.status, runtime::body_text(refused)}));
  }
  // A reply that post_json did not treat as a failure must still lie in 200 to 299: a 302 ends
  // here instead of being read as a sign-in.
  if (sent->status < 200 || sent->status > 299)
    return std::unexpected(ScopeBridgeError(ScopeBridgeError::Status{sent->status, "personal sign-in was redirected"}));
  auto reply = personal_wire::read_reply<AccountSignInAnswer>(*sent, "AccountSignInResponse", reply_fields());
  // The body holds the bearer and the credential, and wiping it before reply is checked covers an
  // unreadable body as well.
  runtime::wipe(sent->body);
  if (!reply) return std::unexpected(malformed("personal sign-in response could not be read"));
  if (auto valid = validate_response(*reply, email, expected_tenant_id, expected_user_id); !valid) {
    wipe_reply(*reply);
    return std::unexpected(std::move(valid).error());
  }
  return std::move(*reply);
}

Expected<void, ScopeBridgeError> store_account(const AccountSignInAnswer& reply) {
  const std::string& t = reply.tenant_id;
  // The credential goes first: if it cannot be kept, the bearer and the index are untouched, and
  // if a later write fails, cached_credential can already find it.
  if (auto kept = personal_credential::store(t, t, reply.personal_credential); !kept)
    return std::unexpected(malformed(kept.error().display()));
  auto index = tenants_index();
  if (!store_token(keyring(), *index, t, LabelUpdate::keep_existing("Personal"), reply.token))
    return std::unexpected(ScopeBridgeError(ScopeBridgeError::KeychainStore{}));
  auto step = [](Expected<void, IndexError> done) -> Expected<void, ScopeBridgeError> {
    if (!done) return std::unexpected(malformed(done.error().display()));
    return {};
  };
  TRY_VOID(step(index->set_is_default_personal(t, true)));
  TRY_VOID(step(index->set_runtime_status(t, reply.status)));
  TRY_VOID(step(index->set_bound_principal_user_id(t, reply.user_id)));
  TRY_VOID(step(index->set_requires_personal_credential(t, true)));
  // account_email looks for this access mode. A workspace without such a row does not count as
  // account-managed, so cached_credential would not restore its credential.
  TRY_VOID(step(index->set_personal_access_metadata(t, std::string("account"), reply.personal_email)));
  return {};
}

Expected<void, WorkOsError> store_session(std::string_view tenant_id, const PersonalTokens& session) {
  PersonalSessionRecord record{session.access_token, session.refresh_token, session.expires_at, session.sub,
                               std::string(tenant_id)};
  return store_personal_session(tenant_id, record);
}

Expected<std::optional<std::string>, ScopeBridgeError> account_email(std::string_view tenant_id) {
  auto email = indexed_account_email(*tenants_index(), tenant_id);
  if (!email) return std::unexpected(malformed(std::move(email).error()));
  return std::move(*email);
}

Expected<std::optional<std::string>, std::string> cached_credential(std::string_view tenant_id) {
  auto first = TRY(read_own(tenant_id));
  if (first) return first;
  auto email = account_email(tenant_id);
  if (!email) return std::unexpected(email.error().display());
  // Not account-managed, so there is no sign-in to repeat: the answer is none and not an error.
  if (!*email) return std::optional<std::string>{};
  // Held across the network exchange. If callers A and B both miss, A restores while B waits, and
  // B then finds the credential in its second read. restore must not call back into
  // cached_credential, which would lock again.
  std::lock_guard lock(credential_restore_lock());
  // Another caller may have restored it while this one waited.
  auto again = TRY(read_own(tenant_id));
  if (again) return again;
  TRY_VOID(restore(tenant_id, **email));
  // Read again because restore also succeeds when there was no session to sign in with; the result
  // is then none.
  return read_own(tenant_id);
}

}  // namespace velmoria::auth::personal_account
