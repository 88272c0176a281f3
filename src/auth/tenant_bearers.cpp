/*
 * Checks the id before touching the keyring and wraps a backend failure, so callers see one error
 * type.
 */
#include "auth/tenant_bearers.h"

namespace velmoria::auth {

Expected<void, KeychainError> delete_token(const Keyring& keyring, std::string_view tenant_id) {
  TRY_VOID(validate_tenant_id(tenant_id));
  auto removed = keyring.remove(kBearerService, tenant_id);
  if (!removed) return std::unexpected(KeychainError::of_backend(removed.error()));
  return {};
}

}  // namespace velmoria::auth
