// The calls desk: the member's discovered calls page by page, one call's processing status, and
// the member's answer to the question a call puts to them. Runtime only, in the member's own name;
// every argument is checked before anything is sent and every reply against its closed record.
#pragma once

#include <optional>
#include <string>

#include "router_invoke/call_records/call_associations_records.h"
#include "router_invoke/call_records/call_status_records.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands {

inline constexpr std::string_view kCallStatusUnavailable = "call_status_unavailable";
inline constexpr std::string_view kCallStatusDenied = "call_status_denied";
inline constexpr std::string_view kCallStatusChanged = "call_status_changed";
inline constexpr std::string_view kCallStatusClosed = "call_status_closed";

struct CallResolutionBody {
  std::string job_id;
  std::string expected_stage_hash;
  CallRuleClient client;
  std::optional<CallRuleEvent> event_ref;
  std::optional<std::string> candidate_key;
  std::optional<std::string> expected_binding_token;
  VELMORIA_RECORD(CallResolutionBody, "")
  static constexpr auto fields() {
    return std::tuple{field("job_id", &CallResolutionBody::job_id),
                      field("expected_stage_hash", &CallResolutionBody::expected_stage_hash),
                      field("client", &CallResolutionBody::client),
                      field("event_ref", &CallResolutionBody::event_ref),
                      field("candidate_key", &CallResolutionBody::candidate_key),
                      field("expected_binding_token", &CallResolutionBody::expected_binding_token)};
  }
  bool operator==(const CallResolutionBody&) const = default;
};

// The local tests of a resolution, in their order; none when it may be sent.
bool resolution_sendable(std::string_view call, const CallResolutionBody& body);

Async<Expected<CallDiscoveryPage, IpcError>> call_discovery_list(AppHandle& app, std::string tenant_id,
                                                                 std::optional<std::string> cursor);
Async<Expected<CallProcessingStatus, IpcError>> call_processing_status(AppHandle& app, std::string tenant_id,
                                                                       std::string call_id,
                                                                       std::string source_revision);
Async<Expected<CallProcessingStatus, IpcError>> call_processing_resolve(AppHandle& app, std::string tenant_id,
                                                                        std::string call_id, CallResolutionBody body);

void declare_call_status_commands(CommandTable& table);

}  // namespace velmoria::commands

namespace velmoria {

template <>
struct JsonCodec<commands::CallResolutionBody> {
  static JsonResult<commands::CallResolutionBody> read(const Json& j);
  static Json write(const commands::CallResolutionBody& v);
};

}  // namespace velmoria
