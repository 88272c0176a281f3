// Calls that must run on the member's own subscriptions only (their `claude` and `codex`
// programs), never on API keys or the category presets: the writing drafts, the health coach and
// the device brief try both engines in the member's order; the meeting-call units and the edge
// injection scan run on the member's Claude Max alone. An engine that is not on this computer is
// not a failure: it is reported only when nothing else could answer.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "ipc/ipc_error.h"
#include "router/detect.h"
#include "router_config/member_engines.h"
#include "router_invoke/attempt.h"
#include "router_invoke/authorizer.h"
#include "router_invoke/route_request.h"

namespace velmoria::router_invoke {

// The three sentences that mean "this engine is not on this computer".
inline constexpr std::string_view kClaudeMaxNotDetected =
    "Claude Max (the `claude` CLI) was not detected. Writing drafts run on your own Claude Max subscription at zero "
    "added API cost and count toward its weekly usage limit. Sign in to Claude Code, or link a Max account in Connect.";
bool is_engine_unavailable(const IpcError& error);

// What the entries read besides the request; every call asks each of them anew.
struct OwnSubscriptionServices {
  AttemptServices attempt;
  std::function<std::vector<router::DetectedCli>()> detect;
  // True when machine-subscription accounts are denied for the tenant (the check trims it).
  std::function<bool(const std::optional<std::string>&)> machine_access_denied;
  // The member's order, or why it could not be read (never the default in its place).
  std::function<Expected<router_config::member_engines::EngineOrder, IpcError>()> engine_order;

  // The machine seen through `context`; both must outlive the services.
  static OwnSubscriptionServices for_context(const Context& context, const DriverTable& drivers);
};

// A "judgment" request of the tenant (kept as given) with empty prompts, for callers to fill in.
RouterInvokeRequest judgment_request(std::string_view tenant_id);

// One call on the member's own Claude Max only. Blocking: run it on a worker.
Expected<RouterInvokeResponse, IpcError> route_text_claude_max_with_mode(
    const OwnSubscriptionServices& services, const RouterInvokeRequest& request, const RunAuthorizer& authorizer,
    CallUnitAttempt* unit, bool skip_unhealthy_accounts, const StopProbe& stop_probe, bool is_fallback);

// The member's two own engines in the member's order; the first answer wins. Blocking.
Expected<RouterInvokeResponse, IpcError> route_text_own_subscriptions(const OwnSubscriptionServices& services,
                                                                      const RouterInvokeRequest& request,
                                                                      const RunAuthorizer& authorizer);

}  // namespace velmoria::router_invoke
