// What a command's calls on the member's own subscriptions keep for as long as they run: the
// keyring's bearers, the runtime key accounts, the driver table over them and the services that
// route to it. Built in place and never moved, since each part refers to the one before it.
#pragma once

#include <memory>

#include "auth/keyring_token_store.h"
#include "commands/router/router_invoke.h"
#include "router_invoke/byok_resolver.h"
#include "router_invoke/own_subscriptions.h"

namespace velmoria::commands {

struct ModelRoutes {
  explicit ModelRoutes(const Context& context)
      : tokens(auth::keyring_token_store()),
        keys(context, *tokens),
        drivers(router_invoke_drivers(context, keys)),
        services(router_invoke::OwnSubscriptionServices::for_context(context, drivers)) {}
  ModelRoutes(const ModelRoutes&) = delete;
  ModelRoutes& operator=(const ModelRoutes&) = delete;

  std::shared_ptr<runtime::TokenStore> tokens;
  router_invoke::RuntimeKeyAccounts keys;
  router_invoke::DriverTable drivers;
  router_invoke::OwnSubscriptionServices services;
};

}  // namespace velmoria::commands
