// Reading and writing the back end's one JSON type (`Json`, in schema/json_type.h).
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "schema/json_type.h"

namespace velmoria {

// What went wrong reading a JSON value into a typed value. The message reads like
// "invalid type: string \"x\", expected u64" or "missing field `tenantId`".
struct JsonReadError {
  std::string message;
  const std::string& display() const { return message; }
};

// "string \"abc\"", "integer `-1`", "floating point `1.5`", "null", "map", "sequence", "boolean `true`".
std::string describe_json_value(const Json& value);

JsonReadError invalid_type(const Json& value, std::string_view expected);

// What every JSON reader checks before parsing: nesting within bounds, and no NUL byte anywhere
// (the parser would take one for the end of the text and accept `{...}\0garbage`; JSON has no
// place for a raw NUL, so only white space may follow the value).
std::expected<void, JsonReadError> check_json_text(std::string_view text);

// Parses text into JSON; the error carries the parser's position message.
std::expected<Json, JsonReadError> parse_json(std::string_view text);

// Writes compact JSON; invalid UTF-8 in a string is an error rather than a silent replacement.
std::expected<std::string, JsonReadError> dump_json(const Json& value);

// "line L column C" of where a parser stopped: `offset` counts from 1 the byte it stopped at, as the
// parsers do, and is one past the end when the text ran out.
std::string parse_position(std::string_view text, std::size_t offset);

// The member `key` of an object, or null when it has none.
const Json* json_member(const Json& object, std::string_view key);

// An optional text member: absent or null leaves `out` as it was; a member of another type is false.
bool read_optional_text(const Json& object, std::string_view key, std::optional<std::string>& out);

}  // namespace velmoria
