// The operations desk's pass: proposed operating rules for the named tenant (administrators
// only), with its own bearer; it proposes and writes nothing.
#pragma once

#include <string>

#include "commands/operations/ops_records.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands::operations {

Async<Expected<OperationsBundle, IpcError>> ops_run_pass(std::string tenant_id);

void declare_operations_commands(CommandTable& table);

}  // namespace velmoria::commands::operations
