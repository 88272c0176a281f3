/*
 * Runs and retires the member's call processor on blocking workers, and builds the services a
 * cycle draws on: a model function, a sign-in probe, a grant probe and the data folder.
 * `local_call_cycle` passes those services to `local_call_cycle_with`, which fetches the shared
 * `CallConsumerState` from the app and hands both to `calls::run_local_cycle`. Cycle and close
 * meet in that state: when the app holds none, a cycle answers unavailable, while a close succeeds
 * with nothing to do. The services hold the app handle by reference, so it must outlive them.
 */
#include "commands/calls/local_call.h"

#include "auth/keyring_token_store.h"
#include "commands/router/model_routes.h"
#include "commands/router/router_invoke.h"
#include "core/app_paths.h"
#include "router_invoke/account_descriptors.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/health_store.h"
#include "router_invoke/machine_gate.h"
#include "router_invoke/own_subscriptions.h"

namespace velmoria::commands {
namespace {

using calls::CallMaxCause;
using calls::Failure;

// The unit prompt is the whole instruction: it replaces the program's own system prompt, as the
// edge scan's does, and the call's text travels on standard input.
constexpr bool kReplaceSystemPrompt = true;

}  // namespace

// Three outcomes keep a cause the interface can show; any other error becomes Unavailable without
// one. A Shell error counts as NotLinked only when its text, less the kind prefix, equals
// `kClaudeMaxNotDetected` exactly, so a message that merely contains that text ends as plain
// Unavailable.
Failure model_failure(const IpcError& error) {
  switch (error.kind()) {
    case IpcError::Kind::NeedsReauth: return Failure::max(CallMaxCause::NeedsReauth);
    case IpcError::Kind::QuotaExhausted: return Failure::max(CallMaxCause::Capped);
    case IpcError::Kind::Shell:
      if (error.without_kind_prefix() == router_invoke::kClaudeMaxNotDetected) return Failure::max(CallMaxCause::NotLinked);
      break;
    default: break;
  }
  return Failure::of(Failure::Kind::Unavailable);
}

// The routes and authorizer are built once here and shared by later calls of the returned
// function. The lambda holds `tenant` by value because it can run after the caller's string is
// gone.
decltype(calls::Io::model) call_unit_model(const AppHandle& app, const std::string& tenant,
                                           std::shared_ptr<std::atomic<bool>> stop) {
  auto routes = std::make_shared<ModelRoutes>(app.context());
  auto authorizer = router_invoke::machine_subscription_authorizer_for_run(app, tenant, false);
  return [routes, authorizer, tenant, stop](const std::string& prompt, calls::Kind kind,
                                            calls::LeasedAttempt& attempt) -> Expected<void, Failure> {
    // A processor already stopped gets Closed before any request is built. The same flag goes to
    // the route as `stopped`, so a stop raised after this test can still be seen there.
    if (stop->load(std::memory_order_seq_cst)) return std::unexpected(Failure::of(Failure::Kind::Closed));
    auto request = router_invoke::judgment_request(tenant);
    request.user = prompt;
    request.provider_override = "claude-max";
    request.model_override = kind == calls::Kind::Scan ? "haiku" : "sonnet";
    router_invoke::StopProbe stopped = [stop] { return stop->load(std::memory_order_seq_cst); };
    auto reply = router_invoke::route_text_claude_max_with_mode(routes->services, request, authorizer, &attempt,
                                                                kReplaceSystemPrompt, stopped, false);
    // The reply's own value is dropped: success is just a signal to the caller, and the unit's
    // work goes through `attempt`.
    if (!reply) return std::unexpected(model_failure(reply.error()));
    return {};
  };
}

// Keeps two cases apart that callers treat differently: nullopt means the registry or its grants
// could not be read, an empty list means they were read and nothing is granted.
std::optional<std::vector<accounts::CliAccount>> granted_accounts(const Context& context, const std::string& tenant) {
  auto loaded = accounts::load_default(accounts::CLAUDE, context);
  if (!loaded) return std::nullopt;
  auto granted = loaded->registry.accounts_granted_to(tenant, accounts::CLAUDE.registry_noun);
  if (!granted) return std::nullopt;
  return std::move(*granted);
}

// One usable account is enough: with A needing a sign-in and B not, the answer is true; with both
// needing one, false. An unread grant list also answers false, so a failed read never passes for a
// finished sign-in.
bool resign_in_done(const std::optional<std::vector<accounts::CliAccount>>& granted,
                    const accounts::HealthStore& health) {
  if (!granted) return false;
  if (granted->empty()) return health.get("default") != accounts::AccountHealth::needs_reauth;
  for (const auto& account : *granted)
    if (health.get(account.id) != accounts::AccountHealth::needs_reauth) return true;
  return false;
}

// Each tenant-taking service is a factory: it is called with a tenant and returns a function bound
// to its own copy of that id.
calls::CycleServices production_cycle_services(const AppHandle& app) {
  calls::CycleServices services;
  services.model = [&app](const std::string& tenant, std::shared_ptr<std::atomic<bool>> stop) {
    return call_unit_model(app, tenant, std::move(stop));
  };
  services.resign_in = [&app](const std::string& tenant) -> calls::ResignInProbe {
    return [&app, tenant] {
      // Accounts and health are loaded anew on every probe, not captured once, so a sign-in or
      // grant saved between two probes can be noticed.
      auto granted = granted_accounts(app.context(), tenant);
      // Leaving here spares loading the health store; `resign_in_done` would answer false for an
      // unread list as well.
      if (!granted) return false;
      return resign_in_done(granted, accounts::HealthStore::load_default(app.context()));
    };
  };
  services.granted = [&app](const std::string& tenant) -> calls::GrantedProbe {
    return [&app, tenant]() -> std::optional<std::vector<std::string>> {
      auto granted = granted_accounts(app.context(), tenant);
      // An unreadable registry must stay nullopt; returning an empty list instead would claim that
      // the workspace has no grants.
      if (!granted) return std::nullopt;
      std::vector<std::string> ids;
      for (const auto& account : *granted) ids.push_back(account.id);
      return ids;
    };
  };
  services.app_data = [&app]() -> std::optional<std::filesystem::path> {
    auto folder = resolve_app_data(app.context());
    // The reason the folder could not be resolved is dropped; the cycle learns only that there is
    // none.
    if (!folder) return std::nullopt;
    return *folder;
  };
  return services;
}

Async<Expected<CallCycleView, IpcError>> local_call_cycle(AppHandle& app, std::string tenant_id, std::string owner_id) {
  return local_call_cycle_with(app, std::move(tenant_id), std::move(owner_id), production_cycle_services(app));
}

// A cycle that throws leaves its record poisoned (later cycles answer BUSY) and, through the
// dropped-worker answer, says "call_processing_unavailable" once.
Async<Expected<CallCycleView, IpcError>> local_call_cycle_with(AppHandle& app, std::string tenant_id,
                                                               std::string owner_id, calls::CycleServices services) {
  // Strings and services are moved into the worker because it may run after this function has
  // returned. The second lambda supplies the answer when the worker gives none.
  return run_blocking_or(
      [&app, tenant_id = std::move(tenant_id), owner_id = std::move(owner_id),
       services = std::move(services)]() -> Expected<CallCycleView, IpcError> {
        auto* state = app.state<calls::CallConsumerState>();
        if (state == nullptr) return std::unexpected(calls::cycle_unavailable());
        auto answer = calls::run_local_cycle(app, *state, services, tenant_id, owner_id);
        if (!answer) return std::unexpected(answer.error());
        return CallCycleView{answer->state, answer->max_cause};
      },
      []() -> Expected<CallCycleView, IpcError> { return std::unexpected(calls::cycle_unavailable()); });
}

// The answer is the same whether or not a processor matched `owner_id`, so closing twice, or
// closing before any cycle has run, is not an error.
Async<Expected<std::monostate, IpcError>> local_call_close(AppHandle& app, std::string owner_id, bool drain) {
  return run_blocking_or(
      [&app, owner_id = std::move(owner_id), drain]() -> Expected<std::monostate, IpcError> {
        if (auto* state = app.state<calls::CallConsumerState>()) calls::retire_matching(*state, owner_id, drain);
        return std::monostate{};
      },
      []() -> Expected<std::monostate, IpcError> { return std::unexpected(calls::cycle_unavailable()); });
}

void declare_local_call_commands(CommandTable& table) {
  // The names in braces follow the handler's parameters after `app`, in order; reordering one side
  // alone would bind the wrong values.
  table.add("local_call_cycle", &local_call_cycle, {"tenant_id", "owner_id"})
      .owner(16)
      .doc(" Runs one cycle of the member's local call processor for the active workspace and says what\n"
           " it ended on. The interface polls it; `ownerId` names the window that drives the processor.");
  table.add("local_call_close", &local_call_close, {"owner_id", "drain"})
      .owner(16)
      .doc(" Retires the processor of `ownerId`: with `drain` it finishes what it holds first.");
}

}  // namespace velmoria::commands
