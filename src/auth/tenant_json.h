// Strict JSON reading for the tenant files and the runtime replies of the tenant and scope Parts:
// a key given twice in one object is an error instead of "last one wins", and small typed readers
// that tell a missing key from a null one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace velmoria::auth {

// Parses one JSON document; trailing non-white-space text, a repeated key in any object and
// nesting deeper than the core parser allows are errors.
Expected<Json, JsonReadError> parse_json_strict(std::string_view text);

// Field readers over an object. `required_*` fail on a missing key; `optional_*` read a missing
// key and null alike as empty. Each fails on a value of another type, naming the key.
Expected<std::string, JsonReadError> required_string(const Json& object, std::string_view key);
Expected<std::optional<std::string>, JsonReadError> optional_string(const Json& object, std::string_view key);
Expected<std::optional<bool>, JsonReadError> optional_bool(const Json& object, std::string_view key);
// A non-negative integer that fits 64 bits; `fallback` when the key is missing (null is an error).
Expected<std::uint64_t, JsonReadError> u64_or(const Json& object, std::string_view key, std::uint64_t fallback);

}  // namespace velmoria::auth
