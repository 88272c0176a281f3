// Removing a tenant's runtime bearer from the keyring (storing goes through store_token, which
// keeps the bearer and its index row in step).
#pragma once

#include <string_view>

#include "auth/keyring.h"

namespace velmoria::auth {

// Deletes the tenant's bearer after checking the id; an item already gone counts as deleted.
Expected<void, KeychainError> delete_token(const Keyring& keyring, std::string_view tenant_id);

}  // namespace velmoria::auth
