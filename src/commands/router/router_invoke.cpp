#include "commands/router/router_invoke.h"

#include "auth/keyring_token_store.h"
#include "router/detect.h"
#include "router_invoke/account_choice.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/claude_route.h"
#include "router_invoke/decision.h"
#include "router_invoke/governance.h"
#include "router_invoke/machine_gate.h"
#include "router_invoke/program_start.h"
#include "router_invoke/subscription_drivers_codex.h"
#include "router_invoke/subscription_drivers_gemini.h"

namespace velmoria::commands {

using namespace router_invoke;

DriverTable router_invoke_drivers(const Context& context, KeyAccounts& accounts) {
  DriverTable drivers;
  add_api_drivers(drivers, context, accounts);  // the three APIs and Ollama
  // The member's own subscriptions: linked Claude accounts, Codex and the Gemini program.
  add_claude_driver(drivers, context);
  add_codex_driver(drivers, context, [&context](const RouterInvokeRequest& request, const RunAuthorizer& authorizer) {
    return resolve_codex_account_for_route(context, request, authorizer);
  });
  add_gemini_cli_driver(drivers, context);
  return drivers;
}

Expected<RouterInvokeResponse, IpcError> router_invoke_blocking(const AppHandle& app, const RouterInvokeRequest& req) {
  const Context& context = app.context();
  // Who is signed in is captured when the call starts; every linked-account use is checked
  // against it. Never a company subscription here.
  const RunAuthorizer authorizer = machine_subscription_authorizer_for_run(app, req.tenant_id, false);
  const auto tokens = auth::keyring_token_store();
  RuntimeKeyAccounts accounts(context, *tokens);
  const DriverTable drivers = router_invoke_drivers(context, accounts);
  const RouteServices services{
      context, drivers, [&context] { return router::build_presets(router::detect_all(context)).presets; },
      [&](std::string_view tenant) { return fetch_effective_governance(context, *tokens, tenant); },
      [](const std::optional<std::string>& tenant) { return machine_subscription_access(tenant); },
      member_program_use(context)};
  return route_text_authorized(services, req, authorizer);
}

Async<Expected<RouterInvokeResponse, IpcError>> router_invoke(AppHandle& app, RouterInvokeRequest req) {
  // The principal is read from the keyring, so even that waits for the worker.
  return run_blocking("router invoke", [&app, req = std::move(req)]() { return router_invoke_blocking(app, req); });
}

void declare_router_invoke_command(CommandTable& table) {
  table.add("router_invoke", &router_invoke, {"req"})
      .owner(7)
      .doc(" Routes one text call: the category's primary route, then its fallback (none when the request\n"
           " pins a provider). Keys in `api_keys` serve this call only and are never stored. Linked\n"
           " machine subscriptions serve only while the person signed in when the call started still is.");
}

}  // namespace velmoria::commands
