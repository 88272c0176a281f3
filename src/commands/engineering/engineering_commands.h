// The engineering canvas's two read-only commands: the committed roadmap and the tenant's guard
// chain, each one GET with the tenant's own bearer. The tenant id only picks the bearer; it never
// reaches a URL.
#pragma once

#include <string>

#include "commands/engineering/engineering_records.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands::engineering {

Async<Expected<EngineeringRoadmap, IpcError>> engineering_roadmap(std::string tenant_id);
Async<Expected<EngineeringGuardChain, IpcError>> engineering_guard_chain(std::string tenant_id);

void declare_engineering_commands(CommandTable& table);

}  // namespace velmoria::commands::engineering
