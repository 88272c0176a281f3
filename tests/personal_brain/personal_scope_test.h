// A command test over a member's own personal workspace: signed in through the runtime stand-in
// with the credential below, its bearer and credential stored on this device.
#pragma once

#include <gtest/gtest.h>

#include "auth/personal_plane.h"
#include "auth/personal_scope_bridge.h"
#include "tenants/scope_world.h"

namespace velmoria::testing {

inline constexpr std::string_view kPersonalCredential = "credential-1";

class PersonalScopeTest : public ScopeCommandTest {
 protected:
  std::string scope;

  PersonalScopeTest() {
    auto identity = identity_token(world.seed().user_id, "", unix_now() + 3600);
    auto answer = auth::personal_scope_bridge::fetch_personal_sign_in(world.runtime->base_url(), identity,
                                                                     kPersonalCredential, std::nullopt);
    if (!answer) {
      ADD_FAILURE() << "personal sign-in: " << answer.error().display();
      return;
    }
    scope = answer->tenant_id;
    world.store_bearer(scope, answer->token);
    EXPECT_TRUE(auth::store_personal_credential(scope, kPersonalCredential));
    world.runtime->clear_requests();
  }
};

}  // namespace velmoria::testing
