/*
 * Binds the probe run to the real keyring, runtime and model calls and exposes it as a command.
 * The command moves its work to a blocking worker, where the authorizer is made first; then the
 * credential, the base URL and the subscription scope are checked before a DeviceBriefCalls table
 * is filled and given to device_brief_core. The bound calls share one credential, base URL and
 * authorizer for the whole run, but look the bearer up anew each time they need it.
 */
#include "commands/first_proof_device_brief/device_brief_command.h"

#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "auth/personal_plane.h"
#include "auth/services.h"
#include "commands/first_proof_device_brief/device_brief_calls.h"
#include "commands/router/model_routes.h"
#include "commands/router/router_invoke.h"
#include "core/log.h"
#include "retrieval/fetch.h"
#include "retrieval/runtime_access.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/machine_gate.h"
#include "router_invoke/route_request.h"
#include "router_invoke/sentences.h"
#include "runtime/client.h"

namespace velmoria::commands::first_proof_device_brief {

namespace {

// The bearer for one call; a failed lookup read by bearer_resolution_error.
Expected<std::string, IpcError> bearer_for(const std::string& tenant_id) {
  // The result has two layers: a failed read of the keychain, and a successful read that found no
  // token. They become different RuntimeErrors, so only the second turns into the scope access
  // error.
  auto bearer = auth::get_token(auth::keyring(), tenant_id);
  // The backend detail is looked at only when the kind is Backend; the short circuit keeps that
  // order.
  if (!bearer)
    return std::unexpected(bearer_resolution_error(runtime::RuntimeError::Keychain{
        {"keychain access failed", bearer.error().kind == auth::KeychainError::Kind::Backend &&
                                       bearer.error().backend.keyring_unavailable()}}));
  if (!*bearer) return std::unexpected(bearer_resolution_error(runtime::RuntimeError::MissingToken{tenant_id}));
  return std::move(**bearer);
}

// Runs on the worker thread. The bound calls capture locals of this function by reference, so they
// may be used only while it is running.
Expected<DeviceBriefOutcome, IpcError> device_brief_blocking(const AppHandle& app, const std::string& tenant_id,
                                                             std::uint32_t max_citations,
                                                             const router_invoke::RunAuthorizer& authorizer) {
  const auto read = auth::cached_personal_credential_read(tenant_id);
  // An unreadable keychain is told apart from an absent credential, since the second is cured by
  // attaching one and the first is not.
  if (read.state == auth::CachedCredentialRead::State::Unreadable)
    return std::unexpected(IpcError::runtime("personal_credential_unreadable: the keychain could not be read for this scope"));
  if (read.state == auth::CachedCredentialRead::State::Absent || !read.credential)
    return std::unexpected(IpcError::runtime(
        "zovud uriri device brief needs this brain's personal credential on this device, and none is attached"));
  // One copy serves every fetch, attestation and submission, so the personal credential stays the
  // same throughout the run.
  const std::optional<std::string> credential = read.credential;
  // True means outside the machine-subscription scope.
  const bool denied = router_invoke::machine_subscription_access(tenant_id);
  auto base = TRY(retrieval::runtime_base());
  // Reported after the base URL is resolved: when both fail, the caller sees the base URL error.
  if (denied) return std::unexpected(IpcError::shell(std::string(router_invoke::kScopeDenial)));

  // Has to outlive the calls below, because services refers into it.
  const ModelRoutes routes(app.context());
  const auto& services = routes.services;

  DeviceBriefCalls calls;
  calls.fetch = [&](std::uint32_t probe) -> Expected<retrieval::RetrievalResponse, IpcError> {
    auto bearer = TRY(bearer_for(tenant_id));
    // Every probe sends the same query text; first_proof_probe, 0 to 7, is what differs between
    // them.
    retrieval::SourcesQuery q{.base_url = base,
                              .bearer = std::move(bearer),
                              .tenant_id = tenant_id,
                              .query = std::string(kProbeQuery),
                              .max_citations = max_citations,
                              .personal_credential = credential,
                              .first_proof_probe = probe};
    auto reply = retrieval::fetch_sources_with_probe(q);
    // The bearer was moved into the query, so this is the copy to wipe, and only once the fetch
    // has returned.
    runtime::wipe(q.bearer);
    return reply;
  };
  calls.scan_unit = [&](std::string_view text) {
    return edge_scan::scan_scope_unit_on_max(services, tenant_id, text, authorizer);
  };
  // If the bearer lookup fails, TRY returns that error and no attestation is sent.
  calls.attest = [&](const std::vector<edge_scan::ContentVerdict>& pairs) -> Expected<std::uint32_t, IpcError> {
    return edge_scan::attest_sources_scan(base, TRY(bearer_for(tenant_id)), credential, pairs);
  };
  calls.model = [&](std::string_view system, std::string_view user,
                    std::optional<std::string_view> model) -> Expected<std::string, IpcError> {
    // An absent model stays absent and leaves the route's choice alone; the classifier call, for
    // one, passes a name. The views are copied because max_call takes owned strings.
    auto reply = TRY(max_call(services, tenant_id, std::string(system), std::string(user),
                              model ? std::optional<std::string>(*model) : std::nullopt, authorizer));
    return std::move(reply.text);
  };
  calls.submit = [&](const std::vector<DeviceBriefObservation>& observations,
                     bool completed_empty) -> Expected<DeviceBriefResponse, IpcError> {
    auto bearer = TRY(bearer_for(tenant_id));
    auto reply = submit_device_brief(base, bearer, tenant_id, credential, observations, completed_empty);
    // Wiped before the reply is returned, whether the submission succeeded or failed.
    runtime::wipe(bearer);
    return reply;
  };
  calls.log = [](std::string_view line) { log_line("{}", line); };
  // Runs to its end before returning, which keeps the reference captures above valid.
  return device_brief_core(calls);
}

}  // namespace

Async<Expected<DeviceBriefOutcome, IpcError>> first_proof_device_brief(AppHandle& app, std::string tenant_id,
                                                                       std::optional<std::uint32_t> max_citations,
                                                                       State<auth::ActiveTenant>) {
  // The tenant id is moved into the closure because the worker may start after this function has
  // returned. app is captured by reference and must outlive the work. A missing max_citations
  // becomes 5.
  return run_blocking("zovud uriri device brief", [&app, tenant_id = std::move(tenant_id),
                                                   max = max_citations.value_or(kDefaultMaxCitations)] {
    // Pinned first: every model call of the run is admitted through this one authorizer. The
    // principal is read from the keyring, so even this waits for the worker.
    const router_invoke::RunAuthorizer authorizer =
        router_invoke::machine_subscription_authorizer_for_run(app, tenant_id, false);
    return device_brief_blocking(app, tenant_id, max, authorizer);
  });
}

void declare_device_brief_commands(CommandTable& table) {
  // The two names match, in order, the parameters the caller supplies; app and the active tenant
  // state are not among them.
  table.add("first_proof_device_brief", &first_proof_device_brief, {"tenant_id", "max_citations"})
      .owner(20)
      .doc(" Computes the onboarding brief on this device for a sealed personal brain without an inference key:\n"
           " up to eight probes on the member's own subscriptions, at most three observations posted. A run that\n"
           " posts nothing answers a `blocked` code, not an error.");
}

}  // namespace velmoria::commands::first_proof_device_brief
