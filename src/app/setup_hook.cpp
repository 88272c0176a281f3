#include "app/setup_hook.h"

#include "agent/runs/live_runs.h"
#include "agent/runs/recorded_changes.h"
#include "app/connector_handbacks.h"
#include "app/reliability_hooks.h"

#include "auth/instrument.h"
#include "auth/keyring_token_store.h"
#include "auth/pkce.h"
#include "auth/sign_in_completion.h"
#include "auth/sign_in_setup.h"
#include "auth/active_tenant.h"
#include "auth/scope_refresh.h"
#include "auth/session_freshness.h"
#include "auth/scope_bridge.h"
#include "commands/agent/agent_run.h"
#include "commands/claude_accounts/claude_account_logins.h"
#include "commands/cli_accounts/cli_login_sessions.h"
#include "commands/app/pending_nav.h"
#include "commands/personal_brain/journal_sync_commands.h"
#include "commands/personal_brain/personal_refresh.h"
#include "core/app_paths.h"
#include "core/channel.h"
#include "core/log.h"
#include "mcp_host/host.h"
#include "mcp_host/registry.h"
#include "mcp_host/stored_servers.h"
#include "router_invoke/call_consumer/consumer_state.h"
#include "router_invoke/machine_gate.h"
#include "runtime/stream.h"
#include "telemetry/app_log.h"
#include "telemetry/otel.h"
#include "telemetry/upload.h"
#include "whatsapp/connection/lifecycle.h"
#include "commands/voice/voice_session.h"

namespace velmoria {

std::string expected_link_scheme(std::string_view bundle_identifier) {
  return bundle_identifier == channel::kReleaseBundleIdentifier ? "velmoria-studio" : "velmoria-studio-dev";
}

std::string check_link_scheme(const ApplicationContext& context) {
  std::string expected = expected_link_scheme(context.bundle_identifier);
  std::optional<std::string> configured;
  if (const Json* settings = context.plugin("deep-link")) {
    const Json::json_pointer pointer("/desktop/schemes/0");
    if (settings->contains(pointer) && settings->at(pointer).is_string()) configured = settings->at(pointer).get<std::string>();
  }
  if (configured != expected) {
    log_line("[workos] deep-link scheme config drift (VMA-2626): config declares {} but channel identity \"{}\" implies "
             "\"{}\"; using \"{}\" (fix the plugins.deep-link.desktop.schemes declaration of this channel's shell "
             "configuration)",
             configured ? "Some(\"" + *configured + "\")" : std::string("None"), context.bundle_identifier, expected,
             expected);
  }
  return expected;
}

namespace {

// The router's default services with sign-in wired in: callbacks complete through the sign-in
// subsystem, error callbacks fail the attempt their state names, rows go to the audit log.
std::shared_ptr<DeepLinkServices> sign_in_deep_links(AppHandle& app) {
  auto services = std::make_shared<DeepLinkServices>(DeepLinkServices::unwired());
  services->complete_sign_in = [](AppHandle& handle, std::string code, std::string state) {
    auth::deep_link_sign_in_completion(handle, std::move(code), std::move(state));
  };
  services->take_pending_sign_in = [&app](std::string_view state) {
    using H = auth::ErrorCallbackHolder;
    switch (auth::take_pending_for_error_callback(auth::PendingLedgers::from_handle(app), state)) {
      case H::PersonalRecovery: return PendingSignInHolder::personal_recovery;
      case H::PersonalAccount: return PendingSignInHolder::personal_account;
      case H::Personal: return PendingSignInHolder::personal;
      case H::Identity: return PendingSignInHolder::identity;
      case H::Org: return PendingSignInHolder::org;
      case H::IdentitySuperseded: return PendingSignInHolder::identity_superseded;
      case H::Unclaimed: break;
    }
    return PendingSignInHolder::unclaimed;
  };
  services->record = [](std::string_view kind, const Json& payload) { auth::record(kind, payload); };
  services->google_handback = [](AppHandle& handle, std::string tenant, std::string claim) {
    commands::deep_link_google_claim(handle, std::move(tenant), std::move(claim));
  };
  services->github_handback = [](AppHandle& handle, std::string tenant, std::string github_state, std::string github_code) {
    commands::deep_link_github_sign_in(handle, std::move(tenant), std::move(github_code), std::move(github_state));
  };
  return services;
}

// The data, product and account folders; one that cannot be made is left to the first writer,
// which reports its own failure.
void make_own_folders_private(const Context& context) {
  for (auto folder : {resolve_app_data(context), resolve_product_folder(context), resolve_member_config_folder(context)}) {
    if (!folder) continue;
    if (auto made = ensure_private_folder(*folder); !made)
      log_line("[setup] the application folder stays as it was: {}", made.error().display());
  }
}

// One cycle (its interval outlasts any run), waiting with the other late starts until it is due.
std::unique_ptr<LoopThread> late_once(std::string name, LoopThread::StoppableCycle job) {
  constexpr std::chrono::hours kOnce{24 * 365};
  auto loop = std::make_unique<LoopThread>(std::move(name), LoopThread::kLateStart, kOnce, std::move(job));
  loop->start();
  return loop;
}

}  // namespace

SetupOutcome run_setup_hook(AppHandle& app, const ApplicationContext& context, SetupServices services) {
  SetupOutcome outcome;
  auto threads = std::make_shared<SetupThreads>();

  // 1. The channel: from here on channel::non_release() tells the build's real channel.
  channel::record_bundle_identity(configured_bundle_identifier());
  // The application's own folders, private to the member before anything is written in them:
  // other local users may not even list the names.
  make_own_folders_private(app.context());
  // The application log takes every log line from here on; tracing is decided once per process
  // (a call from the entry point, when it comes first, wins).
  telemetry::install_app_log(app.context());
  telemetry::otel::init_otel(app.context());

  // 2-7. Crash capture, the hang and boot watchdogs and the update-rollback boot backstop
  //      (reliability) arm here, in that order.
  // 8.   The periodic update check thread (reliability).
  // A backstop that restored the previous version has started it: this process, whose files
  // were just replaced, must not go on.
  if (!arm_reliability(app, context)) leave_for_restored_version(app.context());
  app.manage(std::make_shared<RunEventServices>(RunEventServices{reliability_exit_probes(app.context()), &modal_notice_count()}));

  // 9. The application data folder; nothing below works without it.
  auto app_data = resolve_app_data(app.context());
  if (!app_data) fatal("app_data_dir resolves on supported platforms: " + app_data.error().display());
  outcome.app_data = *app_data;

  // 10. The launch footprint sweep, over the reliability subsystem's clearing operations.
  if (!services.footprint) services.footprint = reliability_footprint_operations(app.context());
  if (services.footprint) {
    threads->footprint =
        std::make_unique<LaunchFootprintSweep>(app.context(), services.footprint, *app_data, kLaunchFootprintDelay);
    threads->footprint->start();
  }
  // 11. The tool-server memory census thread (reliability).
  start_tool_server_census(app);
  // 12. Pin the tenants index to the application data folder (tenants).
  auth::set_tenants_index_dir(*app_data);
  auth::install_tenants_index(auth::TenantsIndex::in_folder(*app_data));
  auto tenants = auth::tenants_index();
  if (!services.tenants_index_flags)
    services.tenants_index_flags = [tenants]() -> Expected<std::vector<std::optional<bool>>, std::string> {
      auto file = tenants->load();
      if (!file) return std::unexpected(file.error().display());
      std::vector<std::optional<bool>> flags;
      for (const auto& row : file->tenants) flags.push_back(row.requires_personal_credential);
      return flags;
    };


  // 14. Pin the tool-server registry to the application data folder (tool-server host).
  mcp_host::pin_registry_dir(*app_data);
  // 15. ActiveTenant, CallConsumerState; 16. restore the last active tenant (tenants, calls).
  auto active_tenant = std::make_shared<auth::ActiveTenant>(tenants);
  app.manage(active_tenant);
  app.manage(std::make_shared<calls::CallConsumerState>());
  active_tenant->restore();
  // 17. ScopeRefreshLocks, TelemetryState; 18. load the telemetry state; 19. telemetry worker thread.
  app.manage(std::make_shared<auth::ScopeRefreshLocks>());
  telemetry::start_telemetry(app, telemetry::UploadServices{app.context(), auth::keyring_token_store(),
                                                            [&app]() -> std::optional<std::string> {
                                                              auto* tenant = app.state<auth::ActiveTenant>();
                                                              return tenant ? tenant->get() : std::nullopt;
                                                            }});
  // 13, 20. The tenants-index hydration measurement, once the index can be read, then the
  //     personal-source refresh thread (its first cycle is a minute away): with the late starts.
  // 21. JournalSyncState (its file is read on first use, off this thread); 22. journal-sync thread.
  auto refresh = std::make_shared<commands::personal_refresh::RefreshLoop>(app);
  app.manage(refresh);
  threads->one_shot.push_back(late_once("start-jobs", [read = services.tenants_index_flags, refresh](std::stop_token) {
    if (read) measure_tenants_index_hydration(read);
    refresh->start();
  }));
  commands::journal_sync::start_journal_sync(app);
  // 23. AgentRuns, RecordedRunChanges, VoiceSession, MasterStreams,
  //     MachineSubscriptionAuthorizationCache, PendingLogins, CliLoginSessions.
  app.manage(agent::AgentRuns::for_context(app.context()));
  app.manage(std::make_shared<agent::RecordedRunChanges>());
  app.manage(commands::voice::system_voice_session(app.context()));
  app.manage(std::make_shared<runtime::MasterStreams>(auth::keyring_token_store()));
  app.manage(std::make_shared<router_invoke::MachineSubscriptionAuthorizationCache>());
  app.manage(std::make_shared<commands::claude_accounts::PendingLogins>());
  app.manage(std::make_shared<commands::CliLoginSessions>());
  // Whom a workspace bearer belongs to, for the GitHub relay an agent run starts: the signed-in
  // member, while the bearer is current and its subject is that member.
  app.manage(std::make_shared<commands::GithubMemberLookup>(commands::GithubMemberLookup{
      [&app](const std::optional<std::string>& user, std::string_view bearer) -> std::optional<std::string> {
        const auto now = auth::unix_seconds(app.context());
        return now ? commands::github_member(user, bearer, *now) : std::nullopt;
      }}));

  // 24. The link scheme sign-in redirects use: the channel's, whatever the configuration says.
  outcome.redirect_scheme = check_link_scheme(context);
  auth::set_redirect_scheme(outcome.redirect_scheme);

  // 25. ActiveWorkOSSession; 26. boot session restore thread and BootSessionRestore (sign-in).
  // 27. PendingSignIns, PendingPersonalSignIns, PendingPersonalRecoveries, PendingIdentitySignIns
  //     (sign-in), then the pending deep-link navigation.
  auth::set_up_sign_in_state(app);
  app.manage(std::make_shared<commands::PendingDeepLinkNav>());
  // 28-30. McpHost, the re-spawn of stored tool servers and the WhatsApp bridge (tool-server host).
  auto mcp = std::make_shared<mcp_host::McpHost>(mcp_host::process_host_services(app.context()));
  app.manage(mcp);
  threads->one_shot.push_back(late_once("respawn-servers", [mcp](std::stop_token stop) {
    mcp_host::respawn_stored_servers(mcp_host::process_store_context(*mcp), stop);
  }));
  threads->one_shot.push_back(late_once("whatsapp-start", [&app, mcp](std::stop_token) {
    whatsapp::startup_launch(whatsapp::Connection::process(), whatsapp::process_services(mcp),
                             [&app]() -> std::optional<std::filesystem::path> {
                               auto folder = resolve_app_data(app.context());
                               if (!folder) return std::nullopt;
                               return *folder;
                             });
  }));

  app.manage(threads);

  // 31. The deep-link router takes every link delivered from now on (and those that waited).
  auto deep_links = services.deep_links ? services.deep_links : sign_in_deep_links(app);
  app.manage(deep_links);
  auto* plugin = app.state<DeepLinkPlugin>();
  if (!plugin) fatal("the deep-link plugin is registered before the setup hook runs");
  plugin->register_handler([&app, deep_links](std::span<const std::string> urls) {
    route_deep_links(app, *deep_links, urls);
  });
  return outcome;
}

}  // namespace velmoria
