// Ending the member's identity on this machine: the current team session is revoked at the identity
// provider, every team and personal identity session of the known tenants leaves the keyring, the
// active session is cleared and the remembered organisation is forgotten. Runtime bearers, the
// personal credential, tool-server secrets, the index rows and the active tenant stay. Idempotent.
#pragma once

#include <functional>

#include "core/error.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"

namespace velmoria::auth {

// Blocks (keyring, network, disk): run it on a worker. It first waits for the boot restore, however
// long that takes, so a session the restore is about to make active is signed out too.
// `stop_call_consumer` (when given) ends the local call consumer once the sessions are gone and
// before the remembered organisation is forgotten.
Expected<void, IpcError> sign_out(AppHandle& app, const std::function<void()>& stop_call_consumer = {});

}  // namespace velmoria::auth
