// The sign-in commands as the interface calls them, through the headless driver: begin commands,
// the session probes, sign-out, the route report and the personal begins and hints.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "auth/services.h"
#include "auth/sign_in_seams.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "headless_session.h"
#include "standins/runtime/standin.h"

namespace velmoria::auth {
namespace {

using namespace testing;

// Members are destroyed in reverse order, so the app goes first, then the runtime, and last the
// world that the app was built on. Keep `world` declared first and `app` last. Tests work both
// through commands and directly on the stores behind them, so one test can set up state that a
// command then reads.
struct Commands : ::testing::Test {
  SignInWorld world;
  std::unique_ptr<standin::RuntimeStandin> runtime = std::move(*standin::RuntimeStandin::start());
  std::unique_ptr<HeadlessSession> app;
  // The app is built in the constructor body rather than in an initializer because the runtime's
  // address has to be in the world's environment before the session starts.
  Commands() {
    world.env().set("VELMORIA_RUNTIME_URL", runtime->base_url());
    app = std::make_unique<HeadlessSession>(world);
  }
  // A missing "ok" is recorded as a failure but does not stop the test, and the caller then gets a
  // null Json. A comparison with nullptr would therefore still match after an error reply; the
  // expectation in here is what fails the test in that case.
  Json ok(std::string_view command, Json args = Json::object()) {
    Json reply = app->call(command, std::move(args));
    EXPECT_TRUE(reply.contains("ok")) << command << ": " << reply;
    return reply.value("ok", Json());
  }
  // The counterpart of `ok` for refusals: a command that unexpectedly succeeds is recorded as a
  // failure and yields an empty string, so the caller's own comparison usually fails as well.
  std::string err(std::string_view command, Json args = Json::object()) {
    Json reply = app->call(command, std::move(args));
    EXPECT_TRUE(reply.contains("err")) << command << ": " << reply;
    return reply.value("err", std::string());
  }
  // The token's own expiry and the record's are the same moment, counted from the world's clock,
  // so a short `expires_in` makes both nearly expired together. The address has capitals and a
  // trailing space on purpose: the work-address check further down has to match it regardless of
  // case and surrounding space.
  SessionRecord session(std::string org, std::uint64_t expires_in = 3600) {
    return SessionRecord{token_with_exp(world.now() + expires_in), "rt", std::string(kMember), "Dev@Velmoria.test ",
                         std::move(org), world.now() + expires_in, "Dev"};
  }
};

TEST_F(Commands, TheTeamBeginNamesTheOrganisationAndRefusesWhatItCannotUse) {
  Json begun = ok("auth_sign_in_begin", {{"tenantSlug", "norv"}});
  std::string url = begun["authorize_url"];
  // The fragment runs from one ampersand to another, so it pins the order of the three parameters
  // and that nothing stands between them, not just their presence.
  EXPECT_NE(url.find("&organization_id=" + std::string(kNorvOrg) + "&prompt=login&max_age=0&"), std::string::npos);
  EXPECT_EQ(url.find("screen_hint"), std::string::npos);
  EXPECT_EQ(begun["state"].get<std::string>().size(), 43u);
  ok("auth_sign_in_begin", {{"tenantSlug", "norv"}});
  EXPECT_EQ(PendingLedgers::from_handle(app->backend().app()).team.size(), 2u) << "earlier team attempts stay valid";

  // Slugs are matched by exact case: "norv" was accepted just above, "Norv" is unknown.
  EXPECT_EQ(err("auth_sign_in_begin", {{"tenantSlug", "Norv"}}), "runtime error: unknown tenant slug: Norv");
  // The override is changed while the app is running and the next begin already sees it, so the
  // configuration is read per call and not once at start.
  world.env().set("WORKOS_ORG_NORV", "client_01NOTANORG");
  std::string shape = err("auth_sign_in_begin", {{"tenantSlug", "norv"}});
  EXPECT_TRUE(shape.starts_with("runtime error: WorkOS config error in WORKOS_ORG_NORV: expected a WorkOS Organization "
                                "id starting with \"org_\""))
      << shape;
  // The message names the variable and the expected form but must not repeat the rejected value,
  // since what someone pastes there by mistake may be a secret.
  EXPECT_EQ(shape.find("client_01NOTANORG"), std::string::npos);
  // The organisation override has to go first, or its own error could be the one reported instead
  // of the client id's.
  world.env().unset("WORKOS_ORG_NORV");
  world.env().set("WORKOS_CLIENT_ID", "sk_live_pasted");
  EXPECT_TRUE(err("auth_sign_in_begin", {{"tenantSlug", "norv"}}).starts_with("runtime error: WorkOS config error in WORKOS_CLIENT_ID (dev override)"));
  // The two entries are the two successful begins at the top; the three refusals since then
  // (unknown slug, organisation id, client id) added none.
  EXPECT_EQ(PendingLedgers::from_handle(app->backend().app()).team.size(), 2u) << "a refused begin records nothing";
  // A missing argument is refused while the arguments are read, so the message carries the
  // "invalid args" prefix and not "runtime error".
  EXPECT_TRUE(err("auth_sign_in_begin", Json::object()).starts_with("invalid args `tenantSlug`"));
}

TEST_F(Commands, TheIdentityBeginHintsTheRememberedOrganisationUnlessPersonal) {
  ASSERT_TRUE(tenants_index()->set_last_org(std::string(kNorvOrg)));
  std::string sign_in = ok("auth_identity_sign_in_begin", {{"screenHint", "sign-in"}})["authorize_url"];
  EXPECT_NE(sign_in.find("organization_id=" + std::string(kNorvOrg)), std::string::npos);
  EXPECT_NE(sign_in.find("prompt=login&max_age=0&"), std::string::npos);
  std::string personal = ok("auth_identity_sign_in_begin", {{"screenHint", "sign-up"}, {"personal", true}})["authorize_url"];
  EXPECT_EQ(personal.find("organization_id"), std::string::npos);
  EXPECT_TRUE(personal.ends_with("&screen_hint=sign-up"));
  // A remembered value that is not an organisation id is dropped from the hint and the begin still
  // succeeds, unlike the team begin, which refuses a malformed override. The explicit null for
  // `personal` counts as not personal, so the missing hint here comes from the bad value alone.
  ASSERT_TRUE(tenants_index()->set_last_org(std::string("not-an-org")));
  EXPECT_EQ(ok("auth_identity_sign_in_begin", {{"screenHint", "sign-in"}, {"personal", nullptr}})["authorize_url"]
                .get<std::string>()
                .find("organization_id"),
            std::string::npos);
  EXPECT_EQ(err("auth_identity_sign_in_begin", {{"screenHint", "login"}}),
            "invalid args `screenHint` for command `auth_identity_sign_in_begin`: unknown variant `login`, expected one "
            "of `sign-in`, `sign-up`");
}

TEST_F(Commands, NobodySignedInReadsAsLapsedAndNotUsable) {
  EXPECT_EQ(ok("auth_active_tenant"), nullptr);
  EXPECT_EQ(ok("auth_sign_in_state"), "lapsed");
  EXPECT_EQ(ok("auth_any_usable_session"), false);
  // With no active slot the error prints "none" where the tenant's id would stand.
  EXPECT_EQ(err("auth_current_user"), "runtime error: no active session for tenant: none");
}

TEST_F(Commands, ThePersonalPlaneAloneMakesASessionUsableButNotSignedIn) {
  // Rows are inserted as brain-1 then brain-0, the reverse of byte order. The probe has to get
  // past brain-0, which has 5 seconds left and whose renewal the provider refuses, and go on to
  // brain-1, which has an hour left.
  ASSERT_TRUE(tenants_index()->upsert_inner("brain-1", LabelUpdate::keep_existing("My Brain"), true));
  ASSERT_TRUE(tenants_index()->upsert_inner("brain-0", LabelUpdate::keep_existing("Old"), true));
  // The first in byte order cannot be renewed; the second is fresh.
  ASSERT_TRUE(store_personal_session("brain-0", PersonalSessionRecord{token_with_exp(world.now() + 5), "rt-0",
                                                                      world.now() + 5, "u", ""}));
  ASSERT_TRUE(store_personal_session("brain-1", PersonalSessionRecord{token_with_exp(world.now() + 3600), "rt-1",
                                                                      world.now() + 3600, "u", ""}));
  world.idp().script(standin::idp::ScriptRule{.path = "/user_management/authenticate", .status = 400,
                                              .body = R"({"error":"invalid_grant"})"});
  // No work session was stored, so the sign-in state stays lapsed even though a personal session
  // is usable: the two probes answer different questions.
  EXPECT_EQ(ok("auth_sign_in_state"), "lapsed");
  EXPECT_EQ(ok("auth_any_usable_session"), true);
  EXPECT_EQ(get_personal_session("brain-0").value(), std::nullopt) << "the refused personal session was torn down";
}

TEST_F(Commands, TheSignInStateTellsLapsedFromUnknown) {
  // Ten seconds of life is short enough that the probe tries to renew, which is what lets the
  // scripted provider replies below decide the answer.
  ASSERT_TRUE(store_session("velmoria-internal", session(std::string(kInternalOrg), 10)));
  app->backend().app().state<ActiveWorkOSSession>()->set(std::string("velmoria-internal"));
  world.idp().script(standin::idp::ScriptRule{.path = "/user_management/authenticate", .status = 502, .times = 1});
  EXPECT_EQ(ok("auth_sign_in_state"), "unknown") << "a provider failure says nothing about the session";
  // A client id of the wrong shape is a fault of the configuration, so it too reads as unknown and
  // leaves the session in place; the refusal scripted below still finds one to end.
  world.env().set("WORKOS_CLIENT_ID", "org_01WRONGFIELD");
  EXPECT_EQ(ok("auth_sign_in_state"), "unknown");
  EXPECT_TRUE(err("auth_current_user").starts_with("runtime error: WorkOS config error"));
  world.env().set("WORKOS_CLIENT_ID", std::string(kClientId));
  // Only an explicit refusal by the provider, invalid_grant, ends the session. The 502 above was
  // the same failed renewal without a verdict, hence the different answer.
  world.idp().script(standin::idp::ScriptRule{.path = "/user_management/authenticate", .status = 401,
                                              .body = R"({"error":"invalid_grant"})", .times = 1});
  EXPECT_EQ(ok("auth_sign_in_state"), "lapsed");
  EXPECT_EQ(ok("auth_active_tenant"), nullptr) << "a refused renewal empties the slot";
}

// A member signed in before, and the keyring cannot be reached at this start (its libraries did not
// load, and it answers as when no Secret Service is on the bus): nothing says the session ended.
TEST(CommandsWithoutTheKeyring, TheSignInStateIsUnknownAndTheKeyringSaysWhyInOneSentence) {
  SignInWorld world;
  auto runtime = std::move(*standin::RuntimeStandin::start());
  world.env().set("VELMORIA_RUNTIME_URL", runtime->base_url());
  {
    // The block ends this first app before the keyring is made to fail. The world outlives it, so
    // the index row and the stored session are still there for the second start.
    HeadlessSession before(world);  // the run in which the member signed in
    ASSERT_TRUE(tenants_index()->upsert_inner("velmoria-internal", LabelUpdate::keep_existing("Velmoria"), true));
    ASSERT_TRUE(store_session("velmoria-internal",
                              SessionRecord{token_with_exp(world.now() + 3600), "rt", std::string(kMember), "e",
                                            std::string(kInternalOrg), world.now() + 3600, "Dev"}));
  }
  // The failure is set before the second app is built, so that its start already meets the
  // unreachable keyring.
  world.secrets().fail_everything(BackendCode::NoService);
  HeadlessSession app(world);  // the next start
  auto call = [&](std::string_view command) { return app.call(command); };
  EXPECT_EQ(call("auth_sign_in_state").value("ok", Json()), "unknown");
  EXPECT_EQ(call("auth_current_user").value("err", Json()), "runtime error: " + std::string(runtime::kKeyringUnavailable));

  // Once the keyring answers, a sign-in puts the slot back to what it knows.
  world.secrets().fail_everything(std::nullopt);
  // Setting the slot stands in for that sign-in and replaces the unknown state with a known empty
  // one. The answer becomes lapsed although nothing here removed the stored session, so the probe
  // goes by the slot.
  app.backend().app().state<ActiveWorkOSSession>()->set(std::nullopt);
  EXPECT_EQ(call("auth_sign_in_state").value("ok", Json()), "lapsed");
}

TEST_F(Commands, SignOutRemovesEverySessionItKnowsButKeepsBearersAccountSessionsAndTheActiveTenant) {
  for (const char* id : {"velmoria-internal", "brain-1", "acct"})
    ASSERT_TRUE(tenants_index()->upsert_inner(id, LabelUpdate::keep_existing(id), true));
  // Switching "acct" to account mode is the only thing that sets its stored session apart from
  // brain-1's; the two records are otherwise identical, and sign-out must keep one and remove the
  // other.
  ASSERT_TRUE(tenants_index()->update_row("acct", [](TenantRow& row) {
    row.personal_access_mode = "account";
    row.personal_account_email = "me@home.test";
    return true;
  }));
  ASSERT_TRUE(tenants_index()->set_last_org(std::string(kInternalOrg)));
  ASSERT_TRUE(tenants_index()->set_active("brain-1"));
  app->backend().app().state<ActiveTenant>()->set(std::string("brain-1"));
  ASSERT_TRUE(store_session("velmoria-internal", session(std::string(kInternalOrg))));
  ASSERT_TRUE(store_personal_session("brain-1", PersonalSessionRecord{"a", "r", 1, "u", ""}));
  ASSERT_TRUE(store_personal_session("acct", PersonalSessionRecord{"a", "r", 1, "u", ""}));
  // The bearer is stored under the same id as brain-1's personal session but under another service
  // name, so removal has to go by service and id together.
  world.secrets().write("velmoria-studio.dev", "brain-1", "bearer");
  app->backend().app().state<ActiveWorkOSSession>()->set(std::string("velmoria-internal"));
  // Sign-out must succeed and clear the local sessions even when the provider cannot be told.
  world.env().set("VELMORIA_IDP_URL", "http://127.0.0.1:9");  // the provider is unreachable

  EXPECT_EQ(ok("auth_sign_out"), nullptr);
  auto items = world.secrets().items();
  EXPECT_EQ(items.count({"velmoria-studio-workos-session.dev", "velmoria-internal"}), 0u);
  EXPECT_EQ(items.count({"velmoria-studio-workos-personal-session.dev", "brain-1"}), 0u);
  EXPECT_EQ(items.count({"velmoria-studio-workos-personal-session.dev", "acct"}), 1u)
      << "a personal account's session is not this sign-in's";
  EXPECT_EQ(items.count({"velmoria-studio.dev", "brain-1"}), 1u) << "runtime bearers stay";
  EXPECT_EQ(tenants_index()->load()->last_workos_org_id, std::nullopt);
  EXPECT_EQ(tenants_index()->load()->active_tenant_id, "brain-1") << "the chosen workspace outlives the session";
  EXPECT_EQ(app->backend().app().state<ActiveTenant>()->get(), "brain-1");
  EXPECT_EQ(tenants_index()->read()->size(), 3u) << "index rows stay";
  EXPECT_EQ(ok("auth_active_tenant"), nullptr);
  // A second sign-out, with nobody signed in any more, is no error and still leaves the chosen
  // workspace alone.
  EXPECT_EQ(ok("auth_sign_out"), nullptr);
  EXPECT_EQ(app->backend().app().state<ActiveTenant>()->get(), "brain-1");
}

TEST_F(Commands, SignOutWithoutAUsableClientIdRemovesNothing) {
  ASSERT_TRUE(store_session("velmoria-internal", session(std::string(kInternalOrg))));
  app->backend().app().state<ActiveWorkOSSession>()->set(std::string("velmoria-internal"));
  // The client id is checked before anything is deleted. If the order were reversed, a
  // configuration error would leave the member half signed out.
  world.env().set("WORKOS_CLIENT_ID", "org_01WRONGFIELD");
  EXPECT_TRUE(err("auth_sign_out").starts_with("runtime error: WorkOS config error"));
  EXPECT_TRUE(get_session("velmoria-internal").value());
}

TEST_F(Commands, RouteReportsAreClampedAndNameOnlyKnownSurfaces) {
  // An event of 300 characters is accepted and cut to its first 120, not refused.
  EXPECT_EQ(ok("auth_route_report", {{"event", std::string(300, 'e')}, {"surface", "root"}, {"action", "shown"}}), nullptr);
  // Surfaces are compared exactly: "Root" differs by case and "scope-provider " by a trailing
  // space, so both are recorded as "unknown" rather than rejected. An empty detail stays an empty
  // string and a null one stays null.
  ok("auth_route_report", {{"event", "auth:signed-in"}, {"surface", "Root"}, {"action", "a"}, {"detail", ""}});
  ok("auth_route_report", {{"event", "x"}, {"surface", "scope-provider "}, {"action", "a"}, {"detail", nullptr}});
  auto rows = world.auth_rows("webview_route");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (Json{{"action", "shown"}, {"detail", nullptr}, {"event", std::string(120, 'e')}, {"surface", "root"}}));
  EXPECT_EQ(rows[1]["surface"], "unknown");
  EXPECT_EQ(rows[1]["detail"], "");
  EXPECT_EQ(rows[2]["surface"], "unknown");
  EXPECT_EQ(rows[2]["detail"], nullptr);
}

TEST_F(Commands, ThePersonalAccountBeginHintsTheAddressAndRefusesTheWorkAddress) {
  Json begun = ok("personal_account_sign_in_begin", {{"personalEmail", "  Me@Home.Test "}});
  std::string url = begun["authorize_url"];
  EXPECT_TRUE(url.ends_with("&login_hint=me%40home.test")) << url;
  EXPECT_EQ(url.find("organization_id"), std::string::npos);
  EXPECT_NE(url.find("prompt=login&max_age=0"), std::string::npos);
  auto& ledger = PendingLedgers::from_handle(app->backend().app()).personal;
  EXPECT_EQ(ledger.current_account_attempt(), begun["state"]);

  for (const char* bad : {"me@", "@home.test", "a@b@c", "me @home.test"})
    EXPECT_EQ(err("personal_account_sign_in_begin", {{"personalEmail", bad}}),
              "runtime error: runtime response malformed: personal_email_required")
        << bad;

  ASSERT_TRUE(store_session("velmoria-internal", session(std::string(kInternalOrg))));
  app->backend().app().state<ActiveWorkOSSession>()->set(std::string("velmoria-internal"));
  EXPECT_EQ(err("personal_account_sign_in_begin", {{"personalEmail", "dev@velmoria.TEST"}}),
            "runtime error: company_email_not_personal");
  EXPECT_TRUE(ok("personal_account_sign_in_begin", {{"personalEmail", "me@home.test"}}).is_object());

  // Cancelling a state that was never begun succeeds and leaves the current attempt alone, which
  // the next line relies on when it reads that attempt.
  EXPECT_EQ(ok("personal_account_sign_in_cancel", {{"state", "never-begun"}}), nullptr);
  std::string current = *ledger.current_account_attempt();
  EXPECT_EQ(ok("personal_account_sign_in_cancel", {{"state", current}}), nullptr);
  EXPECT_EQ(ledger.current_account_attempt(), std::nullopt);
}

TEST_F(Commands, ThePersonalRecoveryBeginKeepsTheTrimmedCodeInMemoryOnly) {
  Json first = ok("personal_recover_begin", {{"recoveryCode", " \tCODE-1\n"}});
  Json second = ok("personal_recover_begin", {{"recoveryCode", "CODE-2"}});
  EXPECT_NE(first["state"], second["state"]);
  EXPECT_EQ(first.dump().find("CODE-1"), std::string::npos) << "the code never crosses back";
  auto& ledger = PendingLedgers::from_handle(app->backend().app()).recoveries;
  // Taking an entry removes it. Two recoveries were begun, one is taken here and the blank code
  // below records none, which leaves the single entry counted at the end.
  EXPECT_EQ(ledger.take(first["state"].get<std::string>())->recovery_code, "CODE-1");
  EXPECT_EQ(err("personal_recover_begin", {{"recoveryCode", " \t "}}), "runtime error: a recovery code is required");
  EXPECT_EQ(ledger.size(), 1u);
}

TEST_F(Commands, TheReconnectBeginNeedsABrainAndNeverShowsItsCredential) {
  EXPECT_EQ(err("personal_reconnect_begin"), "runtime error: no personal brain on this machine is waiting to reconnect");
  EXPECT_EQ(ok("personal_reconnect_hint"), nullptr);
  EXPECT_EQ(ok("personal_provisioning_hint"), (Json{{"status", "absent"}}));

  // A row, its default-personal mark and a stored credential are all set up before the hint is
  // asked for. The row has no account e-mail, so the reconnect link carries no login hint.
  ASSERT_TRUE(tenants_index()->upsert_inner("brain-1", LabelUpdate::replace("Dana"), true));
  ASSERT_TRUE(tenants_index()->update_row("brain-1", [](TenantRow& row) {
    row.is_default_personal = true;
    return true;
  }));
  ASSERT_TRUE(personal_plane().store_personal_credential("brain-1", "sealing-key"));
  EXPECT_EQ(ok("personal_reconnect_hint"), (Json{{"tenant_id", "brain-1"}, {"label", "Dana"}}));
  Json begun = ok("personal_reconnect_begin");
  EXPECT_EQ(begun["authorize_url"].get<std::string>().find("login_hint"), std::string::npos);
  EXPECT_EQ(begun.dump().find("sealing-key"), std::string::npos);
  // The credential is kept in the pending entry on this side, together with the tenant the sign-in
  // is expected to return to; the reply holds neither the key nor a trace of it.
  auto entry = PendingLedgers::from_handle(app->backend().app()).personal.take(begun["state"].get<std::string>());
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->personal_credential, "sealing-key");
  EXPECT_EQ(entry->expected_tenant_id, "brain-1");
  EXPECT_EQ(ok("personal_reconnect_nudge_hint", {{"tenantId", "brain-1"}}), false);
}

// The account e-mail of the brain comes from the account-mode row of its id, wherever that row
// stands among rows of the same id.
TEST_F(Commands, TheReconnectBeginFindsTheAccountRowOfTheBrainAmongRowsOfTheSameId) {
  auto file = tenants_index()->file_path();
  ASSERT_TRUE(file);
  std::filesystem::create_directories(file->parent_path());
  // The index is written as a file so that two rows can share one id. The stale credential row
  // comes first: a lookup that stopped at the first match would find no account e-mail and the
  // link would lack its hint.
  std::ofstream(*file) << R"({"version": 1, "tenants": [
    {"tenant_id": "brain-1", "label": "Old", "created_at": "2026-01-01T00:00:00.000000Z",
     "is_default_personal": false, "personal_access_mode": "credential"},
    {"tenant_id": "brain-1", "label": "Dana", "created_at": "2026-01-02T00:00:00.000000Z",
     "is_default_personal": true, "personal_access_mode": "account", "personal_account_email": "dana@home.test"}]})";
  auto rows = tenants_index()->read();
  ASSERT_TRUE(rows) << rows.error().display();
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ(ok("personal_reconnect_hint"), (Json{{"tenant_id", "brain-1"}, {"label", "Dana"}}));
  Json begun = ok("personal_reconnect_begin");
  EXPECT_TRUE(begun["authorize_url"].get<std::string>().ends_with("&login_hint=dana%40home.test")) << begun;
  auto& ledger = PendingLedgers::from_handle(app->backend().app()).personal;
  EXPECT_EQ(ledger.current_account_attempt(), begun["state"]);
  auto entry = ledger.take(begun["state"].get<std::string>());
  ASSERT_TRUE(entry && entry->account);
  EXPECT_EQ(entry->account->personal_email, "dana@home.test");
  // Nobody is signed in with a work session here, so the attempt carries no company token.
  EXPECT_EQ(entry->account->company_access_token, std::nullopt);
  EXPECT_EQ(entry->personal_credential, "");
  EXPECT_EQ(entry->expected_tenant_id, "brain-1");
}

TEST_F(Commands, AnErrorCallbackFailsTheAttemptItsStateNames) {
  Json team = ok("auth_sign_in_begin", {{"tenantSlug", "norv"}});
  Json recovery = ok("personal_recover_begin", {{"recoveryCode", "CODE-1"}});
  // Each link carries only an error and a state; the state alone decides which ledger's attempt
  // fails and which event is sent.
  app->open_link("velmoria-studio-dev://callback?error=access_denied&error_description=member%20cancelled&state=" +
                 team["state"].get<std::string>());
  app->open_link("velmoria-studio-dev://callback?error=login_required&state=" + recovery["state"].get<std::string>());
  ASSERT_TRUE(world.events().wait_for("auth:sign-in-failed"));
  ASSERT_TRUE(world.events().wait_for("auth:personal-recovery-failed"));
  // The team event joins the error code and the percent-decoded description, while the recovery
  // event reports login_required merely as "unknown".
  EXPECT_EQ(world.events().payloads("auth:sign-in-failed"), std::vector<Json>{"access_denied: member cancelled"});
  EXPECT_EQ(world.events().payloads("auth:personal-recovery-failed"), std::vector<Json>{"unknown"});
  auto ledgers = PendingLedgers::from_handle(app->backend().app());
  EXPECT_EQ(ledgers.team.size(), 0u);
  EXPECT_EQ(ledgers.recoveries.size(), 0u);
  std::vector<std::string> routed;
  for (const auto& row : world.wait_for_rows("deep_link_dispatch", 2)) routed.push_back(row.value("routed_to", ""));
  // The dispatch rows are compared in the order the links were opened, team first.
  EXPECT_EQ(routed, (std::vector<std::string>{"org", "personal_recovery"}));
}

}  // namespace
}  // namespace velmoria::auth
