/*
 * Answers three read-only questions for the interface: whether the machine subscription fits the
 * workspace, which command-line programs are present, and what the governance permits. Each
 * command passes a helper from the unnamed namespace to run_blocking. The helpers differ in how
 * they fail: plane_status turns its outcomes into enum values, while cli_snapshot and
 * pool_governance return an IpcError when authorisation or the fetch fails. They share no state in
 * this code, so they can be called in whatever order suits the interface.
 */
#include "commands/router/inference_pool.h"

#include <fmt/format.h>

#include "auth/services.h"
#include "auth/tenants_index.h"
#include "commands/cli_accounts/cli_accounts.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "reliability/hang_watchdog.h"
#include "router/detect.h"
#include "router_invoke/governance.h"
#include "router_invoke/health_store.h"
#include "router_invoke/machine_gate.h"
#include "router_invoke/route_request.h"

namespace velmoria::commands {

namespace ri = router_invoke;

// Gives one row per entry of kResidencyProviders, in that order, and depends on the flag alone.
// With false, a provider whose egress is China gets permitted false and the others get true; with
// true, all eleven rows are permitted.
std::vector<ProviderResidency> residency_rows(bool allow_china_egress) {
  std::vector<ProviderResidency> rows;
  rows.reserve(kResidencyProviders.size());
  for (auto provider : kResidencyProviders) {
    const auto egress = ri::provider_egress(provider);
    // The flag matters for China egress alone. A further Egress value would fall into the
    // permitted branch unless it is handled here.
    const bool permitted = egress == ri::Egress::China ? allow_china_egress : true;
    rows.push_back(ProviderResidency{std::string(provider), std::string(ri::egress_text(egress)), permitted});
  }
  return rows;
}

namespace {

using Plane = MachineSubscriptionPlaneStatus;

// The scope is settled before the identity, so a blank or unknown workspace yields ScopeDenied
// even when somebody is signed in.
Plane plane_status(AppHandle& app, const std::string& tenant_id) {
  const std::string tenant(text::trim_unicode_whitespace(tenant_id));
  if (tenant.empty()) return Plane::ScopeDenied;
  std::vector<auth::TenantRow> rows;
  // A failed load is logged and not returned. The rows stay empty, so an unreadable index ends in
  // ScopeDenied like an unknown workspace.
  if (auto file = auth::tenants_index()->load()) {
    rows = std::move(file->tenants);
  } else {
    log_line("router_invoke: tenant index could not verify machine-subscription scope: {}", file.error().display());
  }
  auto row = ri::unique_tenant_row(tenant, rows);
  if (!row) return Plane::ScopeDenied;
  auto principal = ri::current_machine_principal_for_run(app, tenant, false);
  if (!principal) return Plane::NeedsSignIn;
  // A personal principal is accepted for either kind of workspace. Another kind of principal goes
  // on to the scope check below.
  if (std::holds_alternative<ri::PersonalPrincipal>(*principal)) return Plane::SignedIn;
  // When is_default_personal is present it decides alone, even if false;
  // requires_personal_credential counts only in its absence, and a missing value there means
  // false. So false with true beside it is not a personal scope, while absent with true is one and
  // gives NeedsSignIn.
  const bool personal_scope =
      row->is_default_personal ? *row->is_default_personal : row->requires_personal_credential.value_or(false);
  return personal_scope ? Plane::NeedsSignIn : Plane::SignedIn;
}

// No health record gives "detected", needs_reauth keeps its name, and whatever other state is
// recorded becomes "quota_limited". The results are string literals, so the returned view does not
// depend on the store.
std::string_view ambient_status(const accounts::HealthStore& health, std::string_view id) {
  auto state = health.get(id);
  if (!state) return "detected";
  return *state == accounts::AccountHealth::needs_reauth ? "needs_reauth" : "quota_limited";
}

Expected<MachineAccountCliSnapshot, IpcError> cli_snapshot(AppHandle& app, const std::string& tenant_id) {
  // Comes before the probe event and the scan, so a refused caller triggers neither.
  if (auto allowed = ri::authorize_machine_subscription_control(app, tenant_id); !allowed)
    return std::unexpected(IpcError::shell(std::move(allowed).error()));
  const auto probe = reliability::next_probe_id();
  // The same probe id links this start to the end event below. An early return added between the
  // two would leave a start without its end.
  reliability::machine_probe_event(probe, "start", "cli-presence", "started");
  const Context& context = app.context();
  router::DefaultProbeEnv env(context);
  const std::vector<router::CliKind> kinds(router::kCliKinds.begin(), router::kCliKinds.end());
  const auto present = router::detect_present_with(kinds, env);
  const auto health = accounts::HealthStore::load_default(context);
  MachineAccountCliSnapshot snapshot;
  // Just the install link is taken from this call; installed is set by the scan below. It stands
  // outside the loop so the link is filled in even when Claude is not found.
  snapshot.claude_cli.install_url = claude_cli_status_blocking(context).install_url;
  // Rows are appended in the order the scan reports them and are not sorted afterwards, so the
  // Codex-then-Gemini order stated in the header rests on that order.
  for (const auto& found : present) {
    switch (found.kind) {
      case router::CliKind::Claude: snapshot.claude_cli.installed = true; break;
      case router::CliKind::Codex:
        // The same record the Connect row of this computer's own Codex login reads, so the two agree.
        snapshot.ambient_accounts.push_back(AmbientCliAccountView{
            "cli:openai-codex", "openai-codex", "codex", std::nullopt,
            std::string(ambient_status(codex_health(context), kCodexAmbientId))});
        break;
      case router::CliKind::Gemini:
        snapshot.ambient_accounts.push_back(AmbientCliAccountView{"cli:google-gemini-cli", "google-gemini-cli", "gemini",
                                                                  std::nullopt,
                                                                  std::string(ambient_status(health, "cli:google-gemini-cli"))});
        break;
      // These two are in the scan but have no place in the snapshot, so finding them adds no row.
      case router::CliKind::Ollama:
      case router::CliKind::LmStudio: break;
    }
  }
  reliability::machine_probe_event(probe, "end", "cli-presence", "ok");
  return snapshot;
}

Expected<InferencePoolGovernance, IpcError> pool_governance(const std::string& tenant_id) {
  auto governance = ri::fetch_effective_governance(tenant_id);
  if (!governance) return std::unexpected(IpcError::tenant(governance.error().display()));
  // Initialised by position, so the order must match the struct; the two neighbouring flags could
  // be swapped without a compile error. The rows are built from the same China flag that is
  // reported, so the two agree.
  return InferencePoolGovernance{governance->routing_policy, governance->allow_china_egress,
                                 governance->allow_shared_keys, residency_rows(governance->allow_china_egress),
                                 governance->allowed_providers};
}

}  // namespace

Async<Expected<MachineSubscriptionPlaneStatus, IpcError>> machine_subscription_plane_status(std::string tenant_id,
                                                                                           AppHandle& app) {
  // The closure owns the tenant id but holds just a pointer to the app, so the AppHandle must
  // outlive the work.
  return run_blocking("machine subscription plane status", [tenant_id = std::move(tenant_id), app = &app] {
    // The helper returns a bare enum, so it is wrapped here to give the closure the type the
    // command promises.
    return Expected<MachineSubscriptionPlaneStatus, IpcError>(plane_status(*app, tenant_id));
  });
}

Async<Expected<MachineAccountCliSnapshot, IpcError>> machine_account_cli_snapshot(std::string tenant_id, AppHandle& app) {
  return run_blocking("machine account CLI presence",
                      [tenant_id = std::move(tenant_id), app = &app] { return cli_snapshot(*app, tenant_id); });
}

Async<Expected<InferencePoolGovernance, IpcError>> inference_pool_governance(std::string tenant_id) {
  return run_blocking("inference pool governance",
                      [tenant_id = std::move(tenant_id)] { return pool_governance(tenant_id); });
}

void declare_inference_pool_commands(CommandTable& table) {
  // The names cover what the caller sends. The AppHandle parameter is not among them.
  table.add("machine_subscription_plane_status", &machine_subscription_plane_status, {"tenant_id"})
      .owner(27)
      .doc(" The one probe behind the run-on picker, the accounts panel and the run gate: \"signed_in\",\n"
           " \"needs_sign_in\" or \"scope_denied\", as values. Not behind the machine-subscription gate, which is\n"
           " what it reports on; it carries no secret and names no account.");
  table.add("machine_account_cli_snapshot", &machine_account_cli_snapshot, {"tenant_id"})
      .owner(27)
      .doc(" One authorised, automatic read of which AI programs are present, for the Connect panel: the Claude\n"
           " gate and the ambient rows come from one presence scan, and no program is run.");
  table.add("inference_pool_governance", &inference_pool_governance, {"tenant_id"})
      .owner(27)
      .doc(" Read-only: the residency posture and each provider's classification, taken from the router's\n"
           " governance, so the interface cannot drift from what the router enforces.");
}

}  // namespace velmoria::commands
