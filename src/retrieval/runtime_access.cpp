/*
 * Reads a tenant's keychain token and the runtime's base URL, turning a failure of either read
 * into an IpcError for the caller.
 */
#include "retrieval/runtime_access.h"

#include <fmt/format.h>

#include "auth/scope_http.h"
#include "auth/services.h"
#include "runtime/client.h"

namespace velmoria::retrieval {

Expected<std::string, IpcError> stored_bearer(const std::string& tenant_id) {
  // The outer result tells whether the keychain could be read; the inner optional tells whether it
  // held a token for this tenant.
  auto bearer = auth::get_token(auth::keyring(), tenant_id);
  if (!bearer) return std::unexpected(IpcError::runtime(auth::shown_keychain_failure(bearer.error())));
  if (!*bearer)
    return std::unexpected(
        IpcError::runtime(fmt::format("active tenant {} has no token in keychain (was it deleted?)", tenant_id)));
  return std::move(**bearer);
}

Expected<std::string, IpcError> runtime_base() {
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  return auth::without_trailing_slashes(*base);
}

}  // namespace velmoria::retrieval
