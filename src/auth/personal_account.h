// The account-managed personal brain: a personal workspace tied to a personal e-mail address whose
// credential the runtime keeps and hands out at every personal-account sign-in. Holds the exchange
// (POST /auth/sign-in/workos/personal-account) with the checks every reply must pass, the filing of
// a checked reply, and the silent restore of a credential the keyring lost while a personal session
// survives. Everything blocks (network, keyring, index): run it on a worker.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/scope_bridge.h"
#include "auth/sign_in_seams.h"
#include "auth/workos_client.h"

namespace velmoria::auth::personal_account {

inline constexpr std::string_view kRoute = "/auth/sign-in/workos/personal-account";

// The one lock around a credential restore, for the whole process: concurrent readers of one
// workspace sign in to the runtime at most once.
std::mutex& credential_restore_lock();

// The e-mail trimmed, lower-cased, with exactly one "@" neither first nor last and no white
// space; otherwise the Malformed case "personal_email_required".
Expected<std::string, ScopeBridgeError> normalize_email(std::string_view email);

// Every reply field as expected: mode "account", status "active", role "member", a tenant (the
// expected one when given), the expected user (never empty), a bearer and a credential, and the
// normalised request e-mail. Any breach: Malformed "personal_account_identity_mismatch".
Expected<void, ScopeBridgeError> validate_response(const AccountSignInAnswer& reply, std::string_view normalised_email,
                                                   std::optional<std::string_view> expected_tenant_id,
                                                   std::string_view expected_user_id);

Expected<AccountSignInAnswer, ScopeBridgeError> fetch_account_sign_in(
    std::string_view base_url, std::string_view access_token, std::string_view personal_email,
    std::optional<std::string_view> company_access_token, std::optional<std::string_view> expected_tenant_id,
    std::string_view expected_user_id);

// Files a checked reply: the credential, the bearer (a new row is labelled "Personal"), then the
// row's facts. Stops at the first failure and keeps what it already stored.
Expected<void, ScopeBridgeError> store_account(const AccountSignInAnswer& reply);

// The personal session that went with the sign-in, written once.
Expected<void, WorkOsError> store_session(std::string_view tenant_id, const PersonalTokens& session);

// The e-mail of the workspace's account row (first row with access mode "account"); none when the
// workspace is not account-managed.
Expected<std::optional<std::string>, ScopeBridgeError> account_email(std::string_view tenant_id);

// The cached credential, restoring it over the network for an account-managed workspace whose
// keyring item is gone. Failures are texts only.
Expected<std::optional<std::string>, std::string> cached_credential(std::string_view tenant_id);

}  // namespace velmoria::auth::personal_account
