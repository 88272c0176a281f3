// The sign-in callback completion: team, identity-first, personal, personal-account and recovery
// callbacks against the identity-provider stand-in, with the scope bridge and the personal plane
// played by fakes that record what they were asked.
#include <gtest/gtest.h>

#include <fstream>

#include "auth/session_freshness.h"
#include "auth/sign_in_begin.h"
#include "auth/sign_in_completion.h"
#include "runtime/token_store.h"
#include "sign_in_fixture.h"
#include "standins/runtime/standin.h"

namespace velmoria::auth {
namespace {

using namespace testing;
using standin::idp::ScriptRule;

// Runs whole sign-ins from begin to callback and checks what each leaves behind. A begin call puts
// a pending attempt in a ledger and returns an authorize URL; the fixture follows that URL, takes
// the code and state from the callback, and passes them to deep_link_sign_in_completion. The state
// selects the ledger and so the flow. The tests then read the results from emitted events, audit
// rows, keyring items, the active session and tenant, and the captured log. The fakes must be
// scripted before the callback is handed over, since the completion calls them while it runs.
const std::pair<std::string, std::string> kInternalSession{"velmoria-studio-workos-session.dev", "velmoria-internal"};

// What the keyring holds of sign-in: everything but the audit log's items (the key its head is
// sealed with, which the first audit row of a sign-in makes, and the newest head kept of each log).
std::map<std::pair<std::string, std::string>, std::string> sign_in_items(const MemorySecretStore& secrets) {
  auto items = secrets.items();
  // This edits a copy, so the store keeps its items. The match is on the service name alone,
  // whatever the account. Failed sign-ins write audit rows too, so without this filter the checks
  // for an empty keyring would trip over the audit items.
  std::erase_if(items, [](const auto& item) { return item.first.first == tagged_service(kAuditHeadKeyService); });
  return items;
}

// Answers with an empty resolution unless a test sets resolve, and records the identity before
// answering, so a refused resolution is still seen in asked. The provision counter is atomic, so
// it can be raised from a thread other than the test's.
struct FakeBridge final : ScopeBridgePort {
  std::function<Expected<IdentityResolution, std::string>(const SessionRecord&)> resolve;
  std::vector<SessionRecord> asked;
  std::atomic<int> provisions{0};
  void provision_and_report(AppHandle&) override { ++provisions; }
  Expected<IdentityResolution, std::string> resolve_identity_scopes(AppHandle&, const SessionRecord& identity) override {
    asked.push_back(identity);
    return resolve ? resolve(identity) : IdentityResolution{};
  }
};

// Records calls as text in the order they arrive, so a test can compare a whole sequence at once.
// It stores nothing itself: keyring items seen after a sign-in were written by the completion.
// sign_in and account_sign_in have no default, and calling an empty std::function throws, so a
// test that reaches either must set it first.
struct FakePlane final : PersonalPlanePort {
  std::function<Expected<PersonalSignInAnswer, PersonalBridgeFailure>(std::optional<std::string_view>)> sign_in;
  std::function<Expected<AccountSignInAnswer, std::string>()> account_sign_in;
  std::vector<std::string> calls;  // in order, with their tenant ids
  // Handed back unchanged by persist_personal_session and cache_personal_refresh_material; left
  // empty, both report that nothing was lost.
  std::optional<PlaneLoss> loss;
  bool fail_refresh_material = false;

  // Succeeds with no credential and leaves no entry in calls, so exact comparisons of the call
  // list say nothing about it.
  Expected<std::optional<std::string>, std::string> personal_credential(std::string_view) override {
    return std::optional<std::string>{};
  }
  Expected<PersonalSignInAnswer, PersonalBridgeFailure> fetch_personal_sign_in(
      std::string_view, std::string_view, std::string_view credential, std::optional<std::string_view> expected) override {
    calls.push_back("fetch_personal_sign_in " + std::string(credential));
    // The expected tenant goes to the script but not into calls; a test that cares about it has to
    // check it inside its sign_in function.
    return sign_in(expected);
  }
  Expected<AccountSignInAnswer, std::string> fetch_account_sign_in(std::string_view, std::string_view,
                                                                   std::string_view email,
                                                                   std::optional<std::string_view>,
                                                                   std::optional<std::string_view>) override {
    calls.push_back("fetch_account_sign_in " + std::string(email));
    return account_sign_in();
  }
  Expected<void, std::string> store_account(const AccountSignInAnswer& a) override {
    calls.push_back("store_account " + a.tenant_id);
    return {};
  }
  Expected<void, WorkOsError> store_account_session(std::string_view tenant, const PersonalTokens&) override {
    calls.push_back("store_account_session " + std::string(tenant));
    return {};
  }
  Expected<void, IpcError> store_personal_credential(std::string_view tenant, std::string_view credential) override {
    calls.push_back("store_personal_credential " + std::string(tenant) + " " + std::string(credential));
    return {};
  }
  Expected<std::optional<PlaneLoss>, IpcError> persist_personal_session(std::string_view tenant,
                                                                        const PersonalTokens&) override {
    calls.push_back("persist_personal_session " + std::string(tenant));
    return loss;
  }
  Expected<std::optional<PlaneLoss>, IpcError> cache_personal_refresh_material(std::string_view tenant,
                                                                               std::string_view credential,
                                                                               const PersonalTokens&) override {
    // The entry is added before the failure switch is looked at, so a refused attempt still shows
    // in calls.
    calls.push_back("cache_personal_refresh_material " + std::string(tenant) + " " + std::string(credential));
    if (fail_refresh_material) return std::unexpected(IpcError::tenant("keyring locked"));
    return loss;
  }
  std::size_t adopt_cached_children(const std::vector<std::string>& teams) override {
    // Just the number of teams is recorded, and the fake claims to have adopted as many as it was
    // given.
    calls.push_back("adopt_cached_children " + std::to_string(teams.size()));
    return teams.size();
  }
};

struct Completion : ::testing::Test {
  SignInWorld world;
  std::shared_ptr<FakeBridge> bridge = std::make_shared<FakeBridge>();
  std::shared_ptr<FakePlane> plane = std::make_shared<FakePlane>();
  std::unique_ptr<standin::RuntimeStandin> runtime = std::move(*standin::RuntimeStandin::start());
  LogCapture logs;

  Completion() {
    world.install(bridge, plane);
    world.env().set("VELMORIA_RUNTIME_URL", runtime->base_url());
    // Called last, so whatever this first app() call sets up finds the fakes and the runtime
    // address already in place.
    world.app();
  }
  // The ledgers are fetched afresh each time, yet an attempt begun through one result is found
  // through the next: the entries belong to the app, not to the returned value.
  PendingLedgers ledgers() { return PendingLedgers::from_handle(world.app()); }
  // Follows the begin's URL at the stand-in and hands its callback to the completion.
  std::string complete(const SignInBeginResponse& begun) {
    std::string callback = follow_authorize(begun.authorize_url);
    // Both values come from the callback URL, so the state has made the round trip through the
    // provider and is not simply copied from the begin.
    complete_with(query_param(callback, "code"), query_param(callback, "state"));
    return callback;
  }
  void complete_with(const std::string& code, const std::string& state) {
    // Skips the provider's page, which lets a test pair a wrong code or a forged state with a real
    // attempt. The effects are in place when this returns, so tests check them without waiting.
    deep_link_sign_in_completion(world.app(), code, state);
  }
  std::vector<Json> callback_rows() { return world.auth_rows("deep_link_dispatch"); }
  ActiveWorkOSSession& active_session() { return *world.app().state<ActiveWorkOSSession>(); }
};

// ---- team ----------------------------------------------------------------------------------------

TEST_F(Completion, ATeamSignInStoresTheSessionActivatesItAndAsksForTheScope) {
  auto begun = begin_team_sign_in(world.context(), "velmoria-internal", ledgers().team).value();
  complete(begun);
  auto signed_in = world.events().payloads("auth:signed-in");
  ASSERT_EQ(signed_in.size(), 1u) << world.events().all().size();
  EXPECT_EQ(signed_in[0]["organization_id"], kInternalOrg);
  EXPECT_EQ(signed_in[0]["user_id"], kMember);
  EXPECT_EQ(signed_in[0]["first_name"], "Dev");
  // The payload carries the member's profile for display; the access token is kept out of it.
  EXPECT_FALSE(signed_in[0].contains("access_token"));
  auto stored = get_session("velmoria-internal").value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->organization_id, kInternalOrg);
  EXPECT_EQ(active_session().get(), "velmoria-internal");
  EXPECT_EQ(world.index().load()->last_workos_org_id, kInternalOrg);
  EXPECT_EQ(bridge->provisions.load(), 1);
  // The row is compared as a whole, so an additional member or a second row would fail the test.
  EXPECT_EQ(callback_rows(), std::vector<Json>{(Json{{"ack_expected", false}, {"classification", "callback"},
                                                      {"detail", ""}, {"emit", "ok"}, {"event", "auth:signed-in"},
                                                      {"outcome", "ok"}, {"routed_to", "org"}})});

  // The same callback again finds no pending sign-in.
  complete_with(query_param(follow_authorize(begun.authorize_url), "code"), begun.state);
  // The first completion used up the ledger entry, so the state is refused whatever code comes
  // with it. A team callback delivered twice is reported as a failure, unlike the identity one
  // further down.
  auto failed = world.events().payloads("auth:sign-in-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], kUnclaimedStateText);
  EXPECT_EQ(callback_rows().back()["routed_to"], "unclaimed");
}

TEST_F(Completion, AForgedStateIsUnclaimedAndChangesNothing) {
  // A real attempt is left pending, so the refusal comes from the state not matching and not from
  // an empty ledger.
  auto begun = begin_team_sign_in(world.context(), "velmoria-internal", ledgers().team).value();
  complete_with("any-code", "forged-state-that-no-ledger-holds-0000000000");
  EXPECT_EQ(world.events().payloads("auth:sign-in-failed"), std::vector<Json>{kUnclaimedStateText});
  EXPECT_TRUE(logs.contains("[workos] sign-in callback for a state no pending ledger holds"));
  auto rows = callback_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["routed_to"], "unclaimed");
  EXPECT_EQ(rows[0]["detail"], kUnclaimedStateText);
  EXPECT_EQ(ledgers().team.size(), 1u) << "the real attempt is still pending";
  // The state is looked up before the code is exchanged, so an unclaimed callback sends nothing to
  // the provider.
  EXPECT_TRUE(world.idp().requests_to("/user_management/authenticate").empty());
}

TEST_F(Completion, ATeamSignInTheProviderRefusesOrGarblesStoresNothing) {
  struct Case {
    std::optional<ScriptRule> script;
    std::string code;  // empty: the page's own code
    std::string expected;
  } cases[] = {
      {std::nullopt, "wrong-code", "WorkOS HTTP error: status code 400"},
      {ScriptRule{.path = "/user_management/authenticate", .status = 503, .body = "busy", .times = 1}, "",
       "WorkOS HTTP error: status code 503"},
      {ScriptRule{.path = "/user_management/authenticate", .body = "<html>", .times = 1}, "",
       "WorkOS returned malformed response: "},
      {ScriptRule{.path = "/user_management/authenticate",
                  .body = Json{{"access_token", "a"}, {"refresh_token", "r"}, {"organization_id", "org_ELSEWHERE"},
                               {"user", {{"id", kMember}, {"email", "dev@velmoria.test"}}}}
                              .dump(),
                  .times = 1},
       "", "session does not match active tenant — sign in again"},
      {ScriptRule{.path = "/user_management/authenticate", .action = ScriptRule::Action::Cut,
                  .body = R"({"access_token":")", .times = 1},
       "", "WorkOS HTTP error: "},
  };
  for (const auto& c : cases) {
    // Each rule is limited to one use, so it answers this round's exchange and does not leak into
    // the next.
    if (c.script) world.idp().script(*c.script);
    auto begun = begin_team_sign_in(world.context(), "velmoria-internal", ledgers().team).value();
    std::string callback = follow_authorize(begun.authorize_url);
    complete_with(c.code.empty() ? query_param(callback, "code") : c.code, begun.state);
    auto failed = world.events().payloads("auth:sign-in-failed");
    ASSERT_FALSE(failed.empty());
    // A prefix is compared because the malformed and cut answers end in detail text that the table
    // does not fix.
    EXPECT_TRUE(failed.back().get<std::string>().starts_with(c.expected)) << failed.back();
    // For org_ELSEWHERE the provider's answer is well formed and carries tokens, so the
    // organisation has to be compared before anything is written.
    EXPECT_TRUE(sign_in_items(world.secrets()).empty()) << "no half-written session";
    EXPECT_EQ(active_session().get(), std::nullopt);
    EXPECT_EQ(callback_rows().back()["routed_to"], "org");
    EXPECT_EQ(callback_rows().back()["outcome"], "err");
    EXPECT_TRUE(logs.contains("[workos] sign-in code exchange failed: " + failed.back().get<std::string>()));
    EXPECT_EQ(ledgers().team.size(), 0u) << "a retry needs a new sign-in";
  }
  // Checked after the loop, so it covers the five cases together.
  EXPECT_TRUE(world.events().payloads("auth:signed-in").empty());
}

TEST_F(Completion, ALockedOrAbsentKeyringFailsTheSignInWithoutAPromptOrAHalfSession) {
  for (BackendCode code : {BackendCode::NeedsUnlock, BackendCode::NoService}) {
    auto begun = begin_team_sign_in(world.context(), "velmoria-internal", ledgers().team).value();
    // The keyring starts failing after the begin, so the attempt itself is made normally and the
    // failure falls within the completion. It is lifted again before the checks and the next
    // round's begin.
    world.secrets().fail_everything(code);
    complete(begun);
    world.secrets().fail_everything(std::nullopt);
    auto failed = world.events().payloads("auth:sign-in-failed");
    ASSERT_FALSE(failed.empty());
    // No keyring at all is the keyring's one sentence; a locked one names the Secret Service's refusal.
    if (code == BackendCode::NoService) {
      EXPECT_EQ(failed.back().get<std::string>(), runtime::kKeyringUnavailable);
    } else {
      EXPECT_TRUE(failed.back().get<std::string>().starts_with("keychain backend error: Secret Service error: "))
          << failed.back();
    }
    EXPECT_TRUE(sign_in_items(world.secrets()).empty());
    EXPECT_EQ(active_session().get(), std::nullopt);
  }
  // front() is the failure from the first round, the locked keyring, because the loop takes
  // NeedsUnlock first.
  EXPECT_NE(world.events().payloads("auth:sign-in-failed").front().get<std::string>().find("secret-tool clear"),
            std::string::npos)
      << "a locked keyring names the way out";
}

TEST_F(Completion, ATeamSignInWhoseOrganisationCannotBeRememberedStillCompletes) {
  std::filesystem::create_directories(world.dir() / "index");
  // The broken text makes the index unreadable, so writing the last organisation into it fails.
  // That step is a convenience: its error goes to the log, and the signed-in event is still sent.
  std::ofstream(world.dir() / "index" / "tenants.json") << "[broken";
  auto begun = begin_team_sign_in(world.context(), "velmoria-internal", ledgers().team).value();
  complete(begun);
  EXPECT_EQ(world.events().payloads("auth:signed-in").size(), 1u);
  EXPECT_TRUE(logs.contains("[sign-in] could not remember organization: malformed tenants index"));
}

// ---- identity-first ------------------------------------------------------------------------------

IdentityResolution resolution(std::vector<IdentityScope> scopes, std::optional<LiveTeamSession> live = {}) {
  return IdentityResolution{std::move(scopes), std::move(live)};
}

TEST_F(Completion, AnIdentitySignInKeepsTheTeamSessionConnectsTheTeamAndReportsEveryScope) {
  bridge->resolve = [](const SessionRecord& identity) -> Expected<IdentityResolution, std::string> {
    SessionRecord team = identity;
    // The identity session names no organisation, so the fake fills one in to play the team
    // session that the bridge would hand back.
    team.organization_id = std::string(kInternalOrg);
    return resolution({{"brain-1", "personal", std::nullopt, true},
                       {"velmoria-internal", "team", "Velmoria", true},
                       {"norv", "team", std::nullopt, false}},
                      LiveTeamSession{"velmoria-internal", team});
  };
  auto begun = begin_identity_sign_in(world.context(), AuthScreenHint::SignIn, false, ledgers().identity).value();
  complete(begun);
  ASSERT_EQ(bridge->asked.size(), 1u);
  EXPECT_EQ(bridge->asked[0].organization_id, "") << "an identity sign-in is pinned to no organisation";
  EXPECT_TRUE(get_session("velmoria-internal").value());
  EXPECT_EQ(active_session().get(), "velmoria-internal");
  EXPECT_EQ(world.active_tenant().get(), "brain-1") << "with none active, the first minted scope becomes active";
  // brain-1 is listed first and is minted, but one scope is announced and a minted team comes
  // before a personal one.
  EXPECT_EQ(world.events().payloads("auth:scope-connected"),
            std::vector<Json>{(Json{{"tenant_id", "velmoria-internal"}, {"label", "Velmoria"}})});
  auto resolved = world.events().payloads("auth:identity-resolved");
  ASSERT_EQ(resolved.size(), 1u);
  // The text is compared, not the parsed value, which also pins the order of the members. A scope
  // without a label has no label member at all, instead of a null one.
  EXPECT_EQ(resolved[0].dump(),
            R"({"scopes":[{"tenant_id":"brain-1","kind":"personal","minted":true},)"
            R"({"tenant_id":"velmoria-internal","kind":"team","minted":true,"label":"Velmoria"},)"
            R"({"tenant_id":"norv","kind":"team","minted":false}]})");
  std::vector<std::pair<std::string, std::string>> outcomes;
  for (const auto& row : callback_rows()) outcomes.emplace_back(row["outcome"], row["detail"]);
  // One row per minted scope, then one with an empty detail for the callback as a whole; norv is
  // not minted and gets none. brain-1 did become the active tenant, yet its row says
  // minted_not_activated, because ok goes to the announced scope.
  EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, std::string>>{
                          {"minted_not_activated", "brain-1"}, {"ok", "velmoria-internal"}, {"ok", ""}}));
  // The fake plane returns the number of teams it was given, and 1 fits the single minted team out
  // of the two listed.
  EXPECT_TRUE(logs.contains("[identity-sign-in] adopted 1 private workspace(s)"));
}

TEST_F(Completion, AnIdentitySignInAnnouncesTheSmallestMintedTeamId) {
  bridge->resolve = [](const SessionRecord&) -> Expected<IdentityResolution, std::string> {
    // Each entry rules out a simpler choice. velmoria-internal is the first listed, aaa-unminted
    // sorts lowest but is not minted, and brain-1 sorts before norv but is personal. That leaves
    // norv and velmoria-internal, of which norv is smaller.
    return resolution({{"velmoria-internal", "team", std::nullopt, true},
                       {"brain-1", "personal", std::nullopt, true},
                       {"aaa-unminted", "team", std::nullopt, false},
                       {"norv", "team", "Norv", true}});
  };
  complete(begin_identity_sign_in(world.context(), AuthScreenHint::SignIn, false, ledgers().identity).value());
  EXPECT_EQ(world.events().payloads("auth:scope-connected"),
            std::vector<Json>{(Json{{"tenant_id", "norv"}, {"label", "Norv"}})})
      << "norv sorts before velmoria-internal though listed after it";
  std::vector<std::pair<std::string, std::string>> outcomes;
  for (const auto& row : callback_rows()) outcomes.emplace_back(row["outcome"], row["detail"]);
  // Three scopes are minted, so there are three scope rows plus the closing one. The unminted team
  // leaves no trace here.
  EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, std::string>>{{"minted_not_activated", "velmoria-internal"},
                                                                        {"minted_not_activated", "brain-1"},
                                                                        {"ok", "norv"},
                                                                        {"ok", ""}}));
}

TEST_F(Completion, AnIdentitySignInWithOnlyAPersonalScopeKeepsItsPersonalSession) {
  bridge->resolve = [](const SessionRecord&) -> Expected<IdentityResolution, std::string> {
    return resolution({{"brain-1", "personal", std::nullopt, true}});
  };
  // A tenant is set beforehand, so this also shows that a minted scope fills an empty place but
  // does not take an occupied one.
  world.active_tenant().set(std::string("already-active"));
  complete(begin_identity_sign_in(world.context(), AuthScreenHint::SignUp, true, ledgers().identity).value());
  auto personal = get_personal_session("brain-1").value();
  ASSERT_TRUE(personal);
  // The two ids differ on purpose: sub is the provider's user id, while cred_user_id holds the
  // tenant id of the personal scope.
  EXPECT_EQ(personal->sub, kMember);
  EXPECT_EQ(personal->cred_user_id, "brain-1");
  EXPECT_EQ(active_session().get(), std::nullopt);
  EXPECT_EQ(world.active_tenant().get(), "already-active") << "an active tenant is never replaced here";
  // With no minted team the personal scope is the one announced, and a scope without a label is
  // shown under its tenant id.
  EXPECT_EQ(world.events().payloads("auth:scope-connected"),
            std::vector<Json>{(Json{{"tenant_id", "brain-1"}, {"label", "brain-1"}})});
}

TEST_F(Completion, AnIdentitySignInThatResolvesNothingReportsAnEmptyList) {
  // No resolve function is set, so the fake answers with no scopes. That counts as a result and
  // not a failure: the resolved event is still sent, with an empty list, while no scope is
  // announced and no session is kept.
  complete(begin_identity_sign_in(world.context(), AuthScreenHint::SignIn, false, ledgers().identity).value());
  EXPECT_EQ(world.events().payloads("auth:identity-resolved"), std::vector<Json>{(Json{{"scopes", Json::array()}})});
  EXPECT_TRUE(world.events().payloads("auth:scope-connected").empty());
  EXPECT_TRUE(sign_in_items(world.secrets()).empty());
}

TEST_F(Completion, IdentityCallbacksThatLostTheirEntryAreSuppressedOrReportedAsSuperseded) {
  auto first = begin_identity_sign_in(world.context(), AuthScreenHint::SignIn, false, ledgers().identity).value();
  std::string callback = follow_authorize(first.authorize_url);
  complete_with(query_param(callback, "code"), first.state);
  // The first delivery took the ledger entry and reported the outcome. The second finds the entry
  // already used and stays silent, so the member does not see an error after a sign-in that
  // worked; only its audit row shows that it came.
  complete_with(query_param(callback, "code"), first.state);  // the same link delivered twice
  EXPECT_EQ(world.events().payloads("auth:identity-resolved").size(), 1u);
  EXPECT_TRUE(world.events().payloads("auth:sign-in-failed").empty()) << "the sibling completion reports nothing";
  EXPECT_EQ(callback_rows().back()["outcome"], "suppressed_sibling");
  EXPECT_EQ(callback_rows().back()["emit"], "err");

  auto older = begin_identity_sign_in(world.context(), AuthScreenHint::SignIn, false, ledgers().identity).value();
  std::string older_callback = follow_authorize(older.authorize_url);
  // Beginning again displaces the older attempt before its callback arrives. That callback was
  // never completed by a sibling, so silence would leave it unexplained, and it is reported as
  // superseded.
  begin_identity_sign_in(world.context(), AuthScreenHint::SignIn, false, ledgers().identity).value();
  complete_with(query_param(older_callback, "code"), older.state);
  // No failure had been sent up to here, so the one-element list also shows that the suppressed
  // duplicate stayed out of it.
  EXPECT_EQ(world.events().payloads("auth:sign-in-failed"),
            std::vector<Json>{"runtime error: superseded identity sign-in state: a newer sign-in was started before "
                              "this one finished"});
}

TEST_F(Completion, AnIdentitySignInTheBridgeCannotResolveFailsWithItsText) {
  bridge->resolve = [](const SessionRecord&) -> Expected<IdentityResolution, std::string> {
    return std::unexpected(std::string("runtime response malformed: memberships"));
  };
  complete(begin_identity_sign_in(world.context(), AuthScreenHint::SignIn, false, ledgers().identity).value());
  // The bridge's text is kept whole behind the runtime error prefix, and the same wording reaches
  // both the event and the log.
  EXPECT_EQ(world.events().payloads("auth:sign-in-failed"),
            std::vector<Json>{"runtime error: runtime response malformed: memberships"});
  EXPECT_TRUE(logs.contains("[workos] identity sign-in failed: runtime error: runtime response malformed: memberships"));
  EXPECT_EQ(callback_rows().back()["routed_to"], "identity");
}

// ---- personal ------------------------------------------------------------------------------------

PersonalSignInAnswer brain_answer(std::string tenant = "brain-1") {
  // In order: tenant, user id, bearer, recovery code and the disclosure shown with it. The tests
  // below trace each of these to the event or to the keyring.
  return PersonalSignInAnswer{std::move(tenant), "ru_1", "bearer-brain", "RECOVERY-123", "keep it safe"};
}

TEST_F(Completion, APersonalSignInStoresTheBearerActivatesTheBrainAndKeepsItsRefreshMaterial) {
  plane->sign_in = [](std::optional<std::string_view>) -> Expected<PersonalSignInAnswer, PersonalBridgeFailure> {
    return brain_answer();
  };
  complete(begin_personal_sign_in(world.context(), "pass phrase", std::nullopt, ledgers().personal).value());
  EXPECT_EQ(world.events().payloads("auth:personal-provisioned"),
            std::vector<Json>{(Json{{"tenant_id", "brain-1"},
                                    {"user_id", "ru_1"},
                                    {"personal_recovery_code", "RECOVERY-123"},
                                    {"personal_recovery_disclosure", "keep it safe"}})});
  // The keyring gets the bearer that the runtime returned, not the pass phrase the member typed.
  // at() throws when the item is missing, which fails the test as well.
  EXPECT_EQ(world.secrets().items().at({"velmoria-studio.dev", "brain-1"}), "bearer-brain");
  auto row = world.index().read().value().at(0);
  // The answer carries no label, so the new index row gets this fixed one.
  EXPECT_EQ(row.label, "My Brain");
  EXPECT_EQ(row.requires_personal_credential, true);
  EXPECT_EQ(world.active_tenant().get(), "brain-1");
  // The refresh material is made from the typed pass phrase, so that phrase has to be carried from
  // the begin through to this last call. The list is exact: persist_personal_session is not part
  // of this flow.
  EXPECT_EQ(plane->calls, (std::vector<std::string>{"fetch_personal_sign_in pass phrase",
                                                    "cache_personal_refresh_material brain-1 pass phrase"}));
  EXPECT_EQ(callback_rows().back()["routed_to"], "personal");
}

TEST_F(Completion, APersonalSignInWhoseRefreshMaterialIsLostStillProvisions) {
  plane->sign_in = [](std::optional<std::string_view>) -> Expected<PersonalSignInAnswer, PersonalBridgeFailure> {
    return brain_answer();
  };
  // The bearer is what makes the brain usable; the refresh material is extra. Losing it must not
  // turn a finished sign-in into a failure, so the loss goes to the log and to an audit row of its
  // own.
  plane->fail_refresh_material = true;
  complete(begin_personal_sign_in(world.context(), "pass", std::nullopt, ledgers().personal).value());
  EXPECT_EQ(world.events().payloads("auth:personal-provisioned").size(), 1u);
  // The fake fails with an error and not with a PlaneLoss, and the log then counts 0 attempts.
  EXPECT_TRUE(logs.contains("[personal-signin] personal session plane NOT persisted for brain-1 after 0 attempt(s)"));
  auto lost = world.auth_rows("personal_plane_lost");
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0]["flow"], "personal-signin");
  EXPECT_EQ(lost[0]["detail"], "tenant error: keyring locked");
}

TEST_F(Completion, AReconnectThatReachedAnotherBrainIsRefusedAndStoresNothing) {
  plane->sign_in = [](std::optional<std::string_view>) -> Expected<PersonalSignInAnswer, PersonalBridgeFailure> {
    return brain_answer("brain-OTHER");
  };
  // The begin names brain-1 as the tenant to reconnect. The fake ignores that expectation and
  // answers brain-OTHER, so the refusal has to come from the completion's own comparison, made
  // before the bearer is stored or a tenant activated.
  complete(begin_personal_sign_in(world.context(), "pass", std::string("brain-1"), ledgers().personal).value());
  auto failed = world.events().payloads("auth:personal-provision-failed");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].get<std::string>().starts_with("tenant error: personal_reconnect_identity_mismatch: "));
  EXPECT_TRUE(logs.contains("[personal-reconnect] refused: expected brain-1 but the runtime returned brain-OTHER"));
  EXPECT_TRUE(sign_in_items(world.secrets()).empty());
  EXPECT_EQ(world.active_tenant().get(), std::nullopt);
}

TEST_F(Completion, APersonalAccountAttemptCancelledMidwayStoresNothing) {
  auto begun = begin_personal_account_sign_in(world.context(), "Me@Home.test", nullptr, nullptr, ledgers().personal);
  ASSERT_TRUE(begun) << begun.error();
  plane->account_sign_in = [&]() -> Expected<AccountSignInAnswer, std::string> {
    // The cancel lands while the completion is waiting for the runtime's answer, and returns true
    // because the attempt can still be cancelled at that point. The completion must therefore look
    // at the ledger again after the call, or it would store an account the member had given up.
    EXPECT_TRUE(ledgers().personal.cancel_account_attempt(begun->state));  // the member cancels meanwhile
    return AccountSignInAnswer{"brain-acct", "ru_1"};
  };
  complete(*begun);
  auto failed = world.events().payloads("auth:personal-account-provision-failed");
  ASSERT_EQ(failed.size(), 1u);
  // The failure carries the state, so a listener can tell which attempt it belongs to.
  EXPECT_EQ(failed[0]["state"], begun->state);
  EXPECT_NE(failed[0]["reason"].get<std::string>().find("personal sign-in was cancelled or replaced"), std::string::npos);
  EXPECT_EQ(plane->calls, std::vector<std::string>{"fetch_account_sign_in me@home.test"});
  EXPECT_EQ(callback_rows().back()["routed_to"], "personal_account");
}

TEST_F(Completion, APersonalAccountSignInStoresTheAccountAndActivatesIt) {
  auto begun = begin_personal_account_sign_in(world.context(), "me@home.test", nullptr, nullptr, ledgers().personal);
  plane->account_sign_in = []() -> Expected<AccountSignInAnswer, std::string> {
    return AccountSignInAnswer{"brain-acct", "ru_1"};
  };
  complete(*begun);
  EXPECT_EQ(world.events().payloads("auth:personal-account-provisioned"),
            std::vector<Json>{(Json{{"state", begun->state}, {"tenant_id", "brain-acct"}, {"user_id", "ru_1"}})});
  // The account is stored before its session, so no session is written for an account that is not
  // yet kept.
  EXPECT_EQ(plane->calls, (std::vector<std::string>{"fetch_account_sign_in me@home.test", "store_account brain-acct",
                                                    "store_account_session brain-acct"}));
  EXPECT_EQ(world.active_tenant().get(), "brain-acct");
}

// ---- recovery ------------------------------------------------------------------------------------

TEST_F(Completion, ARecoveryKeepsTheHandedBackCredentialBeforeAnythingElseCanFail) {
  runtime->script(standin::ScriptRule{.method = "POST", .path = "/auth/personal/recover",
                                      .body = R"({"tenant_id":"brain-1","personal_credential":"recovered-key"})"});
  plane->sign_in = [](std::optional<std::string_view>) -> Expected<PersonalSignInAnswer, PersonalBridgeFailure> {
    // The recovery itself succeeds and the sign-in after it fails, which is the moment at which a
    // credential not yet stored would be lost for good.
    return std::unexpected(PersonalBridgeFailure{PersonalBridgeFailure::Kind::SignIn, "runtime down"});
  };
  complete(begin_personal_recovery(world.context(), "  CODE-1 \t", ledgers().recoveries).value());
  EXPECT_EQ(world.events().payloads("auth:personal-recovery-failed"), std::vector<Json>{"unknown"});
  ASSERT_FALSE(plane->calls.empty());
  // The order matters here, not just the presence: the store call has to come before the sign-in
  // that fails.
  EXPECT_EQ(plane->calls.front(), "store_personal_credential brain-1 recovered-key")
      << "the one-time code is spent: its credential is kept at once";
  auto sent = runtime->requests_to("/auth/personal/recover");
  ASSERT_EQ(sent.size(), 1u);
  auto body = Json::parse(sent[0].body);
  // The begin was given the code with spaces and a tab around it, and the request carries it
  // trimmed.
  EXPECT_EQ(body["recovery_code"], "CODE-1");
  EXPECT_TRUE(body["workos_access_token"].is_string());
  // The member is identified by the provider's token in the body; the request has no bearer
  // header, since the credential is the very thing being recovered.
  EXPECT_FALSE(sent[0].header("Authorization"));
  EXPECT_TRUE(sent[0].header("X-Velmoria-Client-Version"));
}

TEST_F(Completion, ARecoveryEndsInTheRecoveredEventWithoutRecoveryMembers) {
  runtime->script(standin::ScriptRule{.method = "POST", .path = "/auth/personal/recover",
                                      .body = R"({"tenant_id":"brain-1","personal_credential":"recovered-key"})"});
  plane->sign_in = [](std::optional<std::string_view> expected) -> Expected<PersonalSignInAnswer, PersonalBridgeFailure> {
    // The tenant from the recover answer is passed on as the expected one, so the sign-in that
    // follows is tied to the recovered brain.
    EXPECT_EQ(expected, "brain-1");
    return brain_answer();
  };
  complete(begin_personal_recovery(world.context(), "CODE-1", ledgers().recoveries).value());
  // The answer does contain RECOVERY-123 and a disclosure, but the event sends both members as
  // null. They stay present, so the payload keeps the shape of the provisioned event.
  EXPECT_EQ(world.events().payloads("auth:personal-recovered"),
            std::vector<Json>{(Json{{"tenant_id", "brain-1"},
                                    {"user_id", "ru_1"},
                                    {"personal_recovery_code", nullptr},
                                    {"personal_recovery_disclosure", nullptr}})});
  // The fake plane only records the recovered key, so the item found here is the bearer of the
  // sign-in that followed.
  EXPECT_EQ(world.secrets().items().at({"velmoria-studio.dev", "brain-1"}), "bearer-brain");
  EXPECT_EQ(world.active_tenant().get(), "brain-1");
}

TEST_F(Completion, ARefusedRecoveryIsReportedAsOneClosedCode) {
  plane->sign_in = [](std::optional<std::string_view>) -> Expected<PersonalSignInAnswer, PersonalBridgeFailure> {
    // This answer matters for the last case alone; the earlier ones end at the recover call and
    // never reach the sign-in.
    return brain_answer("brain-ELSEWHERE");
  };
  // The status alone does not settle the code. A 403 is owner_mismatch when the detail says so and
  // code_mismatch otherwise; a 404 is not_configured or not_found in the same way. A status
  // outside the known ones, or a 200 without a credential, falls back to unknown.
  struct Case {
    int status;
    std::string body;
    std::string code;
  } cases[] = {
      {401, R"({"detail":"bad token"})", "token_invalid"},
      {403, R"({"detail":"owner_mismatch: not yours"})", "owner_mismatch"},
      {403, R"({"detail":"wrong code"})", "code_mismatch"},
      {404, R"({"detail":"recovery not_configured"})", "not_configured"},
      {404, R"({"detail":"nothing here"})", "not_found"},
      {426, R"({"detail":"upgrade"})", "update_required"},
      {500, R"({"detail":"broken blob"})", "corrupted"},
      {418, R"({"detail":"teapot"})", "unknown"},
      {200, R"({"tenant_id":"brain-1"})", "unknown"},
      {200, R"({"tenant_id":"brain-1","personal_credential":"k"})", "unknown"},  // the sign-in reached another tenant
  };
  for (const auto& c : cases) {
    // Used once per round, so each case gets its own answer and none is left over for the next.
    runtime->script(standin::ScriptRule{.method = "POST", .path = "/auth/personal/recover", .status = c.status,
                                        .body = c.body, .times = 1});
    complete(begin_personal_recovery(world.context(), "CODE-1", ledgers().recoveries).value());
    // Failures add up over the loop, so the latest one belongs to this case. The audit row must
    // carry the same code, not the runtime's wording.
    EXPECT_EQ(world.events().payloads("auth:personal-recovery-failed").back(), c.code) << c.status << c.body;
    EXPECT_EQ(callback_rows().back()["detail"], c.code);
  }
  // The last case is the one that could break this: it gets a credential and then a bearer for
  // brain-ELSEWHERE, which must be refused before it is written.
  EXPECT_TRUE(sign_in_items(world.secrets()).empty()) << "no bearer was stored for another tenant";
  EXPECT_TRUE(logs.contains("[workos] personal recovery failed: owner_mismatch"));
}

}  // namespace
}  // namespace velmoria::auth
