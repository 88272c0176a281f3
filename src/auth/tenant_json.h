// Strict JSON reading for the tenant files and the runtime replies of the tenant and scope calls:
// a key given twice in one object is an error instead of "last one wins", and small typed readers
// that tell a missing key from a null one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace velmoria::auth {

// Parses one JSON document; trailing non-white-space text, a repeated key in any object and
// nesting deeper than the core parser allows are errors.
Expected<Json, JsonReadError> parse_json_strict(std::string_view text);

// "missing field `key`".
JsonReadError missing_field(std::string_view key);
// "field `key`: invalid type: …, expected <expected>".
JsonReadError field_type_error(std::string_view key, const Json& value, std::string_view expected);

// Field readers over an object. `required_*` fail on a missing key; `optional_*` read a missing
// key and null alike as empty; `*_or` answer their fallback for a missing key only (null is an
// error). Each fails on a value of another type, naming the key.
Expected<std::string, JsonReadError> required_string(const Json& object, std::string_view key);
Expected<std::optional<std::string>, JsonReadError> optional_string(const Json& object, std::string_view key);
Expected<bool, JsonReadError> required_bool(const Json& object, std::string_view key);
Expected<std::optional<bool>, JsonReadError> optional_bool(const Json& object, std::string_view key);
Expected<bool, JsonReadError> bool_or(const Json& object, std::string_view key, bool fallback);
// A whole number that fits a signed 64-bit integer.
Expected<std::int64_t, JsonReadError> required_i64(const Json& object, std::string_view key);
// A non-negative integer that fits 32 bits.
Expected<std::uint32_t, JsonReadError> required_u32(const Json& object, std::string_view key);
Expected<std::uint32_t, JsonReadError> u32_or(const Json& object, std::string_view key, std::uint32_t fallback);
// A non-negative integer that fits 64 bits.
Expected<std::uint64_t, JsonReadError> u64_or(const Json& object, std::string_view key, std::uint64_t fallback);
// An array of strings; `string_list_or_empty` reads a missing key as no strings.
Expected<std::vector<std::string>, JsonReadError> required_string_list(const Json& object, std::string_view key);
Expected<std::vector<std::string>, JsonReadError> string_list_or_empty(const Json& object, std::string_view key);
// The array itself, for a caller that reads its elements; `optional_array` answers null for a
// missing key.
Expected<const Json*, JsonReadError> required_array(const Json& object, std::string_view key);
Expected<const Json*, JsonReadError> optional_array(const Json& object, std::string_view key);

}  // namespace velmoria::auth
