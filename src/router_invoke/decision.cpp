/*
 * Picks the provider route that answers a routed text call and reduces failed attempts to a single
 * error. route_text_authorized first settles the limits that hold for the whole call (tenant,
 * subscription scope, China egress, token budget), then follows either a pin, which gets one
 * attempt, or the category's primary and fallback, tried in that order after policy has removed
 * routes. Attempts go through attempt_route_authorized_with_unit, so the authorizer is asked
 * before a subscription route is tried. The failures are kept separately and ranked by
 * honest_route_failure. No state is kept between calls.
 */
#include "router_invoke/decision.h"

#include <fmt/format.h>

#include <algorithm>

#include "cli_output/model_failure.h"
#include "router_invoke/audit_row.h"
#include "router_invoke/program_start.h"
#include "router_invoke/provider.h"

namespace velmoria::router_invoke {

namespace {

constexpr std::uint32_t kDefaultBudget = 4096;

}  // namespace

std::uint32_t token_budget(const RouterInvokeRequest& request) {
  if (request.max_tokens) return *request.max_tokens;  // 0 is a value, not absence
  return router::api_max_tokens(request.effort).value_or(kDefaultBudget);
}

namespace {

// The first preset of the category wins. A category without one gets a preset with no routes:
// later the residency refusal is skipped because there was nothing to remove, no attempt runs, and
// the call ends with kNothingToUse.
router::Preset preset_for(const std::vector<router::Preset>& presets, router::PresetCategory category) {
  for (const auto& preset : presets)
    if (preset.category == category) return preset;
  return router::Preset{category, {}, std::nullopt, std::nullopt};
}

}  // namespace

// The error is returned unchanged, kind included, so callers can pass it straight to the member.
// For Shell errors the kind says too little, so the text decides: first an exact match with a
// known sentence, then a program-start sentence, then the failure class.
std::optional<IpcError> finished_sentence(const std::optional<IpcError>& error) {
  if (!error) return std::nullopt;
  switch (error->kind()) {
    case IpcError::Kind::QuotaExhausted:
    case IpcError::Kind::NeedsReauth:
    case IpcError::Kind::MaxPoolExhausted: return error;
    case IpcError::Kind::Shell: {
      // The known sentences carry no kind prefix, so the prefix has to go before comparing; with
      // it no exact match would succeed.
      const std::string message = error->without_kind_prefix();
      if (std::find(kFinishedSentences.begin(), kFinishedSentences.end(), message) != kFinishedSentences.end())
        return error;
      // A program that never started says so and what to do, whatever another route said.
      if (is_program_start_sentence(message)) return error;
      // An account out of credit, or one that may not make the request, is the account's own state
      // as a refused key is: the member acts on it, whatever another route said.
      const auto failure = cli_output::sentence_class(message);
      if (failure == cli_output::ModelFailureClass::Billing || failure == cli_output::ModelFailureClass::NotPermitted)
        return error;
      return std::nullopt;
    }
    // ApiKeyMissing ends up here too, which lets honest_route_failure treat it as a route that was
    // not set up.
    default: return std::nullopt;
  }
}

namespace {

// A model's failure worded from its class (busy, refused, out of reach…): said when no route has
// a finished sentence, which names the route's own account or key.
std::optional<IpcError> worded_failure(const std::optional<IpcError>& error) {
  if (!error || error->kind() != IpcError::Kind::Shell) return std::nullopt;
  if (!cli_output::is_model_failure_sentence(error->without_kind_prefix())) return std::nullopt;
  return error;
}

}  // namespace

// How useful the error is ranks above which route it came from. If the primary failed with a
// worded "busy" sentence and the fallback with NeedsReauth, the second check returns NeedsReauth
// before the worded checks run. Within one rank the primary goes first.
IpcError honest_route_failure(const std::optional<IpcError>& primary, const std::optional<IpcError>& fallback) {
  if (auto finished = finished_sentence(primary)) return *finished;
  if (auto finished = finished_sentence(fallback)) return *finished;
  if (auto worded = worded_failure(primary)) return *worded;
  if (auto worded = worded_failure(fallback)) return *worded;
  // What is left has no text fit to show, so it is replaced. One failure other than a missing key
  // gives kCouldNotReach; when both routes are absent or only lack a key, the answer is
  // kNothingToUse, which route_text_authorized looks for afterwards.
  auto real_failure = [](const std::optional<IpcError>& e) { return e && e->kind() != IpcError::Kind::ApiKeyMissing; };
  if (real_failure(primary) || real_failure(fallback)) return IpcError::sentence(IpcError::Kind::Shell, std::string(kCouldNotReach));
  return IpcError::sentence(IpcError::Kind::Shell, std::string(kNothingToUse));
}

Expected<void, IpcError> authorize_machine_subscription_route(const Context& context, const router::PresetRoute& route,
                                                              const RouterInvokeRequest& request,
                                                              std::uint32_t max_tokens, bool is_fallback,
                                                              const RunAuthorizer& authorizer) {
  // Other providers pass without the authorizer being called, so a denial can stop subscription
  // routes only.
  if (!is_machine_subscription_provider(route.provider)) return {};
  if (auto denial = authorizer())
    return std::unexpected(audit_machine_subscription_denied(context, route, request, max_tokens, is_fallback,
                                                             kPrincipalDeniedCode, *denial));
  return {};
}

Expected<RouterInvokeResponse, IpcError> attempt_route_authorized_with_unit(
    const AttemptServices& services, const std::optional<std::string>& tenant, const router::PresetRoute& route,
    const RouterInvokeRequest& request, std::uint32_t max_tokens, bool is_fallback, const RunAuthorizer& authorizer,
    CallUnitAttempt* unit, bool skip_unhealthy_accounts, const StopProbe& stop_probe) {
  // A denial returns here, before the provider is contacted. The authorizer is also handed on to
  // the attempt itself.
  TRY_VOID(authorize_machine_subscription_route(services.context, route, request, max_tokens, is_fallback, authorizer));
  return attempt_route_with_unit(services, tenant, route, request, max_tokens, is_fallback, authorizer, unit,
                                 skip_unhealthy_accounts, stop_probe);
}

Expected<RouterInvokeResponse, IpcError> route_text_authorized(const RouteServices& services,
                                                               const RouterInvokeRequest& request,
                                                               const RunAuthorizer& authorizer) {
  const std::optional<std::string> tenant = trimmed_nonblank(request.tenant_id);
  const bool denied = services.machine_access_denied(tenant);
  const std::vector<router::Preset> presets = services.presets();

  // Without a tenant no governance is read and this stays false, so China-egress providers are
  // refused. With a tenant, governance that cannot be read ends the call rather than falling back
  // to a default.
  bool allow_china_egress = false;
  if (tenant) {
    auto governance = services.governance(*tenant);
    if (!governance) return std::unexpected(IpcError::tenant(governance.error().display()));
    allow_china_egress = governance->allow_china_egress;
  }

  const router::Preset preset = preset_for(presets, request.category);
  const std::uint32_t budget = token_budget(request);
  const AttemptServices attempt = services.attempt_services();
  const StopProbe stop = never_stopped();
  // Both the refusal and its audit record come from this one call, so it must run only for a route
  // that is really being refused, with the flag telling which of the two routes it was.
  auto scope_refusal = [&](const router::PresetRoute& route, bool is_fallback) {
    return std::unexpected(audit_machine_subscription_denied(services.context, route, request, budget, is_fallback,
                                                             kScopeDeniedCode, kScopeDenial));
  };

  // This is a check, not a choice of route: once it passes, control goes on to the pin or the
  // category routes below. It means a request naming a machine account is refused even if another
  // provider would have served it.
  if (account_id_is_machine_selection(request)) {
    const router::PresetRoute route = pinned_route("claude-max", request, preset);
    if (denied) return scope_refusal(route, false);
    TRY_VOID(authorize_machine_subscription_route(services.context, route, request, budget, false, authorizer));
  }

  // A pin replaces the category's routes entirely. Scope is checked before residency, so a
  // provider barred by both gets the audited scope refusal.
  if (auto pin = pinned_provider(request)) {
    const router::PresetRoute route = pinned_route(*pin, request, preset);
    if (denied && is_machine_subscription_provider(*pin)) return scope_refusal(route, false);
    if (!residency_permits(*pin, allow_china_egress))
      return std::unexpected(IpcError::shell(
          fmt::format("{} is residency-denied by this workspace's policy (allow_china_egress={}), so it cannot be pinned "
                      "for this run",
                      *pin, allow_china_egress)));
    auto served = attempt_route_authorized_with_unit(attempt, tenant, route, request, budget, false, authorizer, nullptr,
                                                     false, stop);
    if (served) return served;
    // The text of the failure is kept but its kind is not: the error is rebuilt as a shell error
    // that explains why no other provider was tried.
    return std::unexpected(IpcError::shell(fmt::format(
        "this run was pinned to {}, so it did not fall back to another provider. {}", cli_output::provider_label(*pin),
        served.error().without_kind_prefix())));
  }

  std::optional<router::PresetRoute> primary = preset.primary;
  std::optional<router::PresetRoute> fallback = preset.fallback;
  // Taken before the residency filter clears anything, so that "policy removed every route" can be
  // told from "no route was configured". With primary minimax, no fallback and egress off, this is
  // true and both routes end empty, which gives the residency refusal. If only one of two routes
  // is removed, the other carries on silently.
  const bool any_route = primary || fallback;
  if (primary && !residency_permits(primary->provider, allow_china_egress)) primary.reset();
  if (fallback && !residency_permits(fallback->provider, allow_china_egress)) fallback.reset();
  if (any_route && !primary && !fallback)
    return std::unexpected(IpcError::shell(fmt::format("all configured routes for {} are residency-denied by governance "
                                                       "(allow_china_egress={})",
                                                       router::display_name(request.category), allow_china_egress)));
  if (denied) {
    std::optional<router::PresetRoute> dropped_primary, dropped_fallback;
    // The route is moved out rather than just cleared, because the refusal below still has to name
    // it.
    if (primary && is_machine_subscription_provider(primary->provider)) dropped_primary = std::exchange(primary, std::nullopt);
    if (fallback && is_machine_subscription_provider(fallback->provider))
      dropped_fallback = std::exchange(fallback, std::nullopt);
    // Refuse only when the scope took the last route. If a route of another kind remains, the call
    // continues with it and no refusal is recorded; if both were dropped, the primary is the one
    // reported.
    if ((dropped_primary || dropped_fallback) && !primary && !fallback)
      return dropped_primary ? scope_refusal(*dropped_primary, false) : scope_refusal(*dropped_fallback, true);
  }

  std::optional<IpcError> primary_failure, fallback_failure;
  if (primary) {
    auto served = attempt_route_authorized_with_unit(attempt, tenant, *primary, request, budget, false, authorizer,
                                                     nullptr, false, stop);
    if (served) return served;
    // Any failure leads on to the fallback, including the authorizer's denial of the primary.
    primary_failure = std::move(served).error();
  }
  if (fallback) {
    auto served = attempt_route_authorized_with_unit(attempt, tenant, *fallback, request, budget, true, authorizer,
                                                     nullptr, false, stop);
    if (served) return served;
    fallback_failure = std::move(served).error();
  }
  // With no attempt made, both arguments are empty and the result is kNothingToUse.
  IpcError failure = honest_route_failure(primary_failure, fallback_failure);
  // Nothing usable because a program the member relies on went away: that, not "no account".
  if (services.program_use && failure.without_kind_prefix() == kNothingToUse)
    if (auto gone = gone_program_refusal(services.context, services.program_use))
      return std::unexpected(std::move(*gone));
  return std::unexpected(std::move(failure));
}

}  // namespace velmoria::router_invoke
