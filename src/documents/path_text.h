// The check every path a caller names goes through before anything is opened. The system reads a
// name only up to its first NUL, so a name checked whole would be opened cut short: a NUL, like
// every other control character, never reaches a path walk.
#pragma once

#include <string_view>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::documents {

// U+0000..U+001F and U+007F..U+009F, as UTF-8 bytes.
bool holds_control_character(std::string_view text);

// "document path must not contain control characters" (`what` names the path: "document path",
// "vault path").
Expected<void, IpcError> refuse_control_characters(std::string_view path, std::string_view what = "document path");

}  // namespace velmoria::documents
