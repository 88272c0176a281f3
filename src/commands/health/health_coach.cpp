/*
 * Runs one health coaching request from the command to the checked answer. The command refuses a
 * company scope or a scope id that does not resolve at once, then moves to a blocking worker that
 * fixes the authorizer and the base URL. From these the steps of CoachSteps are built as closures,
 * and coach_with drives them: grounding first, scans and attestation while units are pending, then
 * the model call and the check of its text. Grounding and validation share one POST helper;
 * attestation sends its own bearer and credential.
 */
#include "commands/health/health_coach.h"

#include <utility>

#include "auth/keyring_token_store.h"
#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "commands/health/health_readers.h"
#include "commands/personal_brain/plane_call.h"
#include "commands/router/model_routes.h"
#include "commands/router/router_invoke.h"
#include "commands/home/home_call.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/machine_gate.h"
#include "router_invoke/own_subscriptions.h"
#include "runtime/client.h"

namespace velmoria::commands::health {

namespace {

constexpr std::string_view kGroundingPath = "/health/coach-grounding";
constexpr std::string_view kAttestPath = "/health/attest-scan";
constexpr std::string_view kValidatePath = "/health/validate-coaching";

// One POST of the coach under the scope's bearer and credential: the reply's status and text.
Expected<std::string, IpcError> post_plane(const std::string& scope_id, std::string_view path, Json body,
                                           std::uint16_t& status) {
  personal_brain::PlaneCall call{scope_id, "POST", std::string(path), std::move(body), {}};
  // The coach's replies are judged by their own tables alone.
  call.personal_access_reader = false;
  // A failed call returns here before status is written, so callers look at status only after
  // their own TRY has passed.
  auto reply = TRY(personal_brain::send_personal_plane_call(call));
  status = reply.status;
  return std::move(reply.body);
}

Expected<HealthMaxCoaching, IpcError> coach_blocking(const AppHandle& app, const std::string& scope_id,
                                                     const std::optional<std::string>& focus,
                                                     const router_invoke::RunAuthorizer& authorizer,
                                                     const std::string& base) {
  // Read once and reused by each attestation of the run, while the bearer is read afresh every
  // time.
  const std::optional<std::string> credential = auth::cached_personal_credential_for(scope_id);
  const auto lease = edge_scan::ScanLease::unbounded();
  const ModelRoutes routes(app.context());
  const auto& services = routes.services;

  CoachSteps steps;
  // The steps capture this function's locals by reference, which holds because coach_with runs
  // them before this frame ends; a step kept for later would dangle.
  steps.fetch_grounding = [&]() -> Expected<CoachGroundingResponse, IpcError> {
    std::uint16_t status = 0;
    auto body = TRY(post_plane(scope_id, kGroundingPath, coach_grounding_body(focus), status));
    return parse_coach_grounding(status, body);
  };
  steps.scan_unit = [&](std::string_view text) {
    return edge_scan::scan_unit_on_max(text, [&](std::string_view excerpt) {
      return edge_scan::scan_on_max(services, scope_id, excerpt, authorizer);
    });
  };
  steps.attest = [&](const std::vector<edge_scan::ContentVerdict>& pairs) -> Expected<std::uint32_t, IpcError> {
    std::string bearer = TRY(home::priority_bearer(scope_id));
    // Kept in a variable instead of going through TRY, so the bearer is wiped when the call
    // returns an error as well as on success.
    auto count = edge_scan::run_attest_scan_call(base, kAttestPath, bearer, credential, pairs);
    runtime::wipe(bearer);
    return count;
  };
  steps.coach = [&](std::string_view system, std::string_view user) {
    auto request = router_invoke::judgment_request(scope_id);
    request.system = std::string(system);
    request.user = std::string(user);
    return router_invoke::route_text_own_subscriptions(services, request, authorizer);
  };
  steps.validate = [&](std::string_view text) -> Expected<ValidateResponse, IpcError> {
    std::uint16_t status = 0;
    auto body = TRY(post_plane(scope_id, kValidatePath, Json{{"coaching_text", std::string(text)}}, status));
    return parse_validate(status, body);
  };
  return coach_with(steps, lease);
}

}  // namespace

Async<Expected<HealthMaxCoaching, IpcError>> health_coach_on_max(AppHandle& app, std::string scope_id,
                                                                 std::optional<std::string> focus,
                                                                 std::string scope_type, State<auth::ActiveTenant>) {
  using R = Expected<HealthMaxCoaching, IpcError>;
  // Only the exact text "company" is refused here; other values go on to resolve_personal_scope.
  if (scope_type == "company") return Async<R>::ready(std::unexpected(IpcError::sentence(IpcError::Kind::Runtime, std::string(kPersonalScopeOnly))));
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  // app is captured by reference and must outlive the worker, while the scope and the focus move
  // into the closure because this function's own copies end with it.
  return run_blocking("health coach on max", [&app, scope = std::move(*scope), focus = std::move(focus)]() -> R {
    // Pinned first: every model call of the run is held to whoever is signed in now. The
    // principal is read from the keyring, so even this waits for the worker.
    const router_invoke::RunAuthorizer authorizer =
        router_invoke::machine_subscription_authorizer_for_run(app, scope, false);
    // Settled before the first step, so a run without a base URL fails before a scan or a model
    // call is spent on it.
    const std::string base = TRY(home::base_url());
    return coach_blocking(app, scope, focus, authorizer, base);
  });
}

void declare_health_commands(CommandTable& table) {
  // The three names stand for the handler's middle parameters in order; the app handle and the
  // tenant state have no entry.
  table.add("health_coach_on_max", &health_coach_on_max, {"scope_id", "focus", "scope_type"})
      .owner(19)
      .doc(" Coaching over the member's sealed health readings on their own subscriptions, every untrusted unit\n"
           " scanned and attested first and the text checked by the runtime's safety gate; `provider` \"none\"\n"
           " with the runtime's `reason` when there is nothing to coach on.");
}

}  // namespace velmoria::commands::health
