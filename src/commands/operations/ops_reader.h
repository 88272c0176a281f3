// The operations pass reader: a status and a body in, the bundle or the runtime-kind error out.
#pragma once

#include <cstdint>
#include <string_view>

#include "commands/operations/ops_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::operations {

Expected<OperationsBundle, IpcError> parse_run_bundle(std::uint16_t status, std::string_view body);

}  // namespace velmoria::commands::operations
