// The back end without a window: registry, pools, the shell's plugins, managed state and
// dispatcher, assembled the same way for the application and for the headless driver. Building a
// Backend runs the setup hook.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "app/app_context.h"
#include "app/setup_hook.h"
#include "app/studio_builder.h"
#include "auth/services.h"
#include "core/context.h"
#include "core/pools.h"
#include "ipc/dispatcher.h"
#include "platform/opener.h"

namespace velmoria {

struct BackendOptions {
  BackendOptions() = default;
  BackendOptions(std::shared_ptr<Opener> desktop_opener) : opener(std::move(desktop_opener)) {}

  std::shared_ptr<Opener> opener;  // default: the desktop's handler
  // The shell's configuration; default: this build's, without embedded files.
  std::shared_ptr<const ApplicationContext> context;
  // Registers the window's own plugins (process, dialogs, notifications) before the setup hook.
  std::function<void(AppHandle&)> register_window_plugins;
  // The keyring and the neighbours' sign-in parts; an empty store means the desktop keyring.
  auth::SignInServices sign_in;
  // What later subsystems hand the setup hook; tests replace parts of it.
  SetupServices setup;
};

class Backend {
 public:
  Backend(const Context& context, std::shared_ptr<EventSink> events, BackendOptions options = {});
  ~Backend();

  AppHandle& app() { return *app_; }
  const Dispatcher& dispatcher() const { return *dispatcher_; }
  // The commands with their schema, exported on the first call (from any thread).
  const CommandRegistry& registry() const;
  Pools& pools() { return *pools_; }
  const ApplicationContext& app_context() const { return *context_; }
  const SetupOutcome& setup() const { return setup_; }

  // A launch's arguments, as the single-instance plugin forwards them: the links of the
  // application's schemes go to the deep-link router, every other argument is discarded.
  void open_links(std::span<const std::string> args);

  // One round of the periodic update check now, off the calling thread.
  void check_for_updates();

  // Ends the pools: queued tasks are dropped, running ones finish.
  void shutdown();

 private:
  std::shared_ptr<const ApplicationContext> context_;
  std::unique_ptr<CommandRegistry> registry_;
  mutable std::once_flag schema_exported_;
  std::unique_ptr<Pools> pools_;
  std::unique_ptr<AppHandle> app_;
  std::unique_ptr<PluginCommands> plugins_;
  std::unique_ptr<Dispatcher> dispatcher_;
  SetupOutcome setup_;
};

}  // namespace velmoria
