// A member signs in through the headless driver against the identity-provider stand-in: begin,
// the hosted page, the callback link handed to the back end, the session in the keyring; a
// restart finds it again; sign-out clears it. Nothing secret reaches the log or the audit rows.
#include <gtest/gtest.h>

#include <fstream>

#include "auth/sign_in_completion.h"
#include "headless_session.h"
#include "standins/runtime/standin.h"
#include "telemetry/app_log.h"

namespace velmoria::auth {
namespace {

using namespace testing;

const std::pair<std::string, std::string> kSessionItem{"velmoria-studio-workos-session.dev", "velmoria-internal"};

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every secret a sign-in handled, to look for where it must not be.
std::vector<std::string> secrets_of(SignInWorld& world, const std::string& callback) {
  std::vector<std::string> secrets = world.idp().issued_tokens();
  secrets.push_back(query_param(callback, "code"));
  for (const auto& request : world.idp().requests_to("/user_management/authenticate")) {
    auto body = Json::parse(request.body, nullptr, false);
    if (body.contains("code_verifier")) secrets.push_back(body["code_verifier"].get<std::string>());
  }
  return secrets;
}

// The application pointed at both stand-ins, logging to its own app.log.
struct StandIns {
  SignInWorld world;
  std::unique_ptr<standin::RuntimeStandin> runtime = std::move(*standin::RuntimeStandin::start());
  StandIns() { world.env().set("VELMORIA_RUNTIME_URL", runtime->base_url()); }
};

TEST(SignInEndToEnd, SignInRestartAndSignOutThroughTheHeadlessDriver) {
  StandIns stand_ins;
  SignInWorld& world = stand_ins.world;
  telemetry::install_app_log(world.context());
  std::string callback;
  {
    HeadlessSession app(world);
    // The member's workspace is already known on this machine (the application's own index).
    ASSERT_TRUE(tenants_index()->upsert_inner("velmoria-internal", LabelUpdate::keep_existing("Velmoria"), true));
    EXPECT_EQ(app.call("auth_sign_in_state")["ok"], "lapsed");
    Json begun = app.call("auth_sign_in_begin", {{"tenantSlug", "velmoria-internal"}});
    ASSERT_TRUE(begun.contains("ok")) << begun;
    std::string url = begun["ok"]["authorize_url"];
    EXPECT_TRUE(url.starts_with(world.idp().base_url() + "/user_management/authorize?client_id=")) << url;
    EXPECT_NE(url.find("organization_id=" + std::string(kInternalOrg)), std::string::npos);

    callback = follow_authorize(url);
    ASSERT_EQ(query_param(callback, "state"), begun["ok"]["state"]) << callback;
    app.open_link(callback);
    ASSERT_TRUE(world.events().wait_for("auth:signed-in"));
    EXPECT_EQ(world.events().payloads("auth:signed-in")[0]["email"], "dev@velmoria.test");
    EXPECT_TRUE(world.events().payloads("auth:sign-in-failed").empty());
    EXPECT_EQ(world.secrets().items().count(kSessionItem), 1u) << "the session is in the keyring";

    EXPECT_EQ(app.call("auth_active_tenant")["ok"], "velmoria-internal");
    EXPECT_EQ(app.call("auth_sign_in_state")["ok"], "signed_in");
    EXPECT_EQ(app.call("auth_current_user")["ok"]["organization_id"], kInternalOrg);
  }
  {
    HeadlessSession restarted(world);
    // The boot restore finds the session again; the current user waits for it.
    EXPECT_EQ(restarted.call("auth_current_user")["ok"]["user_id"], kMember);
    EXPECT_EQ(restarted.call("auth_active_tenant")["ok"], "velmoria-internal");
    EXPECT_EQ(restarted.call("auth_any_usable_session")["ok"], true);

    Json out = restarted.call("auth_sign_out");
    EXPECT_TRUE(out.contains("ok") && out["ok"].is_null()) << out;
    EXPECT_EQ(world.secrets().items().count(kSessionItem), 0u);
    EXPECT_EQ(world.idp().revoked_sessions().size(), 1u) << "the session was revoked at the provider";
    EXPECT_EQ(restarted.call("auth_sign_in_state")["ok"], "lapsed");
    EXPECT_EQ(restarted.call("auth_current_user")["err"], "runtime error: no active session for tenant: none");
    EXPECT_EQ(restarted.call("auth_active_tenant")["ok"], nullptr);
    EXPECT_TRUE(restarted.call("auth_sign_out").contains("ok")) << "signing out twice is fine";
  }
  {
    HeadlessSession after(world);
    EXPECT_EQ(after.call("auth_active_tenant")["ok"], nullptr);
    EXPECT_EQ(after.call("auth_any_usable_session")["ok"], false);
  }

  auto log_folder = telemetry::AppLog::dir_for(world.context());
  ASSERT_TRUE(log_folder);
  std::string log = read_file(*log_folder / "app.log");
  std::string rows;
  for (const auto& row : world.audit_rows()) rows += row.payload.dump();
  EXPECT_FALSE(rows.empty());
  for (const auto& secret : secrets_of(world, callback)) {
    ASSERT_FALSE(secret.empty());
    EXPECT_EQ(log.find(secret), std::string::npos) << "a secret reached app.log";
    EXPECT_EQ(rows.find(secret), std::string::npos) << "a secret reached the audit log";
  }
}

TEST(SignInEndToEnd, AnIdentitySignInResolvesTheMembersWorkspaces) {
  StandIns stand_ins;
  SignInWorld& world = stand_ins.world;
  HeadlessSession app(world);
  Json begun = app.call("auth_identity_sign_in_begin", {{"screenHint", "sign-in"}});
  ASSERT_TRUE(begun.contains("ok")) << begun;
  app.open_link(follow_authorize(begun["ok"]["authorize_url"]));
  ASSERT_TRUE(world.events().wait_for("auth:identity-resolved")) << world.events().all().size();
  Json resolved = world.events().payloads("auth:identity-resolved")[0];
  ASSERT_TRUE(resolved["scopes"].is_array());
  EXPECT_TRUE(world.events().payloads("auth:sign-in-failed").empty());
  EXPECT_TRUE(world.wait_for_row("deep_link_dispatch", [](const Json& row) {
    return row["event"] == "auth:identity-resolved" && row["outcome"] == "ok";
  }));
}

TEST(SignInEndToEnd, BadCallbacksLeaveNoSessionAndLogNothingSecret) {
  StandIns stand_ins;
  SignInWorld& world = stand_ins.world;
  telemetry::install_app_log(world.context());
  HeadlessSession app(world);
  Json begun = app.call("auth_sign_in_begin", {{"tenantSlug", "velmoria-internal"}});
  std::string state = begun["ok"]["state"];
  std::string callback = follow_authorize(begun["ok"]["authorize_url"]);
  std::string code = query_param(callback, "code");

  // A forged state, a missing state, a callback carrying an error, then the real link replayed.
  app.open_link("velmoria-studio-dev://callback?code=" + code + "&state=forged0000000000000000000000000000000000000");
  app.open_link("velmoria-studio-dev://callback?code=" + code);
  app.open_link(callback);
  ASSERT_TRUE(world.events().wait_for("auth:signed-in"));
  app.open_link(callback);
  ASSERT_TRUE(world.events().wait_for("auth:sign-in-failed", 2));
  auto failures = world.events().payloads("auth:sign-in-failed");
  EXPECT_EQ(failures, (std::vector<Json>{kUnclaimedStateText, kUnclaimedStateText}));

  // The provider answers with an expired, badly signed token: the session is kept (the runtime is
  // the one to refuse such a token) and is due for renewal at once.
  world.idp().set_tokens(standin::idp::TokenSettings{.expired = true, .bad_signature = true});
  Json second = app.call("auth_sign_in_begin", {{"tenantSlug", "velmoria-internal"}});
  app.open_link(follow_authorize(second["ok"]["authorize_url"]));
  ASSERT_TRUE(world.events().wait_for("auth:signed-in", 2));
  world.idp().set_tokens(standin::idp::TokenSettings{});
  EXPECT_EQ(app.call("auth_sign_in_state")["ok"], "signed_in");
  auto renewed = get_session("velmoria-internal").value().value();
  EXPECT_GT(renewed.expires_at, world.now()) << "a past exp was renewed before use";

  // A provider that fails the exchange leaves the stored session as it was.
  world.idp().script(standin::idp::ScriptRule{.path = "/user_management/authenticate", .status = 500,
                                              .body = "{}", .times = 1});
  Json third = app.call("auth_sign_in_begin", {{"tenantSlug", "velmoria-internal"}});
  app.open_link(follow_authorize(third["ok"]["authorize_url"]));
  ASSERT_TRUE(world.events().wait_for("auth:sign-in-failed", 3));
  EXPECT_EQ(world.events().payloads("auth:sign-in-failed").back(), "WorkOS HTTP error: status code 500");
  EXPECT_EQ(get_session("velmoria-internal").value().value(), renewed);

  std::string log = read_file(*telemetry::AppLog::dir_for(world.context()) / "app.log");
  EXPECT_NE(log.find("[workos] sign-in callback for a state no pending ledger holds"), std::string::npos);
  for (const auto& secret : secrets_of(world, callback)) EXPECT_EQ(log.find(secret), std::string::npos);
}

}  // namespace
}  // namespace velmoria::auth
