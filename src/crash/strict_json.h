// JSON for the reliability journals and markers, where a key given twice makes the whole text
// unreadable instead of one of the two values silently winning.
#pragma once

#include <optional>
#include <string_view>

#include "core/json.h"

namespace velmoria::crash {

// The value of `text` (the whole text must be one JSON value), or nothing when it does not parse
// or any object in it repeats a key.
std::optional<Json> parse_json_unique_keys(std::string_view text);

}  // namespace velmoria::crash
