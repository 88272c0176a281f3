/*
 * Puts the keyring's token functions behind the runtime's TokenStore interface, turning each
 * KeychainError into a text and a flag that says whether no keyring could be reached.
 */
#include "auth/keyring_token_store.h"

#include "auth/keyring.h"
#include "auth/services.h"
#include "auth/tenant_identity.h"
#include "auth/tenants_index.h"

namespace velmoria::auth {
namespace {

// A missing bearer is a successful read and passes through as an empty optional; only real
// failures become errors.
runtime::TokenRead as_token_read(Expected<std::optional<std::string>, KeychainError> read) {
  if (!read) {
    // The backend's own sentence helps a log reader; the member only ever sees a fixed one.
    const KeychainError& e = read.error();
    const bool backend = e.kind == KeychainError::Kind::Backend;
    std::string text = backend ? e.backend.display() : e.display();
    // The flag is true for NoService and NoKeyring, and false for a locked item or an index error.
    return std::unexpected(runtime::TokenStoreError{std::move(text), backend && e.backend.keyring_unavailable()});
  }
  return std::move(*read);
}

}  // namespace

runtime::TokenRead KeyringTokenStore::get(std::string_view tenant_id) {
  return as_token_read(get_token(keyring(), tenant_id));
}

runtime::TokenRead KeyringTokenStore::peek(std::string_view tenant_id) {
  return as_token_read(peek_token(keyring(), tenant_id));
}

Expected<void, runtime::TokenStoreError> KeyringTokenStore::store(std::string_view tenant_id, std::string_view bearer) {
  auto stored = store_token(keyring(), *tenants_index(), tenant_id, LabelUpdate::keep_existing(human_label(tenant_id)),
                            bearer);
  if (!stored)
    return std::unexpected(runtime::TokenStoreError{
        stored.error().display(),
        stored.error().kind == KeychainError::Kind::Backend && stored.error().backend.keyring_unavailable()});
  return {};
}

std::shared_ptr<runtime::TokenStore> keyring_token_store() {
  // Initialisation of a local static is thread-safe, so all callers share one instance.
  static const auto store = std::make_shared<KeyringTokenStore>();
  return store;
}

}  // namespace velmoria::auth
