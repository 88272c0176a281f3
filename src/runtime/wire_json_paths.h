// The two readers parse_wire_json (wire_json.h) combines, apart for tests and measurements. The
// direct one reads the text straight into the value and answers nullopt for any text it leaves to
// the event parser (a malformed one, or a rare form such as a float that underflows); the event
// parser gives every refusal its message and offset.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/wire_json.h"

namespace velmoria::runtime {

std::optional<WireValue> parse_wire_json_direct(std::string_view text);
WireResult<WireValue> parse_wire_json_events(std::string_view text);

}  // namespace velmoria::runtime
