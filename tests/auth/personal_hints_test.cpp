// Which personal brain this machine should offer to reconnect or to set up, the reconnect nudge,
// and the checks the personal completion applies to a reconnect.
#include <gtest/gtest.h>

#include "auth/personal_hints.h"
#include "auth/services.h"
#include "auth/session.h"
#include "sign_in_fixture.h"
#include "standins/runtime/standin.h"

namespace velmoria::auth {
namespace {

using namespace testing;

// One row of the tenant index, with defaults for a plain default personal brain, so a test names
// only what differs. It is filled by position, which makes the order of the fields matter.
struct Brain {
  std::string id;
  std::string label = "Dana's brain";
  // Three answers: true for the default personal brain, false for another kind of tenant such as a
  // company, and nullopt for a row not yet resolved, which makes the provisioning hint Unknown.
  std::optional<bool> is_default_personal = true;
  std::optional<std::string> mode = {};
  std::optional<std::string> email = {};
  std::optional<std::string> status = {};
  std::optional<std::string> parent = {};
};

struct Hints : ::testing::Test {
  SignInWorld world{false};

  // Creates the row or rewrites it: all five optional fields are assigned, so adding the same id
  // again resets what an earlier call set. A failed ASSERT in here leaves only this helper, not
  // the test that called it.
  void add(const Brain& b) {
    ASSERT_TRUE(world.index().upsert_inner(b.id, LabelUpdate::replace(b.label), true));
    ASSERT_TRUE(world.index().update_row(b.id, [&](TenantRow& row) {
      row.is_default_personal = b.is_default_personal;
      row.personal_access_mode = b.mode;
      row.personal_account_email = b.email;
      row.runtime_status = b.status;
      row.parent_tenant_id = b.parent;
      return true;
    }));
  }
  // Cached the way the personal plane caches it.
  void credential(const std::string& id) { ASSERT_TRUE(personal_plane().store_personal_credential(id, "sealing-key")); }
  // Takes seconds relative to the world's clock, so -10 gives an exp ten seconds in the past, and
  // nullopt makes a token with no exp at all. It writes straight to the secret store and replaces
  // any earlier bearer for the id.
  void bearer(const std::string& id, std::optional<std::int64_t> expires_in) {
    std::optional<std::uint64_t> exp;
    if (expires_in) exp = world.now() + *expires_in;
    world.secrets().write("velmoria-studio.dev", id, token_with_exp(exp));
  }
  std::optional<PersonalReconnectHint> reconnect() { return resolve_personal_reconnect_target(world.context()); }
  PersonalProvisioningHint provisioning() { return personal_provisioning_hint(world.context()); }
  bool nudge(const std::string& id) { return personal_reconnect_nudge_hint(world.context(), id); }
};

// The base case for the reconnect: a cached credential, a bearer past its exp and no personal
// session. The other tests change one or more of these conditions.
TEST_F(Hints, ACredentialBrainWithAnExpiredBearerAndNoSessionIsOfferedForReconnect) {
  add({"brain-1"});
  credential("brain-1");
  bearer("brain-1", -10);
  EXPECT_EQ(reconnect(), (PersonalReconnectHint{"brain-1", "Dana's brain"}));
  EXPECT_EQ(provisioning().status, PersonalProvisioningHint::Status::Absent) << "this machine holds its credential";

  // Nothing else changes between the two reconnect checks, so the stored session alone withdraws
  // the offer, although the bearer is still expired.
  ASSERT_TRUE(store_personal_session("brain-1", PersonalSessionRecord{"a", "r", 1, "u", ""}));
  EXPECT_EQ(reconnect(), std::nullopt) << "a personal session can still renew the bearer";
}

// Reconnect and nudge never both apply. An expired bearer leads to the reconnect, one with 7200
// seconds left is within the 86400 of a day and gets the nudge, and one with 259200 left gets
// neither.
TEST_F(Hints, TheBearersRemainingLifetimeDecidesBetweenReconnectNudgeAndNothing) {
  add({"brain-1"});
  credential("brain-1");
  struct Case {
    std::optional<std::int64_t> expires_in;
    bool reconnect;
    bool nudge;
  } cases[] = {
      {-10, true, false},          // expired: the door offers the reconnect, so no nudge
      {2 * 3600, false, true},     // within a day: nudge
      {3 * 86400, false, false},   // far ahead: nothing
      {std::nullopt, true, false}, // no readable exp: expired for the reconnect
  };
  for (const auto& c : cases) {
    // Each pass overwrites the bearer of the same brain, so the token's exp is the one thing that
    // varies.
    bearer("brain-1", c.expires_in);
    EXPECT_EQ(reconnect().has_value(), c.reconnect) << c.expires_in.value_or(0);
    EXPECT_EQ(nudge("brain-1"), c.nudge) << c.expires_in.value_or(0);
  }
  // Back to the bearer that was nudged in the loop, so the refusal that follows can only come from
  // the team session just stored.
  bearer("brain-1", 2 * 3600);
  ASSERT_TRUE(store_session("brain-1", SessionRecord{"a", "r", "u", "e", "o", 1, std::nullopt}));
  EXPECT_FALSE(nudge("brain-1")) << "a tenant with a team session is never nudged";
  // An id with a colon in it gets a plain false from the nudge, not an error.
  EXPECT_FALSE(nudge("bad:id"));
}

// Either brain alone would be offered, as in the first test. With two there is no telling which
// one is meant, so none is offered.
TEST_F(Hints, AReconnectIsOfferedOnlyWhenExactlyOneBrainNeedsIt) {
  for (const char* id : {"brain-1", "brain-2"}) {
    add({id});
    credential(id);
    bearer(id, -10);
  }
  EXPECT_EQ(reconnect(), std::nullopt);
}

TEST_F(Hints, AnAccountBrainWithoutItsCredentialIsOfferedWhateverItsBearer) {
  // Both the mode and the email are needed for the account rule. No credential is cached here, and
  // that is what brings the offer: the bearer still has thirty days to run.
  add({"acct", "Personal Brain", true, "account", "me@home.test"});
  bearer("acct", 30 * 86400);
  EXPECT_EQ(reconnect(), (PersonalReconnectHint{"acct", "My Brain"})) << "a machine-made label shows as My Brain";
  EXPECT_EQ(provisioning().status, PersonalProvisioningHint::Status::Absent);
}

TEST_F(Hints, AnAccountRowWithoutItsEmailIsACredentialBrainForTheReconnect) {
  // Without an email the account rule does not apply and the row is judged as a credential brain.
  // The expired bearer would then qualify it, but a credential brain also needs its credential on
  // this machine, and none is cached.
  add({"acct", "x", true, "account", std::nullopt});
  bearer("acct", -10);
  EXPECT_EQ(reconnect(), std::nullopt) << "no credential: the provisioning hint's case, not the reconnect's";
  EXPECT_EQ(provisioning().status, PersonalProvisioningHint::Status::Absent) << "skipped on its mode alone";
}

TEST_F(Hints, ProvisioningOffersTheOneBrainThisMachineNeverOpened) {
  // The label equals the id, which counts as machine-made, so the hint shows My Brain in its
  // place.
  add({"brain-1", "brain-1", true, "credential"});
  auto hint = provisioning();
  EXPECT_EQ(write_json(hint), (Json{{"status", "enrollable"},
                                    {"hint", {{"tenant_id", "brain-1"}, {"label", "My Brain"}}},
                                    {"personal_access_mode", "credential"}}));
  // The second brain has no access mode set and still counts as a candidate. With two candidates
  // the hint falls back to absent and carries neither a brain nor a mode.
  add({"brain-2", "Two", true});
  EXPECT_EQ(write_json(provisioning()), (Json{{"status", "absent"}}));
}

// Reading accepts two names for the offer but writing uses one: "enroll" is read as the same
// status and comes back out as "enrollable". A null access mode is kept as null in the output.
TEST(ProvisioningHintWire, TheOfferReadsBackUnderItsNameAndTheEarlierOne) {
  const Json written{{"status", "enrollable"},
                     {"hint", {{"tenant_id", "brain-1"}, {"label", "My Brain"}}},
                     {"personal_access_mode", nullptr}};
  for (const char* status : {"enrollable", "enroll"}) {
    SCOPED_TRACE(status);
    Json j = written;
    j["status"] = status;
    auto read = read_json<PersonalProvisioningHint>(j);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->status, PersonalProvisioningHint::Status::Enroll);
    EXPECT_EQ(write_json(*read), written);
  }
  // One letter short of an accepted name is still refused, and the message lists only the names
  // that are written, leaving out "enroll".
  auto other = read_json<PersonalProvisioningHint>(Json{{"status", "enrol"}});
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message, "unknown variant `enrol`, expected one of `enrollable`, `absent`, `unknown`");
}

TEST_F(Hints, ProvisioningCannotTellForAnUnresolvedRowOrAnUnreadableKeyring) {
  // An unresolved row might be the default personal brain, so the answer is Unknown and not
  // Absent.
  add({"brain-1", "B", std::nullopt});
  EXPECT_EQ(write_json(provisioning()), (Json{{"status", "unknown"}}));
  // The row is now resolved, which leaves the keyring as the only doubt: while it is locked there
  // is no telling whether this machine holds the credential.
  world.secrets().fail_everything(BackendCode::NeedsUnlock);
  add({"brain-1", "B", true});
  EXPECT_EQ(provisioning().status, PersonalProvisioningHint::Status::Unknown);
}

TEST_F(Hints, SuspendedRowsChildScopesAndDetachableTenantsAreNeverHints) {
  add({"suspended", "S", true, std::nullopt, std::nullopt, "suspended"});
  // The child's own status is unset; what rules it out is having a parent.
  add({"child", "C", true, std::nullopt, std::nullopt, std::nullopt, "suspended"});
  add({"company", "Co", false});
  // Every row gets a credential and an expired bearer, so each one meets the other conditions for
  // a reconnect and is turned down only for what it is.
  for (const char* id : {"suspended", "child", "company"}) {
    credential(id);
    bearer(id, -10);
  }
  EXPECT_EQ(reconnect(), std::nullopt);
  world.secrets().fail_everything(std::nullopt);
  EXPECT_EQ(provisioning().status, PersonalProvisioningHint::Status::Absent);
}

TEST(ReconnectIdentity, OnlyAReconnectThatReachedAnotherBrainIsAViolation) {
  // With no expected brain the sign-in was not a reconnect, so whichever brain it reached is
  // acceptable.
  EXPECT_EQ(reconnect_identity_violation(std::nullopt, "anything"), std::nullopt);
  EXPECT_EQ(reconnect_identity_violation("brain-1", "brain-1"), std::nullopt);
  // The code before the first colon is for programs and the rest is for the member; the test fixes
  // the whole text.
  EXPECT_EQ(reconnect_identity_violation("brain-1", "brain-2"),
            "personal_reconnect_identity_mismatch: signing in that way reached a different brain than the one being "
            "reconnected. That usually means the browser signed you in with another account. Your brain is not gone "
            "and nothing on this computer was changed.");
}

TEST(PlaneLost, LogsTheTenantButRecordsOnlyClosedValuesAndAShortDetail) {
  SignInWorld world(false);
  LogCapture logs;
  // The flow "elsewhere" is not one of the recorded values, so the log line shows it as given
  // while the row says "unknown". The detail is cut from 500 characters to 200.
  personal_plane_lost("brain-1", "elsewhere", 3, std::string(500, 'x'));
  EXPECT_TRUE(logs.contains("[elsewhere] personal session plane NOT persisted for brain-1 after 3 attempt(s)"));
  auto rows = world.auth_rows("personal_plane_lost");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["flow"], "unknown");
  EXPECT_EQ(rows[0]["attempts"], 3);
  EXPECT_EQ(rows[0]["detail"], std::string(200, 'x'));
  // Searches the whole row as text, so the tenant id is caught in whichever field it might turn
  // up.
  EXPECT_EQ(rows[0].dump().find("brain-1"), std::string::npos);
}

TEST(Retarget, APersonalReconnectMovesToTheOneOtherLiveBrain) {
  SignInWorld world(false);
  LogCapture logs;
  auto runtime = std::move(*standin::RuntimeStandin::start());
  // Only the id and the status vary; role and kind stay fixed so that they cannot decide any case.
  auto membership = [](std::string id, std::string status) {
    return Json{{"tenant_id", id}, {"role", "owner"}, {"status", status}, {"kind", "personal"}};
  };
  // Stands in for the personal plane. Two methods steer the test: the credential lookup, which
  // knows a key for brain-live alone, and the personal sign-in, which records the brain asked for.
  // The others return fixed answers.
  struct FakePlane final : PersonalPlanePort {
    std::vector<std::string> asked;
    Expected<std::optional<std::string>, std::string> personal_credential(std::string_view id) override {
      return id == "brain-live" ? std::optional<std::string>("key") : std::nullopt;
    }
    Expected<PersonalSignInAnswer, PersonalBridgeFailure> fetch_personal_sign_in(
        std::string_view, std::string_view, std::string_view, std::optional<std::string_view> expected) override {
      // Records the expected brain and returns it as the one reached, so a retarget ends at
      // exactly the brain it asked for.
      asked.emplace_back(expected.value_or(""));
      return PersonalSignInAnswer{std::string(expected.value_or("")), "u", "bearer", std::nullopt, std::nullopt};
    }
    Expected<AccountSignInAnswer, std::string> fetch_account_sign_in(std::string_view, std::string_view,
                                                                     std::string_view, std::optional<std::string_view>,
                                                                     std::optional<std::string_view>) override {
      // Fails on purpose: a retarget that took the account route would not succeed in the first
      // case.
      return std::unexpected(std::string("unused"));
    }
    Expected<void, std::string> store_account(const AccountSignInAnswer&) override { return {}; }
    Expected<void, WorkOsError> store_account_session(std::string_view, const PersonalTokens&) override { return {}; }
    Expected<void, IpcError> store_personal_credential(std::string_view, std::string_view) override { return {}; }
    Expected<std::optional<PlaneLoss>, IpcError> persist_personal_session(std::string_view,
                                                                          const PersonalTokens&) override {
      return std::nullopt;
    }
    Expected<std::optional<PlaneLoss>, IpcError> cache_personal_refresh_material(std::string_view, std::string_view,
                                                                                 const PersonalTokens&) override {
      return std::nullopt;
    }
    std::size_t adopt_cached_children(const std::vector<std::string>&) override { return 0; }
  };
  auto plane = std::make_shared<FakePlane>();
  world.install(nullptr, plane);
  // The outcome is either the brain moved to or a piece of the refusal's text. In turn: the stale
  // brain is left out even though it is active, which leaves one; two others are active, so
  // neither is chosen, though only one has a key; the only one is suspended; the only active one
  // has no key here.
  struct Case {
    Json memberships;
    std::string outcome;
  } cases[] = {
      {Json::array({membership("brain-stale", "active"), membership("brain-live", "active")}), "brain-live"},
      {Json::array({membership("brain-a", "active"), membership("brain-live", "active")}), "no longer active for your account"},
      {Json::array({membership("brain-live", "suspended")}), "no longer active for your account"},
      {Json::array({membership("brain-nokey", "active")}), "needs its own key"},
  };
  for (const auto& c : cases) {
    // Each rule answers one request, so a case cannot be given the memberships of the one before.
    runtime->script(standin::ScriptRule{.method = "POST", .path = "/auth/memberships",
                                        .body = Json{{"memberships", c.memberships}}.dump(), .times = 1});
    auto moved = recover_reconnect_from_enumeration(runtime->base_url(), "access", "brain-stale");
    if (c.outcome == "brain-live") {
      ASSERT_TRUE(moved) << moved.error().display();
      EXPECT_EQ(moved->tenant_id, "brain-live");
    } else {
      ASSERT_FALSE(moved);
      EXPECT_TRUE(moved.error().display().starts_with("tenant error: personal_reconnect_target_no_longer_active: "));
      EXPECT_NE(moved.error().display().find(c.outcome), std::string::npos) << moved.error().display();
    }
  }
  // Checked over all four cases together: the three refusals were decided before any sign-in was
  // attempted.
  EXPECT_EQ(plane->asked, std::vector<std::string>{"brain-live"});
  EXPECT_TRUE(logs.contains("[personal-reconnect] retargeted from stale brain-stale to resolved brain-live"));
  // The rule covers three requests, so retries within that number also meet the 503. A failed
  // listing must be reported as such and not as a brain that is no longer active.
  runtime->script(standin::ScriptRule{.method = "POST", .path = "/auth/memberships", .status = 503, .times = 3});
  auto unreachable = recover_reconnect_from_enumeration(runtime->base_url(), "access", "brain-stale");
  ASSERT_FALSE(unreachable);
  EXPECT_NE(unreachable.error().display().find("could not be listed to find the right one ("), std::string::npos);
}

}  // namespace
}  // namespace velmoria::auth
