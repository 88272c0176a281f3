// Identity-first resolution: planning each membership, the invitation seats, and a whole
// resolution against the runtime stand-in with organisation switches.
#include <gtest/gtest.h>

#include "auth/personal_account.h"
#include "auth/scope_identity.h"
#include "auth/tenant_registry.h"
#include "support/log_capture.h"
#include "scope_world.h"

namespace velmoria::auth {
namespace {

using P = MembershipPlan::Kind;

// Leaves key_id and binding_sig unset, so a client organisation built this way is refused until
// the test adds them. The organisation is optional so that a missing one and an empty string can
// both be tried.
MembershipEntry team(std::string id, std::optional<std::string> org, std::string status = "active") {
  MembershipEntry m;
  m.tenant_id = std::move(id);
  m.workos_org_id = std::move(org);
  m.role = "member";
  m.status = std::move(status);
  m.kind = "team";
  return m;
}

// Mode and email are left out by default, which is a personal seat whose way of signing in is
// unknown.
MembershipEntry personal(std::string id, std::string status = "active", std::optional<std::string> mode = std::nullopt,
                         std::optional<std::string> email = std::nullopt) {
  MembershipEntry m;
  m.tenant_id = std::move(id);
  m.role = "owner";
  m.status = std::move(status);
  m.kind = "personal";
  m.personal_access_mode = std::move(mode);
  m.personal_account_email = std::move(email);
  return m;
}

PlanChecks checks() {
  return PlanChecks{[](std::string_view t) { return t == "cached-brain"; },
                    [](std::string_view t) -> std::optional<std::string> {
                      if (t == "first-party") return std::string("org_BAKED");
                      return std::nullopt;
                    },
                    [](std::string_view, std::string_view, std::string_view sig, std::string_view) { return sig == "good"; }};
}

// Cases are planned one at a time against a session in org_S. A team in org_S mints with switch_to
// empty; a team elsewhere names its own organisation there, so "org_OTHER" must be switched into
// before minting.
TEST(IdentityPlan, DecisionTable) {
  auto signed_team = [](std::string id, std::string org, std::string sig) {
    auto m = team(std::move(id), std::move(org));
    m.key_id = "k";
    m.binding_sig = std::move(sig);
    return m;
  };
  // Some rows pin which check wins. A pending cached-brain is only indexed, so status outranks a
  // held credential. A first-party slug with org_SHADOW is skipped even with a "good" signature,
  // so a signed binding cannot replace the baked organisation. An empty organisation string is
  // treated like a missing one.
  struct Case { MembershipEntry m; P kind; std::string reason; std::optional<std::string> switch_to; } cases[] = {
      {personal("cached-brain"), P::PersonalMint, "", std::nullopt},
      {personal("account-brain", "active", "account", "me@x.test"), P::PersonalMint, "", std::nullopt},
      {personal("plain-brain"), P::PersonalIndexOnly, "", std::nullopt},
      {personal("cached-brain", "pending"), P::PersonalIndexOnly, "", std::nullopt},
      {team("t", "org_S", "invited"), P::Skip, "team membership is not active", std::nullopt},
      {team("t", std::nullopt), P::Skip, "team membership has no workos_org_id", std::nullopt},
      {team("t", ""), P::Skip, "team membership has no workos_org_id", std::nullopt},
      {team("first-party", "org_BAKED"), P::Mint, "", "org_BAKED"},
      {signed_team("first-party", "org_SHADOW", "good"), P::Skip, "first-party slug with a non-baked org (shadow guard)", std::nullopt},
      {team("client", "org_S"), P::Skip, "client org membership has no signed binding", std::nullopt},
      {signed_team("client", "org_S", "forged"), P::Skip, "client org binding signature did not verify", std::nullopt},
      {signed_team("client", "org_S", "good"), P::Mint, "", std::nullopt},
      {signed_team("client", "org_OTHER", "good"), P::Mint, "", "org_OTHER"},
  };
  // The kind is matched exactly: "Team" with a capital is unknown and skipped, not read as a team,
  // even though its organisation is the session's own.
  MembershipEntry capital = team("x", "org_S");
  capital.kind = "Team";
  auto unknown = plan_identity_resolution({capital}, "org_S", checks());
  EXPECT_EQ(unknown[0].kind, P::Skip);
  EXPECT_EQ(unknown[0].reason, "unknown membership kind");
  for (const auto& c : cases) {
    auto plan = plan_identity_resolution({c.m}, "org_S", checks()).at(0);
    // Several cases share a tenant id, so the reason is printed too, to tell them apart when one
    // fails.
    EXPECT_EQ(plan.kind, c.kind) << c.m.tenant_id << " " << c.reason;
    EXPECT_EQ(plan.reason, c.reason) << c.m.tenant_id;
    EXPECT_EQ(plan.switch_to, c.switch_to) << c.m.tenant_id << " " << c.reason;
  }
}

// Of four joinable rows only "a" becomes a seat. "b" has no seat available, "c" comes via a domain
// and not an invitation, and the last has no tenant_id, which is logged as malformed instead of
// failing the scan.
TEST(IdentityPlan, InvitationSeats) {
  testing::LogCapture logs;
  std::vector<Json> joinable{
      Json{{"tenant_id", "a"}, {"workos_org_id", "org_A"}, {"via", "invitation"}, {"seat_available", true}, {"key_id", "k"},
           {"binding_sig", "s"}},
      Json{{"tenant_id", "b"}, {"workos_org_id", "org_B"}, {"via", "invitation"}, {"seat_available", false}},
      Json{{"tenant_id", "c"}, {"workos_org_id", "org_C"}, {"via", "domain"}, {"seat_available", true}},
      Json{{"workos_org_id", "org_D"}, {"via", "invitation"}, {"seat_available", true}},
  };
  auto seats = invited_team_seats(joinable);
  ASSERT_EQ(seats.size(), 1u);
  EXPECT_EQ(seats[0].tenant_id, "a");
  EXPECT_EQ(seats[0].kind, "team");
  // The seat is given as active, since the planner skips a team membership with another status.
  // The role stays empty because the joinable row carries none.
  EXPECT_EQ(seats[0].status, "active");
  EXPECT_EQ(seats[0].role, "");
  // The signature must survive the conversion, or a client organisation joined by invitation would
  // later be refused for lacking a signed binding.
  EXPECT_EQ(seats[0].binding_sig, "s");
  EXPECT_TRUE(logs.contains("[identity] joinable row dropped, malformed: missing field `tenant_id`"));
}

// Four ids, four endings. "one" has a single credential row, so its mode is kept and its stray
// email dropped. "two" appears twice, which is ambiguous even though both rows agree, so nothing
// is recorded. "acct" keeps mode and email. "blank" claims account mode with an email of spaces,
// so its mode is not recorded.
TEST(IdentityPlan, PersonalAccessModeIsRecordedOnlyWhenCertain) {
  testing::TempDir dir;
  auto index = TenantsIndex::in_folder(dir.path());
  // The rows are created up front, so the find calls below have a row to dereference even for ids
  // where no mode gets recorded.
  for (auto id : {"one", "two", "acct", "blank"}) ASSERT_TRUE(index->upsert_inner(id, LabelUpdate::replace(id), true));
  std::vector<MembershipEntry> memberships{
      personal("one", "active", "credential", "ignored@x"), personal("two", "active", "credential"),
      personal("two", "active", "credential"), personal("acct", "active", "account", " Me@X.test "),
      personal("blank", "active", "account", "  ")};
  for (auto id : {"one", "two", "acct", "blank"}) record_personal_membership(*index, memberships, id);
  // Loaded after all four recordings, so the checks see what was written to the index and not an
  // earlier snapshot.
  auto file = index->load().value();
  EXPECT_EQ(file.find("one")->personal_access_mode, "credential");
  EXPECT_EQ(file.find("one")->personal_account_email, std::nullopt);
  EXPECT_EQ(file.find("two")->personal_access_mode, std::nullopt);
  EXPECT_EQ(file.find("acct")->personal_account_email, " Me@X.test ");  // as received
  EXPECT_EQ(file.find("blank")->personal_access_mode, std::nullopt);
}

// Switches by minting a session for the target organisation, recording the tokens it spent.
class FakeSwitcher final : public OrgSwitcher {
 public:
  explicit FakeSwitcher(std::string user) : user_(std::move(user)) {}
  std::vector<std::pair<std::string, std::string>> switches;  // (refresh token spent, org)
  std::optional<std::string> answer_org;                      // answer with another org than asked
  // The call is recorded before the answer is built, so the new token's number equals the count of
  // switches so far: the first returns refresh-1, the second refresh-2. With answer_org set, both
  // the record and its access token carry that other organisation, so the two agree with each
  // other and differ only from the request. The token expires 3600 seconds ahead, well past the
  // end of a test.
  Expected<SessionRecord, WorkOsError> refresh_into_org(std::string_view refresh_token, std::string_view org) override {
    switches.emplace_back(refresh_token, org);
    SessionRecord s;
    s.organization_id = answer_org.value_or(std::string(org));
    s.access_token = testing::identity_token(user_, s.organization_id, testing::unix_now() + 3600);
    s.refresh_token = "refresh-" + std::to_string(switches.size());
    s.user_id = user_;
    return s;
  }

 private:
  std::string user_;
};

class ResolveTest : public ::testing::Test {
 protected:
  testing::ScopeWorld world;
  testing::LogCapture logs;
  // Built from the world's seeded user id, so world has to be declared above it. Sessions from a
  // switch then belong to the same user as the starting identity.
  FakeSwitcher switcher{world.seed().user_id};
  // The starting session: record and token name the same organisation, and "refresh-0" marks the
  // head of the token chain, so a test can tell it from the tokens the switcher issues. An empty
  // org gives a session that belongs to no organisation. The email is the seeded one, which
  // account-mode seats are compared with.
  SessionRecord identity(const std::string& org) {
    SessionRecord s;
    s.organization_id = org;
    s.access_token = testing::identity_token(world.seed().user_id, org, testing::unix_now() + 3600);
    s.refresh_token = "refresh-0";
    s.user_id = world.seed().user_id;
    s.email = world.seed().email;
    return s;
  }
  // Flattens scopes to "id:kind:minted" or "id:kind:not" in the order they were resolved, so one
  // vector comparison covers membership order, kind and outcome together.
  std::vector<std::string> lines(const IdentityResolution& r) {
    std::vector<std::string> out;
    for (const auto& s : r.scopes) out.push_back(s.tenant_id + ":" + s.kind + ":" + (s.minted ? "minted" : "not"));
    return out;
  }
};

// Three workspaces need only two switches, because the development workspace lives in the
// organisation the identity is already signed in to.
TEST_F(ResolveTest, MintsEveryTeamWorkspaceSwitchingOrganisationsAsNeeded) {
  auto r = resolve_identity_scopes(world.deps(), identity(world.seed().org_id), switcher).value();
  // The seeded member: the development workspace (a client organisation with a signed binding) and
  // the two first-party workspaces, each in its own organisation.
  EXPECT_EQ(lines(r), (std::vector<std::string>{"velmoria-dev:team:minted", "velmoria-internal:team:minted", "norv:team:minted"}));
  EXPECT_EQ(r.scopes[0].label, world.seed().tenant_label);
  ASSERT_EQ(switcher.switches.size(), 2u);
  // The first switch spends the identity's own refresh token and goes to the organisation of
  // velmoria-internal, following membership order.
  EXPECT_EQ(switcher.switches[0], (std::pair<std::string, std::string>{"refresh-0", "org_01PXH3RKBGPPY4JKSHH2KG7QDY"}));
  EXPECT_EQ(switcher.switches[1].first, "refresh-1");  // each switch spends the token of the one before
  ASSERT_TRUE(r.live);
  // The live session must be the newest one, because the refresh tokens before it have been spent;
  // going back to the identity passed in would leave the caller holding a used token.
  EXPECT_EQ(r.live->record.organization_id, "org_01ZPTPG73X0KSXMF7MGEH7GSVZ");  // the last switched membership
  // Being listed as minted is not enough: a bearer has to be stored for each workspace as well.
  for (auto id : {"velmoria-dev", "velmoria-internal", "norv"}) EXPECT_TRUE(world.bearer(id)) << id;
  EXPECT_TRUE(world.runtime->requests_to("/auth/memberships").size() == 1u);  // no invitation scan
}

// Two refusals at different points. velmoria-dev is dropped while planning because its signature
// does not verify, before any switch. velmoria-internal passes planning and is switched into, but
// the session that comes back names another organisation, so the cross-check refuses it before a
// bearer is stored.
TEST_F(ResolveTest, ForgedBindingsAndForeignOrganisationsAreNotMinted) {
  world.runtime->script({.method = "POST", .path = "/auth/memberships",
                         .body = Json{{"memberships",
                                       {{{"tenant_id", "velmoria-dev"}, {"workos_org_id", world.seed().org_id},
                                         {"role", "admin"}, {"status", "active"}, {"kind", "team"},
                                         {"key_id", "a9eb4c6883fa0c18"},
                                         {"binding_sig", text::base64_encode(std::string(64, 'x'))}},
                                        {{"tenant_id", "velmoria-internal"}, {"workos_org_id", "org_01PXH3RKBGPPY4JKSHH2KG7QDY"},
                                         {"role", "member"}, {"status", "active"}, {"kind", "team"}}}}}
                                    .dump()});
  // Set before resolving, so the switch itself succeeds and only the organisation in its answer is
  // wrong.
  switcher.answer_org = "org_SOMEONE_ELSE";
  auto r = resolve_identity_scopes(world.deps(), identity(world.seed().org_id), switcher).value();
  // Refused memberships stay in the result as not minted, so the caller can still see that they
  // exist.
  EXPECT_EQ(lines(r), (std::vector<std::string>{"velmoria-dev:team:not", "velmoria-internal:team:not"}));
  EXPECT_TRUE(logs.contains("[identity] skipped velmoria-dev: client org binding signature did not verify"));
  EXPECT_TRUE(logs.contains("[identity] org cross-check refused velmoria-internal (expected org_01PXH3RKBGPPY4JKSHH2KG7QDY, "
                            "session org_SOMEONE_ELSE): Mismatch"));
  EXPECT_EQ(world.bearer("velmoria-dev"), std::nullopt);
  EXPECT_EQ(world.bearer("velmoria-internal"), std::nullopt);
}

// The revoked development seat is no active team, so the invitations are looked at. The first,
// velmoria-internal, is switched into and minted; norv is listed but left unminted, although it
// too has a free seat. The session starts without an organisation, so the mint depends on the
// switch.
TEST_F(ResolveTest, FollowsOneInvitationWhenThereIsNoActiveTeam) {
  world.runtime->script({.method = "POST", .path = "/auth/memberships",
                         .body = R"({"memberships":[{"tenant_id":"velmoria-dev","role":"member","status":"revoked","kind":"team",
                                     "workos_org_id":"org_01VELMORIADEV"}],
                                     "joinable":[
                                       {"tenant_id":"velmoria-internal","workos_org_id":"org_01PXH3RKBGPPY4JKSHH2KG7QDY","via":"invitation","seat_available":true},
                                       {"tenant_id":"norv","workos_org_id":"org_01ZPTPG73X0KSXMF7MGEH7GSVZ","via":"invitation","seat_available":true}],
                                     "joinable_check":"ok"})"});
  auto r = resolve_identity_scopes(world.deps(), identity(""), switcher).value();
  EXPECT_EQ(lines(r),
            (std::vector<std::string>{"velmoria-dev:team:not", "velmoria-internal:team:minted", "norv:team:not"}));
  // The invitation that is passed over is logged, so its "not" in the result can be told apart
  // from a failed mint.
  EXPECT_TRUE(logs.contains("[identity] invitation to norv not followed"));
  ASSERT_TRUE(r.live);
  EXPECT_EQ(r.live->record.organization_id, "org_01PXH3RKBGPPY4JKSHH2KG7QDY");
  // One request reads the memberships and a second one scans for invitations; a member with an
  // active team, as in the first resolution test, makes just the one.
  EXPECT_EQ(world.runtime->requests_to("/auth/memberships").size(), 2u);
}

// The reply has no joinable_check, so the scan gives no verdict and is logged as unusable. That
// must not end the resolution: the personal seat is still listed and written to the index.
TEST_F(ResolveTest, UnusableInvitationScanAndPersonalBrains) {
  world.runtime->script({.method = "POST", .path = "/auth/memberships",
                         .body = R"({"memberships":[{"tenant_id":"brain","role":"owner","status":"active","kind":"personal",
                                     "personal_access_mode":"credential"}]})"});
  auto r = resolve_identity_scopes(world.deps(), identity(world.seed().org_id), switcher).value();
  EXPECT_EQ(lines(r), (std::vector<std::string>{"brain:personal:not"}));
  EXPECT_TRUE(logs.contains("[identity] joinable scan not usable: no verdict"));
  // The row is copied within this one statement because find points into the loaded index, a
  // temporary that is gone when the statement ends.
  auto row = *world.index->load()->find("brain");
  // The membership carries no label, so the row gets this default. It also waits for its first
  // credential, since none is held for the seat and nothing could be minted.
  EXPECT_EQ(row.label, "My Brain");
  EXPECT_TRUE(row.awaiting_first_credential);
  EXPECT_EQ(row.personal_access_mode, "credential");
}

TEST_F(ResolveTest, AccountBrainWithAnotherEmailIsIndexedNotMinted) {
  world.runtime->script({.method = "POST", .path = "/auth/memberships",
                         .body = R"({"memberships":[{"tenant_id":"velmoria-dev","role":"member","status":"active","kind":"team",
                                     "workos_org_id":"org_01VELMORIADEV"},
                                     {"tenant_id":"brain","role":"owner","status":"active","kind":"personal",
                                     "personal_access_mode":"account","personal_account_email":"someone@else.test"}]})"});
  auto r = resolve_identity_scopes(world.deps(), identity(world.seed().org_id), switcher).value();
  EXPECT_EQ(lines(r), (std::vector<std::string>{"velmoria-dev:team:not", "brain:personal:not"}));  // dev: no binding
  EXPECT_TRUE(logs.contains("[identity] personal mint failed for brain: runtime response malformed: personal_account_email_mismatch"));
  EXPECT_EQ(world.index->load()->find("brain")->label, "My Brain");
}

// Here the seat's email is the identity's own, so the mismatch check passes and the account route
// is actually asked. Its "[]" body is valid JSON of the wrong shape, which is a malformed
// response.
TEST_F(ResolveTest, AnAccountSignInFailureIsLoggedAsItsOwnError) {
  world.runtime->script({.method = "POST", .path = "/auth/memberships",
                         .body = Json{{"memberships",
                                       {{{"tenant_id", "brain"}, {"role", "owner"}, {"status", "active"},
                                         {"kind", "personal"}, {"personal_access_mode", "account"},
                                         {"personal_account_email", world.seed().email}}}}}
                                    .dump()});
  world.runtime->script({.method = "POST", .path = std::string(personal_account::kRoute), .body = "[]"});
  auto r = resolve_identity_scopes(world.deps(), identity(world.seed().org_id), switcher).value();
  EXPECT_EQ(lines(r), (std::vector<std::string>{"brain:personal:not"}));
  EXPECT_TRUE(logs.contains("[identity] personal mint failed for brain: runtime response malformed: "));
  // Guards the error's wording: a malformed account answer must not be wrapped as an HTTP failure,
  // which would send whoever reads the log looking for a transport problem.
  EXPECT_FALSE(logs.contains("runtime sign-in HTTP error: "));
}

// Without the membership list there is nothing to plan, so the whole call fails instead of
// returning an empty result, and the error keeps both the status and the body. The index is still
// empty afterwards, so the failure comes before any row is written.
TEST_F(ResolveTest, MembershipsFailureEndsTheResolutionAndChangesNothing) {
  world.runtime->script({.method = "POST", .path = "/auth/memberships", .status = 500, .body = "down"});
  EXPECT_EQ(resolve_identity_scopes(world.deps(), identity(world.seed().org_id), switcher).error().display(),
            "runtime returned 500: down");
  EXPECT_TRUE(world.index->read().value().empty());
}

}  // namespace
}  // namespace velmoria::auth
