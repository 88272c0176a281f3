// The sign-in state the setup hook creates, in its order: ActiveWorkOSSession, the boot session
// restore thread with BootSessionRestore, and the four pending ledgers.
#pragma once

#include <memory>

#include "auth/pending.h"
#include "ipc/app_handle.h"

namespace velmoria::auth {

// Registers ActiveWorkOSSession, starts the boot restore (after the active tenant was restored) and
// registers BootSessionRestore and the four ledgers.
void set_up_sign_in_state(AppHandle& app);

// Joins the boot restore before the managed state goes away.
void stop_sign_in_threads(AppHandle& app);

}  // namespace velmoria::auth
