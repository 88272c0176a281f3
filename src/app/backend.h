// The back end without a window: registry, pools, managed state and dispatcher, assembled the same
// way for the application and for the headless driver.
#pragma once

#include <memory>

#include "app/studio_builder.h"
#include "core/context.h"
#include "core/pools.h"
#include "ipc/dispatcher.h"
#include "platform/opener.h"

namespace velmoria {

struct BackendOptions {
  std::shared_ptr<Opener> opener;  // default: the desktop's handler
};

class Backend {
 public:
  Backend(const Context& context, std::shared_ptr<EventSink> events, BackendOptions options = {});
  ~Backend();

  AppHandle& app() { return *app_; }
  const Dispatcher& dispatcher() const { return *dispatcher_; }
  const CommandRegistry& registry() const { return *registry_; }
  Pools& pools() { return *pools_; }

  // Ends the pools: queued tasks are dropped, running ones finish.
  void shutdown();

 private:
  std::unique_ptr<CommandRegistry> registry_;
  std::unique_ptr<Pools> pools_;
  std::unique_ptr<AppHandle> app_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace velmoria
