// The words a failed start is answered, listed and logged with. A server's error may quote what
// it was given (a key, a bearer token, the values of its own environment), so the text is read
// as what a program sent back: the server's own values masked wherever and however they stand
// (another case, an escape, percent-encoding, inside a base64 credential), the redactor's returned
// reading after, then the cut. The reason at its start stays.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

#include "ipc/ipc_error.h"
#include "mcp_host/host.h"

namespace velmoria::mcp_host {

// How long a start failure's text is kept and answered at most.
inline constexpr std::size_t kMaxStartFailureBytes = 4096;
// A value shorter than this is no secret worth the words it would mask ("1", "on", "dev").
inline constexpr std::size_t kShortestMaskedValue = 4;

// `text` with every value of `own_values` masked, then the returned reading, then cut.
std::string start_failure_text(std::string_view text, const std::map<std::string, std::string>& own_values = {});
// The failure with its text so (a failure of a kind that carries no text of its own stays).
IpcError shown_start_failure(const IpcError& failure, const std::map<std::string, std::string>& own_values = {});
// A start's result with its failure so, for a server started with `spawn`'s environment.
Expected<McpHandle, IpcError> shown_start(Expected<McpHandle, IpcError> start, const McpConfig& spawn);

}  // namespace velmoria::mcp_host
