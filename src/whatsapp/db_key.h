// The key of the bridge's message database: a tool-server secret in the keychain, 64 hexadecimal
// characters, handed to the bridge only through its environment and never logged.
#pragma once

#include <string>
#include <string_view>

#include "auth/keyring.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::whatsapp {

inline constexpr std::string_view kBridgeSecretServer = "velmoria-whatsapp-bridge";
inline constexpr std::string_view kDbKeyVariable = "WHATSAPP_DB_KEY";

// Exactly 64 characters, each 0-9, a-f or A-F.
bool is_db_key(std::string_view value);

// The stored key when it has the right form; otherwise a new one, stored first. Keychain failures
// are of the runtime kind with the keychain error's text.
Expected<std::string, IpcError> ensure_db_key(const auth::Keyring& keyring);

// Removes the key (disconnect).
Expected<void, IpcError> delete_db_key(const auth::Keyring& keyring);

}  // namespace velmoria::whatsapp
