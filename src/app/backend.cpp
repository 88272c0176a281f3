#include "app/backend.h"

#include "agent/runs/live_runs.h"
#include "app/deep_link.h"
#include "app/reliability_hooks.h"
#include "app/updater.h"
#include "audit/audit_store.h"
#include "reliability/update_check.h"
#include "auth/keyring_libsecret.h"
#include "auth/personal_plane.h"
#include "auth/scope_connect.h"
#include "auth/sign_in_setup.h"
#include "core/app_paths.h"
#include "core/lazy/kept_verdicts.h"
#include "core/library_table.h"

namespace velmoria {
namespace {

const AssetCollection& no_assets() {
  static const AssetCollection none{};
  return none;
}

}  // namespace

Backend::Backend(const Context& context, std::shared_ptr<EventSink> events, BackendOptions options)
    : context_(options.context ? options.context
                               : std::make_shared<const ApplicationContext>(
                                     generate_context(no_assets(), ContextSettings::of_this_build()))),
      registry_(studio_commands()),
      pools_(Pools::for_this_machine()) {
  // Before anything binds a library: a check passed for unchanged files is not asked again.
  if (auto app_data = resolve_app_data(context)) lazy::keep_verdicts_in(*app_data / "cache");
  app_ = std::make_unique<AppHandle>(context, *pools_, std::move(events));
  // The shell's plugins, in registration order; the analytics opt-out script and the
  // single-instance hand-over live in the window.
  // A manifest counts only with a valid signature from the build's update key.
  auto updates = update_settings(*context_);
  app_->manage(std::make_shared<Updater>(updates, reliability::verified_manifest_fetch(updates.pubkey, https_fetch())));
  app_->manage(std::make_shared<DeepLinkPlugin>());
  if (options.register_window_plugins) options.register_window_plugins(*app_);
  app_->manage<Opener>(options.opener ? options.opener : std::make_shared<DesktopOpener>());
  // The plugin commands the interface may call, behind the capability's check.
  plugins_ = std::make_unique<PluginCommands>();
  plugins_->add("plugin:updater|check", [](const Json&, AppHandle& app) -> Expected<Json, std::string> {
    auto* updater = app.state<Updater>();
    if (!updater) return std::unexpected(std::string("the updater is not set up in this process"));
    return updater_check_answer(*updater);
  });
  dispatcher_ = std::make_unique<Dispatcher>(registry_->table, *app_, plugins_.get());
  // The keyring before anything that may read it (the setup hook's boot session restore).
  options.sign_in.context = &context;
  if (!options.sign_in.secrets) options.sign_in.secrets = std::make_shared<auth::LibsecretStore>();
  if (!options.sign_in.scope_bridge) options.sign_in.scope_bridge = std::make_shared<auth::ScopeBridge>();
  if (!options.sign_in.personal_plane) options.sign_in.personal_plane = std::make_shared<auth::PersonalPlane>();
  auth::install_sign_in_services(std::move(options.sign_in));
  setup_ = run_setup_hook(*app_, *context_, std::move(options.setup));
  bind_deferred_libraries_after_start();
}

Backend::~Backend() { shutdown(); }

const CommandRegistry& Backend::registry() const {
  // Only a schema dump reads the descriptions; the window never asks, and describing every
  // command at start-up kept the descriptions, and the code of every describer, in its memory.
  std::call_once(schema_exported_, [this] { registry_->descriptions = export_schema(registry_->table, registry_->types); });
  return *registry_;
}

void Backend::open_links(std::span<const std::string> args) {
  auto links = DeepLinkPlugin::links_among(args);
  if (!links.empty()) app_->state<DeepLinkPlugin>()->deliver(std::move(links));
}

void Backend::check_for_updates() { check_for_updates_now(*app_); }

void Backend::shutdown() {
  // A run waiting on its card would hold the blocking pool for the card's whole timeout.
  if (auto* runs = app_->state<agent::AgentRuns>()) runs->cancel_all();
  stop_reliability_threads(*app_);
  auth::stop_sign_in_threads(*app_);
  pools_->tasks.shutdown();
  pools_->blocking.shutdown();
  // Once no job writes rows any more: the keyring then keeps the log's newest head.
  audit::keep_log_heads();
}

}  // namespace velmoria
