// Requests to the bridge's loopback API: plain HTTP to 127.0.0.1 at the bridge's port, the API
// token as bearer, JSON bodies. A fresh client per request; no lock is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/json.h"

namespace velmoria::whatsapp {

inline constexpr std::chrono::seconds kBridgeRequestTimeLimit{10};

// A refusal (status 400 or above) carries its body when that is JSON; a transport failure
// (refused, too slow) or a body that is not JSON carries nothing.
struct BridgeFailure {
  std::optional<Json> body;
};

// The answer's body parsed as JSON, or the failure.
using BridgeReply = Expected<Json, BridgeFailure>;

BridgeReply bridge_get(std::uint16_t port, std::string_view path,
                       std::chrono::milliseconds time_limit = kBridgeRequestTimeLimit);
BridgeReply bridge_post(std::uint16_t port, std::string_view path, const Json& body,
                        std::chrono::milliseconds time_limit = kBridgeRequestTimeLimit);

}  // namespace velmoria::whatsapp
