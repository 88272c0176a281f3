// JSON-RPC 2.0 messages as the client writes them: one compact JSON object per line, the members
// of every object in byte order of their keys, so a request reads `id`, `jsonrpc`, `method`, `params`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace velmoria::mcp_host {

// `value` as one compact line (no newline), object keys sorted bytewise at every depth. Text
// that is not valid UTF-8 is written with U+FFFD in its place rather than failing.
std::string jsonrpc_line(const Json& value);

// {"id":id,"jsonrpc":"2.0","method":method,"params":params} as one line.
std::string request_line(std::uint64_t id, std::string_view method, const Json& params);
// A notification: no id; params only when given.
std::string notification_line(std::string_view method, const std::optional<Json>& params = std::nullopt);

// The text of a string member of an object; empty when `value` is not an object, the member is
// absent or it is not a string.
std::string str_at(const Json& value, std::string_view key);

// The request id a received message answers: its `id` when that is an unsigned integer (or a
// non-negative signed one). Ids written as strings, or any other form, answer nothing.
std::optional<std::uint64_t> reply_id(const Json& message);

}  // namespace velmoria::mcp_host
