// Sessions that stay valid for another minute: when a refresh is due, one refresh per key, what a
// refusal, a network failure, another organisation or another member does to the stored session.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "auth/session_freshness.h"
#include "auth/pkce.h"
#include "sign_in_fixture.h"

namespace velmoria::auth {
namespace {

using namespace testing;
using standin::idp::ScriptRule;

struct Fixture {
  SignInWorld world;
  // The refreshers made by answering ignore the client they are given, so no request has to reach
  // this address. Tests that do exchange with the provider make their own client.
  WorkOsHttpClient client{std::string(kClientId), "http://127.0.0.1:9", world.context()};
  // The lambdas made by answering hold this fixture by pointer, so the fixture must outlive them.
  // The counter is atomic because a refresher may be called from several threads.
  std::atomic<int> refreshes{0};

  // The expiry of the record and the exp inside its token are set separately, so a test can make
  // either one the earlier. The user, refresh token and first name are fixed, which lets a test
  // recognise the old session after a failed or partial renewal.
  SessionRecord record(std::uint64_t expires_at, std::optional<std::uint64_t> exp, std::string org = "org_A") {
    return SessionRecord{token_with_exp(exp), "rt-old", std::string(kMember), "dev@velmoria.test", std::move(org),
                         expires_at, "Dev"};
  }
  // A refresher that answers `next` (or the failure) and counts its calls.
  Refresher answering(Expected<SessionRecord, WorkOsError> next) {
    return [this, next](const WorkOsHttpClient&, std::string_view) {
      ++refreshes;
      return next;
    };
  }
};

// The earlier of the two expiries decides, and exactly 60 seconds left already counts as due. With
// the record at now + 86400 an exp of now + 59 causes a refresh and now + 61 does not; with the
// record at now + 30 a later exp of now + 86400 does not postpone it.
TEST(Freshness, ARefreshIsDueOnceTheEffectiveExpiryIsWithinAMinute) {
  Fixture f;
  std::uint64_t now = f.world.now();
  SessionRecord renewed = f.record(now + 3600, now + 3600);
  // A plain word instead of an encoded token, so the returned access token tells at once whether
  // the renewal or the stored session came back.
  renewed.access_token = "renewed";
  struct Case {
    std::uint64_t expires_at;
    std::optional<std::uint64_t> exp;
    bool refreshed;
  } cases[] = {
      {now + 86400, now + 59, true},
      {now + 86400, now + 61, false},
      {now + 60, std::nullopt, true},
      {now + 61, std::nullopt, false},
      {now + 30, now + 86400, true},
  };
  for (const auto& c : cases) {
    // The fixture is shared by all five cases, so the count has to start again. The store below
    // likewise replaces whatever the previous case left under the key.
    f.refreshes = 0;
    ASSERT_TRUE(store_session("acme", f.record(c.expires_at, c.exp, "org_A")));
    renewed.organization_id = "org_A";
    auto got = ensure_fresh_session_for_slug("acme", f.client, f.answering(renewed));
    ASSERT_TRUE(got) << got.error().display();
    // The failure message gives the stored expiry in seconds from now. The first two cases both
    // print 86400, since they differ only in exp.
    EXPECT_EQ(f.refreshes.load(), c.refreshed ? 1 : 0) << c.expires_at - now;
    EXPECT_EQ(got->access_token == "renewed", c.refreshed);
    if (c.refreshed) {
      EXPECT_EQ(get_session("acme").value()->access_token, "renewed") << "the renewal is stored";
    }
  }
}

// Signs in for real first, because plain_refresh goes to the provider and needs a refresh token
// that the provider issued.
TEST(Freshness, ConcurrentCallersOfAStaleSessionMakeOneRefresh) {
  Fixture f;
  PkcePair pkce = generate_pkce_pair();
  std::string callback = follow_authorize(build_authorize_url_string(
      f.world.idp().base_url(), kClientId, redirect_uri(), "s", pkce.challenge, std::string(kInternalOrg), false));
  auto client = WorkOsHttpClient::create(f.world.context()).value();
  auto session = client.exchange_code(query_param(callback, "code"), pkce.verifier, redirect_uri()).value();
  // Thirty seconds is inside the one-minute margin, so the session is due for renewal whatever exp
  // the fresh token carries.
  session.expires_at = f.world.now() + 30;
  ASSERT_TRUE(store_session("velmoria-internal", session));
  // The code exchange above went to the same path as a refresh. Without clearing it the request
  // count below would be two.
  f.world.idp().clear_requests();

  std::vector<std::future<Expected<SessionRecord, WorkOsError>>> callers;
  // The async policy gives each caller its own thread; a deferred call would run inside get, one
  // after another, and prove nothing about overlap. The reference captures hold because each
  // future is read before the client goes out of scope.
  for (int i = 0; i < 6; ++i)
    callers.push_back(std::async(std::launch::async, [&] {
      return ensure_fresh_session_for_slug("velmoria-internal", client, plain_refresh());
    }));
  std::set<std::string> tokens;
  for (auto& c : callers) {
    auto got = c.get();
    ASSERT_TRUE(got) << got.error().display();
    tokens.insert(got->access_token);
  }
  EXPECT_EQ(f.world.idp().requests_to("/user_management/authenticate").size(), 1u);
  EXPECT_EQ(tokens.size(), 1u) << "every caller gets the same renewed session";
  // One distinct token would also result if all six had received the stale session, so it must
  // differ from the old one too.
  EXPECT_NE(*tokens.begin(), session.access_token);
}

TEST(Freshness, ARefusedRefreshSignsTheKeyOutAndEmptiesTheSlot) {
  Fixture f;
  LogCapture logs;
  ASSERT_TRUE(store_session("acme", f.record(f.world.now() + 10, std::nullopt)));
  ActiveWorkOSSession active;
  active.set("acme");
  // The key comes from the active slot. A 401 is a refusal by the provider, which ends the
  // session, unlike the timeout in the next test.
  auto got = ensure_fresh_session(active, f.client, f.answering(std::unexpected(WorkOsError::rejected(401))));
  ASSERT_FALSE(got);
  // The caller sees only the general sentence; the status code goes to the log line checked below.
  EXPECT_EQ(got.error().display(), "session expired and refresh failed");
  EXPECT_EQ(get_session("acme").value(), std::nullopt);
  EXPECT_EQ(active.get(), std::nullopt);
  EXPECT_TRUE(logs.contains("[workos] session refresh for acme rejected (status 401); signed out"));

  // The refusal emptied the slot, so this call has no key to look up and the message names the
  // tenant as none.
  auto none = ensure_fresh_session(active, f.client, plain_refresh());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "no active session for tenant: none");
}

TEST(Freshness, AFailedRefreshHandsOutTheOldSessionOnlyWhileMoreThanTwentySecondsRemain) {
  Fixture f;
  LogCapture logs;
  auto failing = f.answering(std::unexpected(WorkOsError::http("operation timed out")));
  ASSERT_TRUE(store_session("acme", f.record(f.world.now() + 300, std::nullopt)));
  ActiveWorkOSSession active;
  active.set("acme");
  auto kept = ensure_fresh_session(active, f.client, failing);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->refresh_token, "rt-old");

  // Ten seconds left is inside the one-minute margin, so the refresher runs, and too little time
  // remains to hand the old session out. The refresher's own error is returned unchanged.
  ASSERT_TRUE(store_session("acme", f.record(f.world.now() + 10, std::nullopt)));
  auto lost = ensure_fresh_session(active, f.client, failing);
  ASSERT_FALSE(lost);
  EXPECT_EQ(lost.error().display(), "WorkOS HTTP error: operation timed out");
  // The record and the slot both stay, so a later call can try the renewal again.
  EXPECT_TRUE(get_session("acme").value()) << "nothing is deleted on a failure that is not a refusal";
  EXPECT_EQ(active.get(), "acme");
  EXPECT_TRUE(logs.contains("[workos] session refresh for acme failed: WorkOS HTTP error: operation timed out"));
}

TEST(Freshness, ARenewalInAnotherOrganisationIsRefusedAndNotStored) {
  Fixture f;
  LogCapture logs;
  std::uint64_t now = f.world.now();
  // A first-party slug is checked against the registry's organisation.
  ASSERT_TRUE(store_session("velmoria-internal", f.record(now + 10, std::nullopt, std::string(kInternalOrg))));
  ActiveWorkOSSession active;
  active.set("velmoria-internal");
  // The renewed record has the same user as the stored one, so the organisation is the only
  // difference that can cause the refusal.
  auto moved = ensure_fresh_session(active, f.client, f.answering(f.record(now + 3600, std::nullopt, "org_OTHER")));
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().display(), "session does not match active tenant — sign in again");
  EXPECT_EQ(get_session("velmoria-internal").value(), std::nullopt);
  EXPECT_EQ(active.get(), std::nullopt);
  EXPECT_TRUE(logs.contains("[workos] session refresh for velmoria-internal came back in another org; signed out"));

  // A slug the registry does not know is checked against the previous session's organisation.
  ASSERT_TRUE(store_session("acme", f.record(now + 10, std::nullopt, "org_A")));
  // Both records carry org_A, so this renewal passes the organisation check and the missing first
  // name is the only thing to fill in.
  SessionRecord same_org = f.record(now + 3600, std::nullopt, "org_A");
  same_org.first_name.reset();
  auto kept = ensure_fresh_session_for_slug("acme", f.client, f.answering(same_org));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->first_name, "Dev") << "a renewal without a first name keeps the old one";
  // The accepted renewal above replaced the record with one valid for an hour. A record near its
  // expiry has to go back in, or the next call would not refresh.
  ASSERT_TRUE(store_session("acme", f.record(now + 10, std::nullopt, "org_A")));
  // An empty organisation in the renewal counts as a mismatch, not as something unknown to be let
  // through.
  auto no_org = ensure_fresh_session_for_slug("acme", f.client, f.answering(f.record(now + 3600, std::nullopt, "")));
  ASSERT_FALSE(no_org);
  EXPECT_EQ(no_org.error().kind(), WorkOsError::Kind::OrgMismatch);
}

TEST(Freshness, ARenewalForAnotherMemberIsRefusedAndTheSessionCleared) {
  Fixture f;
  ASSERT_TRUE(store_session("acme", f.record(f.world.now() + 10, std::nullopt)));
  ActiveWorkOSSession active;
  active.set("acme");
  // The organisation is the same default as in the stored record, so only the user id below can be
  // the ground for refusal.
  SessionRecord other = f.record(f.world.now() + 3600, std::nullopt);
  other.user_id = "user_SOMEONE_ELSE";
  auto got = ensure_fresh_session(active, f.client, f.answering(other));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), WorkOsError::Kind::RefreshFailed);
  EXPECT_EQ(get_session("acme").value(), std::nullopt);
  EXPECT_EQ(active.get(), std::nullopt);

  // A stored record without a user id has no member to compare: the renewal is kept.
  SessionRecord unnamed = f.record(f.world.now() + 10, std::nullopt);
  unnamed.user_id.clear();
  ASSERT_TRUE(store_session("acme", unnamed));
  // The refusal above emptied the slot, so it must be set again before the next call can find a
  // key.
  active.set("acme");
  auto renewed = ensure_fresh_session(active, f.client, f.answering(other));
  ASSERT_TRUE(renewed) << renewed.error().display();
  EXPECT_EQ(renewed->user_id, "user_SOMEONE_ELSE");
  auto stored = get_session("acme").value();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->user_id, "user_SOMEONE_ELSE");
  EXPECT_EQ(active.get(), "acme");
}

TEST(PersonalFreshness, RenewsKeepingTheCredentialOwnerAndRefusesAnotherMember) {
  Fixture f;
  auto client = WorkOsHttpClient::create(f.world.context()).value();
  std::uint64_t now = f.world.now();
  // The member and the credential owner are separate fields: the provider knows the member's id,
  // while the owner "brain" is also the key the record is stored under.
  PersonalSessionRecord stored{token_with_exp(now + 10), "rt-old", now + 10, std::string(kMember), "brain"};
  ASSERT_TRUE(store_personal_session("brain", stored));
  // The reply names the user but no credential owner, so the "brain" expected after the renewal
  // can only have been carried over from the stored record.
  auto reply = [&](std::string user) {
    return Json{{"access_token", token_with_exp(now + 600)},
                {"refresh_token", "rt-new"},
                {"user", {{"id", user}, {"email", "dev@velmoria.test"}}}}
        .dump();
  };
  // The rule answers one request and is then used up, so each step below scripts its own reply.
  f.world.idp().script(ScriptRule{.path = "/user_management/authenticate", .body = reply(std::string(kMember)), .times = 1});
  auto token = ensure_fresh_personal_session("brain", client);
  ASSERT_TRUE(token) << token.error().display();
  EXPECT_EQ(*token, token_with_exp(now + 600));
  auto renewed = get_personal_session("brain").value().value();
  EXPECT_EQ(renewed.refresh_token, "rt-new");
  EXPECT_EQ(renewed.cred_user_id, "brain");
  EXPECT_EQ(renewed.sub, kMember);

  // Puts the record with ten seconds left back, since the one just renewed would not be due.
  ASSERT_TRUE(store_personal_session("brain", stored));
  f.world.idp().script(ScriptRule{.path = "/user_management/authenticate", .body = reply("user_OTHER"), .times = 1});
  auto other = ensure_fresh_personal_session("brain", client);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().kind(), WorkOsError::Kind::RefreshFailed);
  EXPECT_EQ(get_personal_session("brain").value(), std::nullopt);

  ASSERT_TRUE(store_personal_session("brain", stored));
  f.world.idp().script(ScriptRule{.path = "/user_management/authenticate", .status = 400,
                                  .body = R"({"error":"invalid_grant"})", .times = 1});
  EXPECT_FALSE(ensure_fresh_personal_session("brain", client));
  EXPECT_EQ(get_personal_session("brain").value(), std::nullopt) << "a refused refresh deletes the personal session";
}

// The session's organisation comes first and the tenant's second. With both empty the answer is
// NoTenantOrg, which shows that the tenant's side is checked before the session's.
TEST(CrossCheck, FailsClosedInItsOrder) {
  EXPECT_EQ(verify_organization_claim("org_A", std::nullopt), CrossCheckRejection::NoTenantOrg);
  EXPECT_EQ(verify_organization_claim("", ""), CrossCheckRejection::NoTenantOrg);
  EXPECT_EQ(verify_organization_claim("", "org_A"), CrossCheckRejection::NoSessionOrg);
  EXPECT_EQ(verify_organization_claim("org_B", "org_A"), CrossCheckRejection::Mismatch);
  EXPECT_EQ(verify_organization_claim("org_A", "org_A"), std::nullopt);
}

}  // namespace
}  // namespace velmoria::auth
