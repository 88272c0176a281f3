// The personal sign-in exchange: an identity-provider access token (signed in without an
// organisation) and the member's personal credential traded for the bearer of the member's personal
// scope, POST /auth/sign-in/workos/personal. The reply's recovery code and disclosure are handed
// back to the caller untouched and never kept or logged here. Blocks on the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/sign_in_seams.h"

namespace velmoria::auth::personal_scope_bridge {

inline constexpr std::string_view kRoute = "/auth/sign-in/workos/personal";

// One POST, no redirects followed, 30 seconds. The expected scope is sent trimmed, and only when
// it is not blank. The reply is returned unchecked: callers compare its tenant with theirs.
Expected<PersonalSignInAnswer, PersonalBridgeFailure> fetch_personal_sign_in(
    std::string_view base_url, std::string_view access_token, std::string_view personal_credential,
    std::optional<std::string_view> expected_tenant_id);

// The credential of a first personal sign-in on the default path: 32 random bytes as unpadded
// base64url (43 characters). The member never sees it.
std::string invisible_key();

}  // namespace velmoria::auth::personal_scope_bridge
