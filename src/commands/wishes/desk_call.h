// The one runtime exchange the wish and room commands share: a fresh client per call, one limit on
// the whole call, only the headers a command sets, and a reply read whole up to 10 MiB as lossy
// UTF-8. Each desk maps the outcome by its own reply rule.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/http.h"

namespace velmoria::commands::wishes {

inline constexpr std::size_t kReplyCap = 10 * 1024 * 1024;
inline constexpr std::chrono::seconds kDeskCallLimit{30};

// kDeskCallLimit, or VELMORIA_DESK_CALL_LIMIT_MS when set to a positive number (tests shorten it).
std::chrono::milliseconds desk_call_limit();

// The stored bearer, with the runtime client's own texts for no bearer and a keychain failure.
Expected<std::string, IpcError> desk_bearer(std::string_view tenant_id);

// A request carrying the bearer and the call limit; the bearer copy is wiped by the caller's request.
runtime::HttpRequest desk_request(std::string_view method, std::string url, std::string_view bearer);

struct DeskAnswer {
  std::uint16_t status = 0;
  // The body as text, bytes that are not UTF-8 replaced; or why it could not be read (the
  // connection broke, or it ran past kReplyCap).
  Expected<std::string, std::string> text;
};

// Sends once. The answer, whatever its status, or the transport's text when none arrived.
Expected<DeskAnswer, std::string> desk_exchange(runtime::HttpRequest request);

// The answer of a reply as it came off the wire (the readers' and fuzzers' entry); the second
// takes the body over rather than copying it.
DeskAnswer desk_answer(const runtime::HttpResponse& response);
DeskAnswer desk_answer(runtime::HttpResponse&& response);

}  // namespace velmoria::commands::wishes
