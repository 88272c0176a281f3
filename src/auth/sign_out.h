// Ending the member's identity on this machine: the current team session is revoked at the identity
// provider, every team and personal identity session of the known tenants leaves the keyring, the
// active session is cleared and the remembered organisation is forgotten. Runtime bearers, the
// personal credential, tool-server secrets, the index rows and the active tenant stay. Idempotent.
#pragma once

#include <chrono>

#include "core/error.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"

namespace velmoria::auth {

// How long sign-out waits for the boot restore before going on without it.
inline constexpr std::chrono::seconds kSignOutRestoreWait{30};

// Blocks (keyring, network, disk): run it on a worker. `restore_wait` bounds the wait for the boot
// restore.
Expected<void, IpcError> sign_out(AppHandle& app, std::chrono::milliseconds restore_wait = kSignOutRestoreWait);

}  // namespace velmoria::auth
