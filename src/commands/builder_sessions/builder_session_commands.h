// Starting (or replaying) a builder session from a wish, for the scope the interface names: one
// POST with the scope's bearer, accepted only as a complete start.
#pragma once

#include <string>

#include "auth/active_tenant.h"
#include "commands/builder_sessions/builder_session_records.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands::builder_sessions {

Async<Expected<BuilderSessionStartResponse, IpcError>> builder_session_start(std::string tenant_id,
                                                                             BuilderSessionStartRequest request,
                                                                             State<auth::ActiveTenant>);

void declare_builder_session_commands(CommandTable& table);

}  // namespace velmoria::commands::builder_sessions
