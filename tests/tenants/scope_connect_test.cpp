// The report after an organisation sign-in: session, provisioning, activation, events, the
// instrumentation rows, and the personal hydrate over a scripted personal plane.
#include <gtest/gtest.h>

#include <set>

#include "auth/active_tenant.h"
#include "auth/scope_connect.h"
#include "auth/session_freshness.h"
#include "auth/sign_in_seams.h"
#include "commands/auth/auth.h"
#include "support/log_capture.h"
#include "scope_world.h"

namespace velmoria::auth {
namespace {

// Keeps emitted events as name and dumped JSON text, so tests compare the exact serialized
// payload, key order and quotes included. The mutex is needed because the report can run on a
// worker thread while the test thread reads.
class RecordingSink final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload.dump());
  }
  // Hands back a copy made under the lock, so a caller can index it freely. A later emit does not
  // show up in a copy already taken; call again to see it.
  std::vector<std::pair<std::string, std::string>> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// Credentials held in memory; a sign-in answers the scope it is told to, minting a real bearer.
class ScriptedPersonalPlane final : public PersonalPlanePort {
 public:
  // Keyed by tenant id. An id that is absent here means "no credential", which is a normal answer
  // and not an error.
  std::map<std::string, std::string> credentials;
  std::map<std::string, std::string> answers_for;  // scope -> scope the runtime "resolves"
  // Looked up before credentials, so an id present in both is answered with the keychain error.
  std::set<std::string> unreadable;
  // One entry per adopt call, holding the teams passed in, so its size tells how often adoption
  // ran.
  std::vector<std::vector<std::string>> adopted;
  // Must be set before the first personal sign-in, because calling an empty std::function throws.
  // The fixture constructor fills it in.
  std::function<std::string(const std::string&)> mint;

  // Three outcomes have to stay apart: an error when the keychain cannot be read, an empty
  // optional when nothing is stored, and the credential itself. The hydrate test relies on the
  // first two being reported differently.
  Expected<std::optional<std::string>, std::string> personal_credential(std::string_view tenant_id) override {
    if (unreadable.contains(std::string(tenant_id))) return std::unexpected(std::string("keychain backend error"));
    auto it = credentials.find(std::string(tenant_id));
    if (it == credentials.end()) return std::optional<std::string>{};
    return std::optional<std::string>(it->second);
  }
  // The scope starts as the expected one and is swapped if answers_for maps it. The bearer is
  // minted for the swapped scope, so answer and token agree with each other and differ only from
  // what was asked: a request for brain-d mapped to brain-a returns scope brain-a with a brain-a
  // bearer.
  Expected<PersonalSignInAnswer, PersonalBridgeFailure> fetch_personal_sign_in(std::string_view, std::string_view,
                                                                               std::string_view,
                                                                               std::optional<std::string_view> expected) override {
    std::string scope(expected.value_or(""));
    if (auto it = answers_for.find(scope); it != answers_for.end()) scope = it->second;
    return PersonalSignInAnswer{scope, "user", mint(scope), std::nullopt, std::nullopt};
  }
  // Answers with an error, so a test that strays onto the account path sees a failed sign-in
  // instead of an invented session.
  Expected<AccountSignInAnswer, std::string> fetch_account_sign_in(std::string_view, std::string_view, std::string_view,
                                                                   std::optional<std::string_view>,
                                                                   std::optional<std::string_view>) override {
    return std::unexpected(std::string("not scripted"));
  }
  // This and the stores below report success and keep nothing, so a test that checks for a stored
  // bearer has to ask the world, not this plane.
  Expected<void, std::string> store_account(const AccountSignInAnswer&) override { return {}; }
  Expected<void, WorkOsError> store_account_session(std::string_view, const PersonalTokens&) override { return {}; }
  Expected<void, IpcError> store_personal_credential(std::string_view, std::string_view) override { return {}; }
  // An empty optional inside a success means the session was persisted and no plane was lost.
  Expected<std::optional<PlaneLoss>, IpcError> persist_personal_session(std::string_view, const PersonalTokens&) override {
    return std::optional<PlaneLoss>{};
  }
  Expected<std::optional<PlaneLoss>, IpcError> cache_personal_refresh_material(std::string_view, std::string_view,
                                                                               const PersonalTokens&) override {
    return std::optional<PlaneLoss>{};
  }
  // The count is a fixed 2 whatever teams are passed; it is where the "also adopted 2 private
  // workspace(s)" log text gets its number.
  std::size_t adopt_cached_children(const std::vector<std::string>& teams) override {
    adopted.push_back(teams);
    return 2;
  }
};

class ScopeConnectTest : public ::testing::Test {
 protected:
  // Declaration order matters from here on: app is built from the world's context, pools and sink,
  // and active from the world's index, so those come first. Destruction runs in reverse, which
  // keeps them alive until app is gone.
  testing::ScopeWorld world;
  testing::LogCapture logs;
  Pools pools{1, 1};
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  AppHandle app{world.context, pools, sink};
  std::shared_ptr<ActiveWorkOSSession> sessions = std::make_shared<ActiveWorkOSSession>();
  std::shared_ptr<ActiveTenant> active = std::make_shared<ActiveTenant>(world.index);
  std::shared_ptr<ScriptedPersonalPlane> plane = std::make_shared<ScriptedPersonalPlane>();

  // The report finds the session and the active tenant through app, so both are managed before a
  // test body runs. The services receive the address of world.context and the mint lambda captures
  // this fixture, so neither may be used once the fixture is destroyed. The minted lifetime is 7 *
  // 86400 = 604800, seven days in seconds.
  ScopeConnectTest() {
    app.manage(sessions);
    app.manage(active);
    plane->mint = [this](const std::string& scope) { return world.mint(scope, "owner", 7 * 86400); };
    install_sign_in_services(SignInServices{&world.context, world.secrets, nullptr, plane});
  }
  // The body runs before members are destroyed, so both pools are shut down while the world, sink
  // and app that their work may touch still exist.
  ~ScopeConnectTest() override {
    pools.tasks.shutdown();
    pools.blocking.shutdown();
  }
  // Stores the session first and then names its slug as the current one, so the slug points at
  // something that can be loaded. A failed ASSERT_TRUE returns from this helper alone: the test
  // carries on with no slug set, and its later expectations fail too.
  void sign_in_to(const std::string& slug, const std::string& org) {
    ASSERT_TRUE(store_session(slug, world.org_session(org)));
    sessions->set(slug);
  }
};

// Having no session is not a failure, so the interface hears nothing, but the outcome still leaves
// one instrumentation row. Its emit field is null because no event was sent, and the comparison
// ignores key order.
TEST_F(ScopeConnectTest, NoSessionEndsQuietly) {
  provision_and_report(app);
  EXPECT_TRUE(sink->events().empty());
  auto rows = world.scope_bridge_rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(testing::unordered(rows[0]),
            testing::unordered(Json{{"stage", "no_active_session"}, {"event", "none"}, {"detail", ""}, {"emit", nullptr}}));
}

TEST_F(ScopeConnectTest, ConnectsActivatesAnnouncesAndHydrates) {
  sign_in_to("velmoria-dev", world.seed().org_id);
  provision_and_report(app);
  auto events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  // The payload is compared as text, so reordering tenant_id and label would fail here even though
  // the JSON means the same.
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{
                           "auth:scope-connected", R"({"tenant_id":"velmoria-dev","label":"Velmoria Development"})"}));
  EXPECT_EQ(active->get(), "velmoria-dev");
  // Activation has to reach both the managed ActiveTenant and the index on disk; checking one
  // would miss a change that forgot the other.
  EXPECT_EQ(world.index->load()->active_tenant_id, "velmoria-dev");
  EXPECT_TRUE(logs.contains("[scope-bridge] auto-activated provisioned tenant velmoria-dev"));
  EXPECT_EQ(world.stages(), (std::vector<std::string>{"provisioned", "personal_hydrate_done"}));
  EXPECT_EQ(world.scope_bridge_rows()[0].value("emit", ""), "ok");
  // The seeded user has no personal seats, so all four counts are zero, yet the closing hydrate
  // row is still written.
  EXPECT_EQ(world.scope_bridge_rows()[1].value("detail", ""), "minted 0 of 0 readable-sealed; 0 active of 0 personal seats enumerated");
  ASSERT_EQ(plane->adopted.size(), 1u);
  EXPECT_EQ(plane->adopted[0], (std::vector<std::string>{"velmoria-dev"}));
  EXPECT_TRUE(logs.contains("[scope-bridge] also adopted 2 private workspace(s) under velmoria-dev"));
}

// The counterpart of the auto-activation above: the same sign-in with a tenant already chosen must
// leave that choice alone.
TEST_F(ScopeConnectTest, AnActiveTenantStaysActive) {
  active->set("chosen-before");
  sign_in_to("velmoria-dev", world.seed().org_id);
  provision_and_report(app);
  EXPECT_EQ(active->get(), "chosen-before");
}

TEST_F(ScopeConnectTest, FailedProvisioningIsAnnouncedWithItsTextAndStopsThere) {
  sign_in_to("velmoria-dev", world.seed().org_id);
  // Armed after sign_in_to, whose own store must succeed, so that the single failing write falls
  // within the report.
  world.secrets->fail_writes(1, BackendCode::AccessDenied);
  provision_and_report(app);
  auto events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  // The payload is a bare JSON string rather than an object, which is why the quotes are part of
  // the expected text.
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{"auth:scope-connect-failed", R"("keychain store error")"}));
  // A single stage shows that the run stopped: no hydrate row follows, no tenant is activated and
  // no children are adopted.
  EXPECT_EQ(world.stages(), (std::vector<std::string>{"provision_failed"}));
  EXPECT_EQ(active->get(), std::nullopt);
  EXPECT_TRUE(plane->adopted.empty());
}

TEST_F(ScopeConnectTest, WithoutAnIdentityClientTheStoredSessionIsUsed) {
  // This value is refused as a client id, so building the identity client fails. The report falls
  // back to the stored session and still connects, and the log match stops at the colon so the
  // reason is not pinned.
  world.env->set("WORKOS_CLIENT_ID", "sk_live_not_a_client");
  sign_in_to("velmoria-dev", world.seed().org_id);
  provision_and_report(app);
  EXPECT_TRUE(logs.contains("[scope-bridge] workos client init failed, using stored session: "));
  ASSERT_EQ(sink->events().size(), 1u);
  EXPECT_EQ(sink->events()[0].first, "auth:scope-connected");
}

// Five personal seats cover the different endings. brain-a has a credential and mints; brain-b has
// none and gets no row; brain-c is pending; brain-d has a credential but is answered for brain-a;
// brain-e cannot be read.
TEST_F(ScopeConnectTest, PersonalHydrateMintsReadableBrainsOnly) {
  auto& store = world.runtime->store();
  auto user = world.seed().user_id;
  standin::add_membership(store, {.user_id = user, .tenant_id = "brain-a", .kind = "personal", .role = "owner"});
  standin::add_membership(store, {.user_id = user, .tenant_id = "brain-b", .kind = "personal", .role = "owner"});
  standin::add_membership(store, {.user_id = user, .tenant_id = "brain-c", .kind = "personal", .role = "owner",
                                  .status = "pending"});
  standin::add_membership(store, {.user_id = user, .tenant_id = "brain-d", .kind = "personal", .role = "owner"});
  standin::add_membership(store, {.user_id = user, .tenant_id = "brain-e", .kind = "personal", .role = "owner"});
  plane->credentials = {{"brain-a", "credential-a"}, {"brain-d", "credential-d"}};
  plane->answers_for = {{"brain-d", "brain-a"}};
  plane->unreadable = {"brain-e"};
  sign_in_to("velmoria-dev", world.seed().org_id);
  provision_and_report(app);

  // brain-e's row precedes brain-a's although its seat was added last: credentials are read for
  // the seats before minting starts, so read errors come out first.
  EXPECT_EQ(world.stages(),
            (std::vector<std::string>{"provisioned", "personal_hydrate_credential_unreadable", "personal_hydrate_minted",
                                      "personal_hydrate_mint_failed", "personal_hydrate_done"}));
  auto rows = world.scope_bridge_rows();
  EXPECT_EQ(rows[1].value("detail", ""), "brain-e: keychain backend error");
  EXPECT_EQ(rows[3].value("detail", ""), "brain-d: runtime personal sign-in error: personal sign-in for brain-d resolved "
                                         "a different scope (brain-a) \u2014 refusing to store");
  // Readable are brain-a and brain-d, so 2, of which brain-a alone minted. Active are a, b, d and
  // e, so 4, and the pending brain-c brings the enumerated seats to 5.
  EXPECT_EQ(rows[4].value("detail", ""), "minted 1 of 2 readable-sealed; 4 active of 5 personal seats enumerated");
  EXPECT_TRUE(world.bearer("brain-a"));
  EXPECT_EQ(world.bearer("brain-d"), std::nullopt);  // a reply for another scope is stored nowhere
  EXPECT_TRUE(logs.contains("[scope-bridge] also hydrated 1 personal brain(s)"));
  ASSERT_EQ(sink->events().size(), 1u);  // the hydrate emits nothing
}

// The interface's retry runs the same report on a worker: with a session it connects and announces
// the scope and answers success; without one it ends quietly and still answers success, so the
// interface learns the outcome from the events alone.
TEST_F(ScopeConnectTest, TheRetryCommandRunsTheReport) {
  // Replaces the fixture's services, which carry a null in the third place, with a set that has a
  // ScopeBridge, and keeps the same scripted plane.
  install_sign_in_services(SignInServices{&world.context, world.secrets, std::make_shared<ScopeBridge>(), plane});
  auto quiet = testing::await(commands::scope_connect_retry(app), pools);
  ASSERT_TRUE(quiet) << quiet.error().display();
  EXPECT_TRUE(sink->events().empty());
  // Rows accumulate over the test, so the stage list after the second run still starts with this
  // one.
  EXPECT_EQ(world.stages(), std::vector<std::string>{"no_active_session"});

  sign_in_to("velmoria-dev", world.seed().org_id);
  auto connected = testing::await(commands::scope_connect_retry(app), pools);
  ASSERT_TRUE(connected) << connected.error().display();
  auto events = sink->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (std::pair<std::string, std::string>{
                           "auth:scope-connected", R"({"tenant_id":"velmoria-dev","label":"Velmoria Development"})"}));
  EXPECT_EQ(active->get(), "velmoria-dev");
  EXPECT_EQ(world.stages(), (std::vector<std::string>{"no_active_session", "provisioned", "personal_hydrate_done"}));
}

// Minted teams come before minted personal scopes, and within a kind the smallest id wins.
// Unminted scopes are ignored, and with no minted scope the answer is empty.
TEST(ScopeToActivate, PrefersTheSmallestMintedTeamIdInByteOrder) {
  auto s = [](std::string id, std::string kind, bool minted) { return IdentityScope{std::move(id), std::move(kind), std::nullopt, minted}; };
  // "alpha" sorts before "beta" but is personal, so the kind is weighed before the id.
  EXPECT_EQ(scope_to_activate({s("zeta", "team", true), s("alpha", "personal", true), s("beta", "team", true)}), "beta")
      << "the id decides, not the order";
  // 'Z' is 0x5A and 'a' is 0x61, so "Zeta" comes first; a case-insensitive compare would pick
  // "alpha".
  EXPECT_EQ(scope_to_activate({s("Zeta", "team", true), s("alpha", "team", true)}), "Zeta") << "byte order, not case-folded";
  // The unminted team loses to a minted personal scope, even though teams are otherwise preferred.
  EXPECT_EQ(scope_to_activate({s("aaa", "team", false), s("brain", "personal", true)}), "brain");
  EXPECT_EQ(scope_to_activate({s("zz-brain", "personal", true), s("aa-brain", "personal", true)}), "aa-brain");
  EXPECT_EQ(scope_to_activate({s("aaa", "team", false)}), std::nullopt);
  EXPECT_EQ(scope_to_activate({}), std::nullopt);
}

}  // namespace
}  // namespace velmoria::auth
