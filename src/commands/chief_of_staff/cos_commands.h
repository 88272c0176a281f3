// The chief-of-staff desk: the weekly pass (a draft bundle that sends and writes nothing) and the
// confirm of one proposed decision into the tenant's brain, replayed by its key when repeated.
// Both act for the named tenant with its own bearer, never the active tenant.
#pragma once

#include <string>

#include "commands/chief_of_staff/cos_records.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands::chief_of_staff {

Async<Expected<ChiefOfStaffBundle, IpcError>> cos_run_pass(std::string tenant_id);
Async<Expected<ConfirmDecisionResult, IpcError>> cos_confirm_decision(std::string tenant_id, std::string title,
                                                                      std::string rationale);

void declare_chief_of_staff_commands(CommandTable& table);

}  // namespace velmoria::commands::chief_of_staff
