// One route attempt: build the provider request, dispatch on the route's provider through a table
// of drivers, measure the wall time, write the audit row and the telemetry span, add the tokens to
// the calling run's roll-up, and turn a driver failure into the one error the member sees.
// Providers without a driver are refused at once ("unknown provider: {p}"), as is "nvidia-build",
// each with its audit row and no span.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/context.h"
#include "ipc/ipc_error.h"
#include "router/presets.h"
#include "router_invoke/authorizer.h"
#include "router_invoke/provider.h"
#include "router_invoke/route_request.h"
#include "router_invoke/sentences.h"

namespace velmoria::router_invoke {

// A meeting-call unit of work; attempts only hand it to the Claude route.
class CallUnitAttempt;

// Polled by long attempts: true once the caller's run was stopped.
using StopProbe = std::function<bool()>;
StopProbe never_stopped();

// What a driver is given for one attempt.
struct AttemptCall {
  const std::optional<std::string>& tenant;  // trimmed by the decision
  const router::PresetRoute& route;
  const RouterInvokeRequest& request;
  const ProviderRequest& provider_request;
  const RunAuthorizer& authorizer;
  CallUnitAttempt* unit;
  bool skip_unhealthy_accounts;
  const StopProbe& stop_probe;
};

// What a driver answers besides the provider's outcome, for the audit row and the answer.
struct DriverOutcome {
  ProviderResult result = std::unexpected(ProviderError::shape_unexpected("no outcome"));
  std::optional<std::string> claude_account_id;
  std::optional<std::string> byok_account_id;
  std::optional<std::string> cli_excerpt;  // already sanitised and cut
  bool extra_fallback = false;             // a backup account of the same provider served
};

// A driver answers its outcome, or an early refusal (an account choice that failed before anything
// ran), which the attempt records and answers unchanged.
using Driver = std::function<Expected<DriverOutcome, IpcError>(const AttemptCall&)>;

class DriverTable {
 public:
  // Adds or replaces the provider's driver.
  DriverTable& add(std::string provider, Driver driver);
  const Driver* find(std::string_view provider) const;

 private:
  std::vector<std::pair<std::string, Driver>> drivers_;
};

struct AttemptServices {
  const Context& context;  // the clock and the audit log's home
  const DriverTable& drivers;
};

// The member-facing error of a driver failure on a route of `provider`.
IpcError attempt_failure_error(std::string_view provider, const ProviderError& error);
// The sentence of a Claude pool whose every account refused with output nobody could classify.
std::string pool_sentence(const ProviderError& error);

Expected<RouterInvokeResponse, IpcError> attempt_route_with_unit(
    const AttemptServices& services, const std::optional<std::string>& tenant, const router::PresetRoute& route,
    const RouterInvokeRequest& request, std::uint32_t max_tokens, bool is_fallback, const RunAuthorizer& authorizer,
    CallUnitAttempt* unit, bool skip_unhealthy_accounts, const StopProbe& stop_probe);

}  // namespace velmoria::router_invoke
