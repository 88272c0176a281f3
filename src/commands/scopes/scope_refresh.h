// Keeping scope bearers fresh from the interface: one scope on the reconnect path, or a sweep of
// every indexed scope before the Master view fans out. Each scope is refreshed under its own lock.
#pragma once

#include <string>
#include <vector>

#include "auth/scope_refresh.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

Async<Expected<auth::ScopeRefreshResult, IpcError>> scope_ensure_fresh(std::string tenant_id,
                                                                       State<auth::ScopeRefreshLocks> locks);
Async<Expected<std::vector<auth::ScopeRefreshResult>, IpcError>> scopes_ensure_fresh(State<auth::ScopeRefreshLocks> locks);

void declare_scope_refresh_commands(CommandTable& table);

}  // namespace velmoria::commands
