// The chief-of-staff readers (a status and a body in, the record or the runtime-kind error out)
// and the decision text with its idempotency key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/chief_of_staff/cos_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::chief_of_staff {

Expected<ChiefOfStaffBundle, IpcError> parse_run_bundle(std::uint16_t status, std::string_view body);
Expected<ConfirmDecisionResult, IpcError> parse_confirm(std::uint16_t status, std::string_view body);

// The trimmed title, then "\n\nGrounding: " and the trimmed rationale when there is one; none
// when the title is blank.
std::optional<std::string> decision_text(std::string_view title, std::string_view rationale);
// The 32-bit FNV-1a hash of "decision:" and the text, as 8 lowercase hex digits: the form the
// runtime keys its decision replays on, so equal decisions share a key.
std::string decision_key(std::string_view text);

}  // namespace velmoria::commands::chief_of_staff
