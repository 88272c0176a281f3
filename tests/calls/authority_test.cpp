// The member-attributed request guard against the runtime and identity stand-ins: who may build an
// authority, the checks around each piece of work, and how a request's replies map to outcomes.
#include <gtest/gtest.h>

#include "calls/own_call_world.h"

namespace velmoria::calls {
namespace {

using testing::kMember;
using testing::kOther;
using testing::kSlug;
using testing::kTenant;

// Adds nothing to the shared world: it only gives this group its own suite name while the tests
// use the inherited authority(), scope(), app(), standin_ and env_.
class OwnCallAuthorityTest : public testing::OwnCallWorld {};

// Each refused row differs from an accepted one in a single field, so a failing row points at the
// comparison that broke. Role and tenant are matched with case: "Member" and "T1" do not count.
TEST(OwnCallMembership, OnlyAnActiveTeamAdminOrMemberOfThisWorkspaceCounts) {
  struct Case {
    auth::MembershipEntry entry;
    bool counts;
  };
  // All four parameters are strings, so a swapped pair would still compile; the order is tenant,
  // role, status, kind.
  const auto entry = [](std::string tenant, std::string role, std::string status, std::string kind) {
    auth::MembershipEntry e;
    e.tenant_id = std::move(tenant);
    e.role = std::move(role);
    e.status = std::move(status);
    e.kind = std::move(kind);
    return e;
  };
  const Case cases[] = {
      {entry("t1", "admin", "active", "team"), true},   {entry("t1", "member", "active", "team"), true},
      {entry("t1", "viewer", "active", "team"), false}, {entry("t1", "Member", "active", "team"), false},
      {entry("t1", "member", "invited", "team"), false}, {entry("t1", "member", "active", "personal"), false},
      {entry("T1", "member", "active", "team"), false}, {entry("t2", "admin", "active", "team"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(own_call_membership({c.entry}, "t1"), c.counts)
        << c.entry.tenant_id << " " << c.entry.role << " " << c.entry.status << " " << c.entry.kind;
  // One qualifying entry is enough wherever it stands: the search has to go on past the first
  // entry, which belongs to another tenant.
  EXPECT_TRUE(own_call_membership({entry("t2", "admin", "active", "team"), entry("t1", "member", "active", "team")}, "t1"));
}

TEST_F(OwnCallAuthorityTest, IsBuiltForAMemberAndRefusedOtherwise) {
  const auto built = authority();
  ASSERT_TRUE(built);
  EXPECT_EQ(built->slug, kSlug);
  EXPECT_EQ(built->session.user_id, kMember);
  EXPECT_EQ(built->base_url, standin_->base_url());

  // A workspace where the member only looks on is closed to them.
  standin::add_membership(standin_->store(),
                          {.user_id = kMember, .tenant_id = kOther, .org_id = "org_02OTHER", .role = "viewer"});
  EXPECT_EQ(own_call_authority(app(), kOther, kSlug, false).error(), own_call_error(kAuthorityClosed));
  // With the active-only flag another workspace is refused before anything is read.
  EXPECT_EQ(own_call_authority(app(), kOther, kSlug, true).error(), own_call_error(kAuthorityUnavailable));
  // The flag is false in these two calls, so the active-workspace check is not what refuses them.
  // A malformed tenant id and an unknown slug both answer unavailable, not closed.
  EXPECT_EQ(own_call_authority(app(), "bad id!", kSlug, false).error(), own_call_error(kAuthorityUnavailable));
  EXPECT_EQ(own_call_authority(app(), kTenant, "no-such-slug", false).error(), own_call_error(kAuthorityUnavailable));

  // Done last because the session is app state: once it is cleared, no authority can be built in
  // this test.
  app().state<auth::ActiveWorkOSSession>()->set(std::nullopt);
  EXPECT_EQ(own_call_authority_now(app(), kTenant).error(), own_call_error(kAuthorityUnavailable));
}

TEST_F(OwnCallAuthorityTest, AMissingRuntimeAddressIsItsOwnRefusal) {
  // The variable is set but not acceptable, so an address that is refused is reported in the same
  // way as an absent one.
  env_->set("VELMORIA_RUNTIME_URL", "http://runtime.velmoria.test");  // plain HTTP off loopback
  EXPECT_EQ(own_call_authority_now(app(), kTenant).error(), own_call_error(kConnectionsUnavailable));
}

TEST_F(OwnCallAuthorityTest, WorkRunsOnlyBetweenTwoPassingChecks) {
  const auto built = authority();
  ASSERT_TRUE(built);
  int runs = 0;
  // The work receives the bearer, and what it returns becomes the value of the result. The size is
  // returned only to have something to carry back.
  auto ok = with_authority(app(), kTenant, *built, true, [&](const std::string& bearer) {
    ++runs;
    return bearer.size();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(runs, 1);

  // The session replaced while the work ran: its result is discarded.
  auto replaced = with_authority(app(), kTenant, *built, true, [&](const std::string&) {
    replace_session();
    return 42;
  });
  EXPECT_EQ(replaced.error(), own_call_error(kAuthorityUnavailable));

  // A bearer of another person: the work never runs.
  const auto fresh = authority();
  ASSERT_TRUE(fresh);
  ASSERT_TRUE(auth::keyring_token_store()->store(kTenant, velmoria::testing::standin_access_token("user_02SOMEONE")).has_value());
  // The first call left the counter at 1, so it is reset for the zero below to prove that the work
  // was not entered.
  runs = 0;
  auto other = with_authority(app(), kTenant, *fresh, true, [&](const std::string&) { return ++runs; });
  EXPECT_EQ(other.error(), own_call_error(kAuthorityUnavailable));
  EXPECT_EQ(runs, 0);
  // native_scope depends on the same stored bearer, so it refuses under the same condition as
  // with_authority.
  EXPECT_EQ(native_scope(app(), kTenant, *fresh).error(), own_call_error(kAuthorityUnavailable));
}

TEST_F(OwnCallAuthorityTest, NativeScopeIsTheBearersSubject) {
  const auto built = authority();
  ASSERT_TRUE(built);
  const auto subject = native_scope(app(), kTenant, *built);
  ASSERT_TRUE(subject);
  EXPECT_EQ(*subject, kMember);
}

// in_scope answers with an optional failure, where nullopt means in scope. When tenant and slug
// are both wrong the answer is Inactive, not Closed, which is what fixes the order of the two
// checks.
TEST_F(OwnCallAuthorityTest, InScopeTestsTheTenantFirst) {
  EXPECT_EQ(in_scope(app(), kTenant, kSlug), std::nullopt);
  EXPECT_EQ(in_scope(app(), kTenant, "other-slug"), Failure::of(Failure::Kind::Closed));
  app().state<auth::ActiveTenant>()->set(kOther);
  EXPECT_EQ(in_scope(app(), kTenant, "other-slug"), Failure::of(Failure::Kind::Inactive));
  // Having no active tenant counts as a mismatch, not as a match for whichever tenant is asked
  // about.
  app().state<auth::ActiveTenant>()->set(std::nullopt);
  EXPECT_EQ(in_scope(app(), kTenant, kSlug), Failure::of(Failure::Kind::Inactive));
}

TEST_F(OwnCallAuthorityTest, RepliesMapToOutcomesByWhereTheAuthorityCameFrom) {
  const auto built = authority();
  ASSERT_TRUE(built);
  using Kind = Failure::Kind;
  struct Case {
    int status;
    std::string body;
    // Matters for 401 and 403 only. From the slot both mean a stale authority; otherwise 401
    // closes the scope and 403 is Gone. The 409 rows give Conflict either way.
    bool from_slot;
    std::optional<Kind> outcome;  // none: the value
    // True only for a 401 on an authority that did not come from the slot; the other rows must
    // leave the stop flag clear.
    bool stops = false;
  };
  const Case cases[] = {
      {200, R"({"calls":[]})", false, std::nullopt},
      {200, "not json", false, Kind::Unavailable},
      {401, "{}", true, Kind::StaleAuthority},
      {403, "{}", true, Kind::StaleAuthority},
      {401, "{}", false, Kind::Closed, true},
      {403, "{}", false, Kind::Gone},
      {404, "{}", true, Kind::Gone},
      {410, "{}", false, Kind::Gone},
      {409, "{}", false, Kind::Conflict},
      {409, "{}", true, Kind::Conflict},
      {201, "{}", false, Kind::Unavailable},
      {500, "{}", true, Kind::Unavailable},
  };
  for (const auto& c : cases) {
    standin_->clear_scripts();
    standin_->script({.method = "GET", .path = "/calls", .status = c.status, .body = c.body});
    // Taken anew for each row, because the 401 row sets the stop flag and a stopped scope sends
    // nothing, which would spoil the rows after it.
    auto s = scope();
    auto reply = request(s, *built, "GET", "/calls", {{"limit", "50"}}, std::nullopt, c.from_slot);
    if (c.outcome) {
      ASSERT_FALSE(reply) << c.status;
      EXPECT_EQ(reply.error(), Failure::of(*c.outcome)) << c.status << " slot " << c.from_slot;
    } else {
      ASSERT_TRUE(reply) << c.status;
      EXPECT_EQ(*reply, Json::parse(c.body));
    }
    EXPECT_EQ(s.stop->load(), c.stops) << c.status;
  }
  const auto sent = standin_->requests_to("/calls");
  ASSERT_FALSE(sent.empty());
}

TEST_F(OwnCallAuthorityTest, AStoppedOrMovedProcessorSendsNothing) {
  const auto built = authority();
  ASSERT_TRUE(built);
  // A good reply is waiting, so if a request did get out it would succeed and the expectations
  // below would fail.
  standin_->script({.method = "GET", .path = "/calls", .status = 200, .body = "{}"});
  auto stopped = scope();
  stopped.stop->store(true);
  EXPECT_EQ(request(stopped, *built, "GET", "/calls", {}, std::nullopt, false).error(), Failure::of(Failure::Kind::Closed));
  auto someone_else = scope();
  // The stop flag is clear in this scope, so the subject that differs from the bearer's is the
  // only thing left to refuse it.
  someone_else.member_subject = "user_02SOMEONE";
  EXPECT_EQ(request(someone_else, *built, "GET", "/calls", {}, std::nullopt, false).error(),
            Failure::of(Failure::Kind::Closed));
  EXPECT_TRUE(standin_->requests_to("/calls").empty());
  // The authority itself no longer holding: unavailable, or stale for one from the slot.
  replace_session();
  // Tenant and slug still match after the session is replaced, so the two failures below come from
  // the authority and not from the scope.
  ASSERT_EQ(in_scope(app(), kTenant, kSlug), std::nullopt);
  EXPECT_EQ(request(scope(), *built, "GET", "/calls", {}, std::nullopt, false).error(),
            Failure::of(Failure::Kind::Unavailable));
  EXPECT_EQ(request(scope(), *built, "GET", "/calls", {}, std::nullopt, true).error(),
            Failure::of(Failure::Kind::StaleAuthority));
  EXPECT_TRUE(standin_->requests_to("/calls").empty());
}

}  // namespace
}  // namespace velmoria::calls
