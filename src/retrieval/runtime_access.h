// What every brain call reads before its request: the tenant's stored bearer, in the runtime
// client's own sentences for its absence and its failure, and the runtime's base URL without its
// trailing "/" characters.
#pragma once

#include <string>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::retrieval {

// "active tenant <id> has no token in keychain (was it deleted?)" or "keychain access failed".
Expected<std::string, IpcError> stored_bearer(const std::string& tenant_id);
// The base URL as the runtime client converts its refusal.
Expected<std::string, IpcError> runtime_base();

}  // namespace velmoria::retrieval
