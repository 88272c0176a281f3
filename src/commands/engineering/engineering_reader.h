// The readers of the engineering canvas's runtime replies: a status and a body in, the record or
// the command's runtime-kind error out.
#pragma once

#include <cstdint>
#include <string_view>

#include "commands/engineering/engineering_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::engineering {

Expected<EngineeringRoadmap, IpcError> parse_roadmap(std::uint16_t status, std::string_view body);
Expected<EngineeringGuardChain, IpcError> parse_guard_chain(std::uint16_t status, std::string_view body);

}  // namespace velmoria::commands::engineering
