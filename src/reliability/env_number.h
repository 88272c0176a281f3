// Numbers the reliability settings read from the environment, on every use. An unset, empty,
// unparsable or zero value means the default, so no setting can be turned into zero by accident.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/context.h"

namespace velmoria::reliability {

// The variable trimmed of white space and read as an unsigned 64-bit decimal (one leading "+"
// allowed); `fallback` when unset, not valid UTF-8, empty, signed "-", not a number, too large or 0.
std::uint64_t env_u64(const Context& context, std::string_view name, std::uint64_t fallback);

// Megabytes (units of 1,048,576 bytes) as bytes; 2^44 MB or more saturates at the largest value.
std::uint64_t megabytes_to_bytes(std::uint64_t megabytes);
// Days as seconds, saturating.
std::uint64_t days_to_seconds(std::uint64_t days);

// A variable that is set at all (the empty text included) counts as a switch that is on; a value
// that is not valid UTF-8 counts as unset.
bool switch_is_set(const Context& context, std::string_view name);
// Whether the variable is set at all, to any value: an empty one or one that is not UTF-8 included.
bool variable_present(const Context& context, std::string_view name);

}  // namespace velmoria::reliability
