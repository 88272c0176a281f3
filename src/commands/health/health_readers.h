// Strict readers of the coach's two runtime replies and their status tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/health/health_records.h"
#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::health {

// The body alone; the reader's message names the member at fault.
Expected<CoachGroundingResponse, std::string> read_coach_grounding(std::string_view body);
Expected<ValidateResponse, std::string> read_validate(std::string_view body);

// A reply by its status; {detail} of a refusal is the body's detail.
Expected<CoachGroundingResponse, IpcError> parse_coach_grounding(std::uint16_t status, std::string_view body);
Expected<ValidateResponse, IpcError> parse_validate(std::uint16_t status, std::string_view body);

// {} without a focus, else {"focus": the focus as given}.
Json coach_grounding_body(const std::optional<std::string>& focus);

}  // namespace velmoria::commands::health
