// The device brief's calls that stand apart from its probe run: posting the observations, one
// text call on the member's own subscriptions, and the reading of a failed bearer lookup. Each
// blocks on the caller's thread and retries nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/first_proof_device_brief/device_brief_records.h"
#include "ipc/ipc_error.h"
#include "router_invoke/own_subscriptions.h"
#include "runtime/runtime_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::first_proof_device_brief {

inline constexpr std::size_t kRefusalQuoteChars = 400;

// A missing stored bearer is the reconnect error; anything else the general conversion.
IpcError bearer_resolution_error(const runtime::RuntimeError& error);

// The judgment request of the tenant with the two texts and, when given, the model override,
// routed on the member's own subscriptions in engine order under `authorizer`.
Expected<router_invoke::RouterInvokeResponse, IpcError> max_call(const router_invoke::OwnSubscriptionServices& services,
                                                                 std::string_view tenant_id, std::string system,
                                                                 std::string user,
                                                                 std::optional<std::string> model_override,
                                                                 const router_invoke::RunAuthorizer& authorizer);

// {"observations":[…]} and, on the settle of an empty run only, "completed_empty": true.
Json device_brief_body(const std::vector<DeviceBriefObservation>& observations, bool completed_empty);

runtime::WireResult<DeviceBriefResponse> read_device_brief_response(std::string_view body);

// The reply by status: a redirect is refused (the request carries the personal credential and
// follows none), a refusal quotes its first 400 characters, a success reads strictly.
Expected<DeviceBriefResponse, IpcError> parse_device_brief_reply(std::uint16_t status, std::string_view body,
                                                                  bool unreadable);

// POST {first_proof_url}/device-brief, 30 seconds, no redirect followed.
Expected<DeviceBriefResponse, IpcError> submit_device_brief(std::string_view base_url, std::string_view bearer,
                                                             std::string_view tenant_id,
                                                             const std::optional<std::string>& personal_credential,
                                                             const std::vector<DeviceBriefObservation>& observations,
                                                             bool completed_empty);

}  // namespace velmoria::commands::first_proof_device_brief
