// Through the headless driver, against the identity and runtime stand-ins: an identity-first
// sign-in mints a bearer for every workspace of the member, the list shows them, a switch changes
// the active one, a restart restores it, and a bearer near its expiry is renewed.
#include <gtest/gtest.h>

#include "auth/headless_session.h"
#include "auth/sign_in_fixture.h"
#include "auth/tenant_identity.h"
#include "standins/runtime/routes_tenants.h"
#include "standins/runtime/standin.h"

namespace velmoria::auth {
namespace {

using namespace velmoria::testing;

std::vector<std::string> listed(HeadlessSession& app) {
  std::vector<std::string> out;
  Json list = app.call("tenant_list");
  for (const auto& s : list.at("ok")) out.push_back(s["tenant_id"].get<std::string>() + (s["is_active"].get<bool>() ? "*" : ""));
  return out;
}

// Signs the member in through the identity stand-in; every workspace then has its bearer.
void sign_in(HeadlessSession& app, SignInWorld& world) {
  Json begun = app.call("auth_identity_sign_in_begin", {{"screenHint", "sign-in"}});
  ASSERT_TRUE(begun.contains("ok")) << begun;
  app.open_link(follow_authorize(begun["ok"]["authorize_url"]));
  ASSERT_TRUE(world.events().wait_for("auth:identity-resolved")) << "no resolution";
}

TEST(TenantsEndToEnd, SignInListSwitchRestartAndRenew) {
  SignInWorld world;
  auto runtime = std::move(*standin::RuntimeStandin::start());
  world.env().set("VELMORIA_RUNTIME_URL", runtime->base_url());
  {
    HeadlessSession app(world);
    EXPECT_EQ(app.call("tenant_list")["ok"], Json::array());
    ASSERT_NO_FATAL_FAILURE(sign_in(app, world));

    // Every workspace of the member has its own bearer, and the first minted team is active.
    EXPECT_EQ(listed(app), (std::vector<std::string>{"norv", "velmoria-dev*", "velmoria-internal"}));
    for (auto id : {"velmoria-dev", "velmoria-internal", "norv"}) {
      auto bearer = get_token(world.keyring(), id);
      ASSERT_TRUE(bearer && *bearer) << id;
      auto principal = runtime->store().principal(**bearer);
      ASSERT_TRUE(principal) << id;
      EXPECT_EQ(principal->tenant_id, id);
    }
    EXPECT_EQ(app.call("tenant_active")["ok"]["tenant_id"], "velmoria-dev");

    Json switched = app.call("tenant_switch", {{"tenantId", "norv"}});
    EXPECT_EQ(switched["ok"]["is_active"], true) << switched;
    EXPECT_EQ(app.call("tenant_switch", {{"tenantId", "not-mine"}})["err"], "tenant error: unknown tenant: not-mine");
    EXPECT_EQ(listed(app), (std::vector<std::string>{"norv*", "velmoria-dev", "velmoria-internal"}));
  }
  {
    HeadlessSession restarted(world);
    EXPECT_EQ(restarted.call("tenant_active")["ok"]["tenant_id"], "norv");
    ASSERT_TRUE(restarted.call("auth_current_user").contains("ok"));  // the boot restore has run

    // A workspace whose bearer runs out within a day and that no session backs is renewed; the
    // others are fresh and cost nothing.
    std::string near = standin::mint_scope_bearer(runtime->store(), "velmoria-dev", "user_01VELMORIADEV", "admin", 20 * 3600);
    Json added = restarted.call("tenant_add", {{"tenantId", "velmoria-dev"}, {"label", "Dev"}, {"token", near}});
    ASSERT_TRUE(added.contains("ok")) << added;
    EXPECT_EQ(added.dump().find(near), std::string::npos);
    Json sweep = restarted.call("scopes_ensure_fresh");
    ASSERT_TRUE(sweep.contains("ok")) << sweep;
    std::map<std::string, std::string> outcomes;
    for (const auto& r : sweep["ok"]) outcomes[r["tenant_id"]] = r["outcome"];
    EXPECT_EQ(outcomes, (std::map<std::string, std::string>{
                            {"norv", "already_fresh"}, {"velmoria-dev", "renewed"}, {"velmoria-internal", "already_fresh"}}));
    auto renewed = get_token(world.keyring(), "velmoria-dev").value().value();
    EXPECT_NE(renewed, near);
    EXPECT_GT(jwt_exp(renewed).value(), world.now() + 6 * 86400);
    EXPECT_EQ(runtime->requests_to("/tokens/renew").size(), 1u);
  }
}

// A workspace minted here lists with the purpose it was made for (a "writing" one is a writing
// practice to the interface), keeps it when connected again (which takes the purpose from the
// runtime's GET /tenants/me) and after a restart.
TEST(TenantsEndToEnd, AMintedWorkspaceListsWithItsPurpose) {
  SignInWorld world;
  auto runtime = std::move(*standin::RuntimeStandin::start());
  world.env().set("VELMORIA_RUNTIME_URL", runtime->base_url());
  struct Mint {
    std::string name;
    Json purpose;
    Json listed;
    std::string id = {};
  };
  std::vector<Mint> mints{{"Pen", "writing", "writing"}, {"Side", nullptr, nullptr}, {"Blank", " \t", nullptr}};
  auto purpose_listed = [](HeadlessSession& app, const std::string& id) -> Json {
    Json list = app.call("tenant_list");
    for (const auto& s : list.at("ok"))
      if (s["tenant_id"] == id) return s["purpose"];
    return "not listed";
  };
  {
    HeadlessSession app(world);
    ASSERT_NO_FATAL_FAILURE(sign_in(app, world));
    for (auto& m : mints) {
      Json minted = app.call("tenant_workspace_mint", {{"tenantId", "norv"},
                                                       {"name", m.name},
                                                       {"purpose", m.purpose},
                                                       {"idempotencyKey", "mint-" + m.name}});
      ASSERT_TRUE(minted.contains("ok")) << minted;
      m.id = minted["ok"]["tenant_id"];
      EXPECT_EQ(purpose_listed(app, m.id), m.listed) << m.name;
      std::string again = standin::mint_scope_bearer(runtime->store(), m.id, std::string(kMember), "owner", 3600);
      Json added = app.call("tenant_add", {{"tenantId", m.id}, {"label", m.name}, {"token", again}});
      EXPECT_EQ(added["ok"]["purpose"], m.listed) << added;
      EXPECT_EQ(purpose_listed(app, m.id), m.listed) << m.name;
    }
    EXPECT_EQ(app.call("tenant_active")["ok"]["tenant_id"], "velmoria-dev") << "a mint never changes the active workspace";
  }
  HeadlessSession restarted(world);
  for (const auto& m : mints) EXPECT_EQ(purpose_listed(restarted, m.id), m.listed) << m.name;
}

}  // namespace
}  // namespace velmoria::auth
