// The few personal-plane steps the scope bridge and scope refresh take, composed over the
// installed personal plane (sign_in_seams.h) and the keyring: the cached credential of a
// workspace, the account e-mail of an account-managed brain, and the two personal sign-ins.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/scope_bridge.h"

namespace velmoria::auth {

// The keyring account of a workspace's credential, "<tenant id>:<user id>", or none when a part is
// refused (a tenant id outside the scope-id rules; a user id empty, over 256 bytes, or holding white
// space, a control character or ":").
std::optional<std::string> personal_credential_account(std::string_view tenant_id, std::string_view user_id);

// The workspace's cached credential (its own id as the user id), none, or the error text.
Expected<std::optional<std::string>, std::string> cached_personal_credential(std::string_view tenant_id);
// Deletes the credential item of (tenant, user); the outcome is not reported.
void delete_personal_credential(const Keyring& keyring, std::string_view tenant_id, std::string_view user_id);

// The e-mail on the first index row of the tenant whose personal access mode is "account".
Expected<std::optional<std::string>, std::string> indexed_account_email(TenantsIndex& index, std::string_view tenant_id);

// Signs in to the personal scope with the credential and stores the bearer; answers the scope id. A
// reply naming another scope is refused and stored nowhere.
Expected<std::string, std::string> provision_personal_scope(const ScopeDeps& deps, std::string_view access_token,
                                                            std::string_view credential,
                                                            std::string_view expected_scope);
// Signs in to an account-managed personal brain as `user_id` (the identity provider's user) and
// stores what it answers; answers the scope.
Expected<std::string, std::string> account_sign_in_and_store(std::string_view base_url, std::string_view access_token,
                                                             std::string_view email, std::string_view expected_scope,
                                                             std::string_view user_id);

}  // namespace velmoria::auth
