// What the commands that work in a member's folder load first: the folder facts of this member and
// application, and the agent-folder grant store as it is now (its changes logged to the
// application log). The jail is probed once for both.
#pragma once

#include <cstdint>

#include "agent_grants/grant_store.h"
#include "agent_grants/run_root.h"
#include "core/context.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

struct AppGrants {
  grants::RootFacts facts;
  grants::FileGrantStore store;
};

// The context's clock in milliseconds since the epoch; 0 before it.
std::uint64_t now_ms_of(const Context& context);

// `context` must outlive the store, which logs its changes through it.
Expected<AppGrants, IpcError> load_app_grants(const Context& context);

}  // namespace velmoria::commands
