// Coaching over the member's own sealed health readings. The runtime composes the prompts over the
// readings and names the untrusted units it will not use until their scan verdicts are attested;
// the device scans those on the member's Claude Max, runs the coaching on the member's own
// subscriptions and has the runtime's safety gate judge the text before it is answered.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "auth/active_tenant.h"
#include "commands/health/health_records.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "ipc/async.h"
#include "ipc/command_table.h"
#include "router_invoke/route_request.h"

namespace velmoria::commands::health {

inline constexpr std::string_view kPersonalScopeOnly =
    "Health coaching runs on your own sealed readings, so it stays in your personal scope. That is a limit on the "
    "readings, not on your Max account, which works in your company workspaces too.";
inline constexpr std::string_view kEmptyCoaching = "the model returned empty coaching";

// The network and model steps of one coaching run, each a blocking call.
struct CoachSteps {
  // Reads the bearer and fetches the grounding once.
  std::function<Expected<CoachGroundingResponse, IpcError>()> fetch_grounding;
  // Scans one unit's text (the unit rules of the edge scan).
  std::function<Expected<std::string, IpcError>(std::string_view text)> scan_unit;
  // Reads the bearer and attests the pairs.
  std::function<Expected<std::uint32_t, IpcError>(const std::vector<edge_scan::ContentVerdict>&)> attest;
  // One text call on the member's own subscriptions.
  std::function<Expected<router_invoke::RouterInvokeResponse, IpcError>(std::string_view system, std::string_view user)>
      coach;
  // Reads the bearer and has the runtime validate the text.
  std::function<Expected<ValidateResponse, IpcError>(std::string_view text)> validate;
};

// The run after the scope, the authorizer and the base URL are settled.
Expected<HealthMaxCoaching, IpcError> coach_with(const CoachSteps& steps, const edge_scan::ScanLease& lease);

Async<Expected<HealthMaxCoaching, IpcError>> health_coach_on_max(AppHandle& app, std::string scope_id,
                                                                 std::optional<std::string> focus,
                                                                 std::string scope_type, State<auth::ActiveTenant>);

void declare_health_commands(CommandTable& table);

}  // namespace velmoria::commands::health
