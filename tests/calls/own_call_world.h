// The back end with a member signed in on this computer, against the runtime and identity
// stand-ins: the world every own-call test runs in.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "auth/active_tenant.h"
#include "auth/boot_restore.h"
#include "auth/keyring_token_store.h"
#include "auth/scope_bridge.h"
#include "router_invoke/call_consumer/authority.h"
#include "standins/idp/idp_standin.h"
#include "standins/runtime/routes_tenants.h"
#include "support/backend_world.h"
#include "support/machine_sign_in.h"

namespace velmoria::calls::testing {

inline const std::string kTenant = "velmoria-dev";
inline const std::string kOther = "other-team";
inline const std::string kMember = "user_01CALLER";
inline const std::string kSlug = "velmoria-dev";

struct IdpFirst {
  std::unique_ptr<standin::idp::IdpStandin> idp = standin::idp::IdpStandin::start().value();
};

class OwnCallWorld : protected IdpFirst, public velmoria::testing::BackendWorld {
 protected:
  // `more` sets further variables before the back end starts (the identity stand-in is up).
  explicit OwnCallWorld(std::function<void(MapEnvironment&, const standin::idp::IdpStandin&)> more = {})
      : BackendWorld([this, more](const std::filesystem::path&, MapEnvironment& env) {
          env.set("VELMORIA_IDP_URL", idp->base_url());
          env.set("WORKOS_CLIENT_ID", idp->client_id());
          if (more) more(env, *idp);
        }) {
    if (auto* restore = app().state<auth::BootSessionRestore>()) restore->wait();
    standin::add_membership(standin_->store(), {.user_id = kMember, .tenant_id = kTenant, .org_id = "org_01VELMORIADEV"});
    velmoria::testing::sign_in_team(app(), kSlug, kMember, now());
    app().state<auth::ActiveTenant>()->set(kTenant);
    EXPECT_TRUE(auth::keyring_token_store()->store(kTenant, velmoria::testing::standin_access_token(kMember)).has_value());
  }

  AppHandle& app() { return backend_->app(); }
  std::int64_t now() { return static_cast<std::int64_t>(*auth::unix_seconds(context_)); }

  AuthorityHandle authority() {
    auto built = own_call_authority_now(app(), kTenant);
    EXPECT_TRUE(built) << (built ? "" : built.error().display());
    return built ? *built : nullptr;
  }

  // The stored session replaced by another one of the same member (as a refresh does).
  void replace_session() {
    auto stored = auth::get_session(kSlug);
    ASSERT_TRUE(stored && *stored);
    auto record = **stored;
    record.access_token = velmoria::testing::standin_access_token(kMember) + "-renewed";
    ASSERT_TRUE(auth::store_session(kSlug, record).has_value());
  }

  RequestScope scope() {
    return RequestScope{&app(), kTenant, kSlug, kMember, std::make_shared<std::atomic<bool>>(false)};
  }
};

}  // namespace velmoria::calls::testing
