// The route decision for one routed text call: the workspace's machine-subscription scope, the
// presets of this machine, the workspace's governance (residency), a provider pin or a chosen
// Claude account, then the category's primary route and its fallback, each through the
// machine-subscription gate. When nothing served, one honest sentence instead of a raw error.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "ipc/ipc_error.h"
#include "router/presets.h"
#include "router_invoke/attempt.h"
#include "router_invoke/authorizer.h"
#include "router_invoke/governance.h"
#include "router_invoke/route_request.h"

namespace velmoria::router_invoke {

// What the decision reads besides the request. Every call asks each of them anew.
struct RouteServices {
  const Context& context;
  const DriverTable& drivers;
  // The presets of the programs found on this machine: one per category.
  std::function<std::vector<router::Preset>()> presets;
  std::function<Expected<EffectiveGovernance, runtime::RuntimeError>(std::string_view tenant_id)> governance;
  // True when machine-subscription accounts are denied for the tenant.
  std::function<bool(const std::optional<std::string>& tenant_id)> machine_access_denied;
  // Whether the member relies on programs of a kind (member_program_use): when nothing could be
  // used, a program of theirs that went away is said instead of "no account"; empty: not asked.
  std::function<bool(router::CliKind)> program_use{};

  AttemptServices attempt_services() const { return AttemptServices{context, drivers}; }
};

// The call's token budget: its max_tokens, else the effort's API budget, else 4096.
std::uint32_t token_budget(const RouterInvokeRequest& request);
// A copy of the error when it is already a sentence the member can act on; else none.
std::optional<IpcError> finished_sentence(const std::optional<IpcError>& error);
// The one error of a routed call whose attempts all failed.
IpcError honest_route_failure(const std::optional<IpcError>& primary, const std::optional<IpcError>& fallback);

// Routes of machine-subscription providers ask the authorizer; a denial is recorded and refused.
Expected<void, IpcError> authorize_machine_subscription_route(const Context& context, const router::PresetRoute& route,
                                                              const RouterInvokeRequest& request,
                                                              std::uint32_t max_tokens, bool is_fallback,
                                                              const RunAuthorizer& authorizer);

// The gate, then the attempt.
Expected<RouterInvokeResponse, IpcError> attempt_route_authorized_with_unit(
    const AttemptServices& services, const std::optional<std::string>& tenant, const router::PresetRoute& route,
    const RouterInvokeRequest& request, std::uint32_t max_tokens, bool is_fallback, const RunAuthorizer& authorizer,
    CallUnitAttempt* unit, bool skip_unhealthy_accounts, const StopProbe& stop_probe);

// Blocking: files, programs and the network. Run it on a worker.
Expected<RouterInvokeResponse, IpcError> route_text_authorized(const RouteServices& services,
                                                               const RouterInvokeRequest& request,
                                                               const RunAuthorizer& authorizer);

}  // namespace velmoria::router_invoke
