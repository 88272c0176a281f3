#include "app/backend.h"

#include "commands/pending_nav.h"

namespace velmoria {

Backend::Backend(const Context& context, std::shared_ptr<EventSink> events, BackendOptions options)
    : registry_(studio_builder()), pools_(Pools::for_this_machine()) {
  app_ = std::make_unique<AppHandle>(context, *pools_, std::move(events));
  // Managed state, in the order the setup hook creates it.
  app_->manage<Opener>(options.opener ? options.opener : std::make_shared<DesktopOpener>());
  app_->manage(std::make_shared<commands::PendingDeepLinkNav>());
  dispatcher_ = std::make_unique<Dispatcher>(registry_->table, *app_);
}

Backend::~Backend() { shutdown(); }

void Backend::shutdown() {
  pools_->tasks.shutdown();
  pools_->blocking.shutdown();
}

}  // namespace velmoria
