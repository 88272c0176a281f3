/*
 * Runs a text call on the member's own Claude or Codex program and picks the next engine when one
 * cannot answer. Each engine gets a fixed route, a check that its program is present and a check
 * that the tenant may use machine accounts, then goes through the shared attempt code with the
 * caller's authorizer. The two-engine entry walks the member's order and sorts errors into real
 * failures and engines that are merely unavailable, which decides both the fallback flag and the
 * error finally returned.
 */
#include "router_invoke/own_subscriptions.h"
#include "router_invoke/program_start.h"

#include <algorithm>

#include "router_invoke/audit_row.h"
#include "router_invoke/decision.h"
#include "router_invoke/provider.h"

namespace velmoria::router_invoke {

namespace {

bool detected(const std::vector<router::DetectedCli>& found, router::CliKind kind) {
  return std::any_of(found.begin(), found.end(), [&](const router::DetectedCli& cli) { return cli.kind == kind; });
}

// The caller's model override is passed on unchecked, unlike on the Codex route; without one the
// model is "sonnet".
router::PresetRoute own_claude_route(const RouterInvokeRequest& request) {
  return router::PresetRoute{"claude-max", router::CliKind::Claude, request.model_override.value_or("sonnet"),
                             "writing draft on the operator's own Claude Max (VMA-1987)", std::nullopt};
}

router::PresetRoute own_codex_route(const RouterInvokeRequest& request) {
  // One request may be tried on both engines, so an override that does not suit Codex is replaced
  // by "codex-default" instead of failing the call.
  const bool compatible =
      request.model_override && model_is_compatible_with_provider("openai-codex", *request.model_override);
  return router::PresetRoute{"openai-codex", router::CliKind::Codex,
                             compatible ? *request.model_override : std::string("codex-default"),
                             "the member's own work on their Codex (tickets#5590)", std::nullopt};
}

// Looks for the program before checking access, so a computer without Codex gives the "not
// installed" error and no denial is audited. The Claude entry checks in the opposite order.
Expected<RouterInvokeResponse, IpcError> own_codex(const OwnSubscriptionServices& services,
                                                   const RouterInvokeRequest& request, const RunAuthorizer& authorizer,
                                                   bool is_fallback) {
  if (!detected(services.detect(), router::CliKind::Codex))
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kCodexNotInstalled)));
  const std::uint32_t budget = token_budget(request);
  const router::PresetRoute route = own_codex_route(request);
  // The caller's request stays untouched, because its model override may still be needed for the
  // other engine.
  RouterInvokeRequest copy = request;
  copy.model_override.reset();  // the route carries the model
  if (services.machine_access_denied(copy.tenant_id))
    return std::unexpected(audit_machine_subscription_denied(services.attempt.context, route, copy, budget, is_fallback,
                                                             kScopeDeniedCode, kScopeDenial));
  return attempt_route_authorized_with_unit(services.attempt, copy.tenant_id, route, copy, budget, is_fallback,
                                            authorizer, nullptr, false, never_stopped());
}

}  // namespace

// Recognises the errors by their exact text once the kind prefix is removed, so an error built
// with other wording counts as a real failure. A Codex that is installed but not signed in also
// counts as unavailable.
bool is_engine_unavailable(const IpcError& error) {
  if (error.kind() != IpcError::Kind::Shell) return false;
  const std::string text = error.without_kind_prefix();
  return text == kClaudeMaxNotDetected || text == kCodexNotInstalled || text == kCodexNotSignedIn;
}

// The callables that detect programs and read the order keep a reference to `context`, and run
// when they are called, not here.
OwnSubscriptionServices OwnSubscriptionServices::for_context(const Context& context, const DriverTable& drivers) {
  return OwnSubscriptionServices{
      AttemptServices{context, drivers},
      [&context] { return router::detect_all(context); },
      [](const std::optional<std::string>& tenant) { return machine_subscription_access(tenant); },
      [&context] { return router_config::member_engines::member_order(context); },
  };
}

RouterInvokeRequest judgment_request(std::string_view tenant_id) {
  RouterInvokeRequest request;
  request.tenant_id = std::string(tenant_id);
  request.category = router::PresetCategory::Judgment;
  request.effort = router::ReasoningEffort::Auto;
  return request;
}

// Access is checked first, so a denied tenant gets an audited denial even on a computer without
// Claude. `unit`, the account-health choice and the stop probe are handed on to the attempt
// unchanged.
Expected<RouterInvokeResponse, IpcError> route_text_claude_max_with_mode(
    const OwnSubscriptionServices& services, const RouterInvokeRequest& request, const RunAuthorizer& authorizer,
    CallUnitAttempt* unit, bool skip_unhealthy_accounts, const StopProbe& stop_probe, bool is_fallback) {
  const std::uint32_t budget = token_budget(request);
  const router::PresetRoute route = own_claude_route(request);
  if (services.machine_access_denied(request.tenant_id))
    return std::unexpected(audit_machine_subscription_denied(services.attempt.context, route, request, budget,
                                                             is_fallback, kScopeDeniedCode, kScopeDenial));
  if (!detected(services.detect(), router::CliKind::Claude))
    return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kClaudeMaxNotDetected)));
  return attempt_route_authorized_with_unit(services.attempt, request.tenant_id, route, request, budget, is_fallback,
                                            authorizer, unit, skip_unhealthy_accounts, stop_probe);
}

Expected<RouterInvokeResponse, IpcError> route_text_own_subscriptions(const OwnSubscriptionServices& services,
                                                                      const RouterInvokeRequest& request,
                                                                      const RunAuthorizer& authorizer) {
  // An order file that could not be read is said before anything runs, as the get command says it.
  const auto order = services.engine_order();
  if (!order) return std::unexpected(order.error());
  // Holds real failures only. An unavailable engine is kept apart, so it neither marks the next
  // engine as a fallback nor hides a real error.
  std::vector<IpcError> failures;
  std::optional<IpcError> unavailable_engine;
  for (const std::string& engine : *order) {
    // With Claude first and not detected, Codex runs with false; had Claude been tried and failed,
    // Codex would run with true.
    const bool is_fallback = !failures.empty();
    auto outcome = engine == "openai-codex"
                       ? own_codex(services, request, authorizer, is_fallback)
                       : route_text_claude_max_with_mode(services, request, authorizer, nullptr, false, never_stopped(),
                                                         is_fallback);
    if (outcome) {
      // Keeps a flag the attempt itself set, and adds the case where the other engine failed
      // before this one answered.
      outcome->used_fallback = outcome->used_fallback || !failures.empty();
      return outcome;
    }
    if (is_engine_unavailable(outcome.error())) {
      // Keeps the first one, so when neither engine is available the member hears about the one
      // they put first.
      if (!unavailable_engine) unavailable_engine = std::move(outcome).error();
    } else {
      failures.push_back(std::move(outcome).error());
    }
  }
  // One real failure is returned as it is, even when the other engine was unavailable: Claude
  // missing and Codex failing gives the Codex error. Two are merged into one error, in the order
  // they were tried.
  if (failures.size() == 1) return std::unexpected(std::move(failures.front()));
  if (failures.size() >= 2) return std::unexpected(honest_route_failure(failures[0], failures[1]));
  // Reached when there was no real failure, so a missing engine is reported only if nothing else
  // went wrong.
  if (unavailable_engine) return std::unexpected(std::move(*unavailable_engine));
  if (auto gone = gone_program_refusal(services.attempt.context, member_program_use(services.attempt.context)))
    return std::unexpected(std::move(*gone));
  return std::unexpected(IpcError::sentence(IpcError::Kind::Shell, std::string(kNothingToUse)));
}

}  // namespace velmoria::router_invoke
