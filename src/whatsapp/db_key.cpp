/*
 * Checks, creates and removes the one keychain entry that holds the database key; the three
 * functions that touch it share the same server and variable names.
 */
#include "whatsapp/db_key.h"

#include "whatsapp/saved_state.h"

namespace velmoria::whatsapp {

bool is_db_key(std::string_view value) {
  if (value.size() != 64) return false;
  for (char c : value) {
    bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

Expected<std::string, IpcError> ensure_db_key(const auth::Keyring& keyring) {
  // A failed read ends here and is not taken for an absent key, because a new key would overwrite
  // the stored one.
  auto stored = auth::get_mcp_secret(keyring, kBridgeSecretServer, kDbKeyVariable);
  if (!stored) return std::unexpected(IpcError::runtime(stored.error().display()));
  if (*stored && is_db_key(**stored)) return std::move(**stored);
  // 32 random bytes give 64 hexadecimal digits, the form is_db_key accepts next time.
  std::string key = random_hex();
  auto kept = auth::store_mcp_secret(keyring, kBridgeSecretServer, kDbKeyVariable, key);
  if (!kept) return std::unexpected(IpcError::runtime(kept.error().display()));
  return key;
}

Expected<void, IpcError> delete_db_key(const auth::Keyring& keyring) {
  auto removed = auth::delete_mcp_secret(keyring, kBridgeSecretServer, kDbKeyVariable);
  if (!removed) return std::unexpected(IpcError::runtime(removed.error().display()));
  return {};
}

}  // namespace velmoria::whatsapp
