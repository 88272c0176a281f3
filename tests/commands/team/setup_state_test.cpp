// What the founding setup leaves on this computer: the founder's bearer, its tenants-index row and
// the active tenant after a proven setup; after a failed proof or store, none of them changed.
#include <gtest/gtest.h>

#include "auth/active_tenant.h"
#include "auth/boot_restore.h"
#include "auth/keyring.h"
#include "auth/services.h"
#include "auth/tenants_index.h"
#include "support/backend_world.h"
#include "core/text/base64.h"
#include "support/machine_sign_in.h"

namespace velmoria::testing {
namespace {

constexpr const char* kFounder = "user_01FOUNDER";
constexpr const char* kNew = "acme-team";

class SetupState : public BackendWorld {
 protected:
  SetupState() {
    // The start-up restore settles first, so it cannot clear the session signed in below.
    if (auto* restore = backend_->app().state<auth::BootSessionRestore>()) restore->wait();
    sign_in_team(backend_->app(), "velmoria-dev", kFounder, std::chrono::duration_cast<std::chrono::seconds>(
                                                               clock_->now().time_since_epoch()).count());
    backend_->app().state<auth::ActiveTenant>()->set("velmoria-dev");
  }

  // The runtime's answers of a setup with no invites or permissions; `sign_in` is the exchange's.
  void script_runtime(const Json& sign_in) {
    auto rule = [](std::string method, std::string path, const Json& body) {
      standin::ScriptRule r;
      r.method = std::move(method);
      r.path = std::move(path);
      r.body = body.dump();
      return r;
    };
    standin_->script(rule("POST", "/admin/tenants",
                          {{"tenant_id", kNew}, {"tenant_name", "Acme Corp"}, {"roles", Json::array()},
                           {"token", "t"}, {"ttl_seconds", 60}, {"owner_user_id", kFounder}}));
    standin_->script(rule("GET", std::string("/admin/tenants/") + kNew + "/members",
                          Json::array({{{"user_id", kFounder}, {"role", "admin"}, {"status", "active"}}})));
    standin_->script(rule("POST", "/auth/sign-in/workos", sign_in));
  }
  static Json sign_in(std::string tenant, std::string token = "founder-bearer-1") {
    return {{"tenant_id", std::move(tenant)}, {"user_id", kFounder}, {"role", "admin"}, {"status", "active"},
            {"token", std::move(token)}, {"expires_in", 3600}};
  }
  Reply setup() {
    Json input{{"company_name", "Acme Corp"}, {"tenant_id", kNew}, {"invites", Json::array()},
               {"connector_permissions", Json::array()}, {"audit_log_retention_days", 400},
               {"hosted_inference_enabled", false}};
    return call_command(*backend_, "team_admin_complete_setup", Json{{"input", input}, {"adminScopeId", "velmoria-dev"}});
  }
  std::optional<std::string> stored(const std::string& tenant) { return auth::get_token(auth::keyring(), tenant).value(); }
  const auth::TenantRow* row(const auth::IndexFile& index) { return index.find(kNew); }
  std::optional<std::string> active() { return backend_->app().state<auth::ActiveTenant>()->get(); }
};

TEST_F(SetupState, AProvenSetupStoresTheFounderBearerAndMakesTheWorkspaceActive) {
  script_runtime(sign_in(kNew));
  auto reply = setup();
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(stored(kNew), "founder-bearer-1");
  auto index = auth::tenants_index()->load();
  ASSERT_TRUE(index);
  ASSERT_NE(row(*index), nullptr);
  EXPECT_EQ(row(*index)->label, "Acme Corp");
  EXPECT_EQ(active(), kNew);
  // The exchange names the new workspace, so the runtime cannot resolve the admin's own instead.
  auto exchanges = standin_->requests_to("/auth/sign-in/workos");
  ASSERT_EQ(exchanges.size(), 1u);
  EXPECT_EQ(Json::parse(exchanges[0].body).value("tenant_id", ""), kNew);
}

TEST_F(SetupState, AFailedProofOrStoreLeavesKeyringIndexAndActiveTenantAsTheyWere) {
  struct Case {
    const char* name;
    Json sign_in;
    std::string error;
  };
  const Case cases[] = {
      {"another workspace", sign_in("velmoria-dev"),
       "runtime error: the founding admin's sign-in resolved a different workspace (velmoria-dev) \u2014 refusing to "
       "store that bearer"},
      {"a bearer the keyring refuses", sign_in(kNew, std::string(8193, 'b')),
       "tenant error: token must be non-empty and shorter than 8 KiB"},
  };
  for (const auto& c : cases) {
    standin_->clear_scripts();
    script_runtime(c.sign_in);
    auto reply = setup();
    ASSERT_FALSE(reply.ok) << c.name;
    EXPECT_EQ(Json::parse(reply.json).get<std::string>(), c.error) << c.name;
    EXPECT_EQ(stored(kNew), std::nullopt) << c.name;
    auto index = auth::tenants_index()->load();
    ASSERT_TRUE(index);
    EXPECT_EQ(row(*index), nullptr) << c.name;
    EXPECT_EQ(active(), "velmoria-dev") << c.name;
  }
}

}  // namespace
}  // namespace velmoria::testing

namespace velmoria::testing {
namespace {

// The whole setup against the stand-in's own routes: the seeded admin founds a workspace of their
// organisation, the invited address is seated before anyone signs in, and once the founder's
// exchange has named the new workspace a new address can only come in by invitation.
class SetupThroughTheStandin : public BackendWorld {};

TEST_F(SetupThroughTheStandin, TheFounderIsSeatedSignedInToTheNewWorkspaceAndAddressSeatsClose) {
  if (auto* restore = backend_->app().state<auth::BootSessionRestore>()) restore->wait();
  const auto& seed = standin_->seed();
  auto b64 = [](std::string_view s) { return text::base64url_encode(s, text::Base64Padding::without); };
  const auto exp = std::chrono::duration_cast<std::chrono::seconds>(
                       (std::chrono::system_clock::now() + std::chrono::hours(2)).time_since_epoch()).count();
  auth::SessionRecord record;
  record.access_token = b64(R"({"alg":"none"})") + "." +
                        b64(Json{{"sub", seed.user_id}, {"org_id", seed.org_id}, {"exp", exp}}.dump()) + ".sig";
  record.refresh_token = "refresh";
  record.user_id = seed.user_id;
  record.email = seed.email;
  record.organization_id = seed.org_id;
  record.expires_at = static_cast<std::uint64_t>(exp);
  ASSERT_TRUE(auth::store_session(seed.tenant_id, record).has_value());
  backend_->app().state<auth::ActiveWorkOSSession>()->set(seed.tenant_id);

  Json permission{{"source", "Google-Drive"}, {"company_layer_enabled", true}, {"personal_layer_enabled", false},
                  {"allowed_scopes", Json::array()}, {"blocked_scopes", Json::array()}};
  Json input{{"company_name", " Norv Labs "}, {"tenant_id", "Norv-Labs"},
             {"invites", Json::array({{{"email", "Bo@Norv.test"}, {"role", "member"}}})},
             {"connector_permissions", Json::array({permission})}, {"audit_log_retention_days", 365},
             {"hosted_inference_enabled", true}};
  auto created = call_command(*backend_, "team_admin_complete_setup", Json{{"input", input}, {"adminScopeId", seed.tenant_id}});
  ASSERT_TRUE(created.ok) << created.json;
  auto answer = Json::parse(created.json);
  EXPECT_EQ(answer["tenant_id"], "norv-labs");
  EXPECT_EQ(answer["tenant_name"], "Norv Labs");
  EXPECT_EQ(answer["member_count"], 2);
  EXPECT_EQ(answer["connectors_configured"], Json::array({"drive"}));
  EXPECT_EQ(answer["owner_user_id"], seed.user_id);
  EXPECT_EQ(backend_->app().state<auth::ActiveTenant>()->get(), "norv-labs");

  // With the founder's own bearer: the seated address is listed, and a new address is refused.
  auto roster = call_command(*backend_, "team_members_list", Json{{"tenantId", "norv-labs"}});
  ASSERT_TRUE(roster.ok) << roster.json;
  EXPECT_EQ(Json::parse(roster.json)[1]["user_id"], "bo@norv.test");
  auto refused = call_command(*backend_, "team_member_upsert",
                              Json{{"tenantId", "norv-labs"}, {"userId", "cy@norv.test"}, {"role", "member"}});
  EXPECT_EQ(Json::parse(refused.json), "runtime error: To add someone new, send them an invitation. Their seat is created when they accept.");
  // The same id again is taken.
  auto taken = call_command(*backend_, "team_admin_complete_setup", Json{{"input", input}, {"adminScopeId", seed.tenant_id}});
  EXPECT_EQ(Json::parse(taken.json), "runtime error: runtime returned 409: tenant_id_taken");
}

}  // namespace
}  // namespace velmoria::testing
