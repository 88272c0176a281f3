// Keeping bearers fresh: the decision over its four operations, the real operations against the
// runtime stand-in, the per-scope single flight, and the two commands.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "auth/scope_refresh.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "auth/tenant_identity.h"
#include "commands/scopes/scope_refresh.h"
#include "support/log_capture.h"
#include "scope_world.h"

namespace velmoria::auth {
namespace {

using K = RefreshOutcome::Kind;
// Fixed instant handed to the decision as its clock, so expiry distances in the table are exact
// and do not depend on when the test runs.
constexpr std::uint64_t kNow = 1'800'000'000;
constexpr std::uint64_t kHour = 3600;

// Packs the claims as unpadded base64url JSON between two one-letter segments, so the expiry has
// to be readable without a valid header or signature. With nullopt the exp claim is left out
// altogether, which is a different case from an expiry in the past.
std::string bearer_expiring_at(std::optional<std::uint64_t> exp) {
  Json claims{{"sub", "u"}};
  if (exp) claims["exp"] = *exp;
  return "h." + text::base64url_encode(claims.dump(), text::Base64Padding::without) + ".s";
}

// Scripted operations that record which ones ran.
class FakeIo final : public ScopeRefreshIo {
 public:
  // Must hold at least one answer before the first read, because read_bearer takes the front
  // without checking.
  std::vector<Expected<std::optional<std::string>, std::string>> bearers;  // one per read, last repeats
  Expected<bool, std::string> session = false;
  Expected<std::string, std::string> remint_answer = std::string("t");
  Expected<std::string, std::string> renew_answer = std::string("t");
  // Operation names in the order they ran. The table compares the whole list, so an extra, missing
  // or reordered call fails a case even when the outcome is right.
  std::vector<std::string> calls;

  // Copies the front answer before erasing it, and keeps the last one in place. With {near,
  // reminted} the first read sees the old bearer and the read after the re-mint sees the new one;
  // with {near} a second read would see the old one again.
  Expected<std::optional<std::string>, std::string> read_bearer(std::string_view) override {
    calls.push_back("read");
    auto answer = bearers.front();
    if (bearers.size() > 1) bearers.erase(bearers.begin());
    return answer;
  }
  Expected<bool, std::string> session_present(std::string_view) override {
    calls.push_back("session");
    return session;
  }
  Expected<std::string, std::string> remint(std::string_view) override {
    calls.push_back("remint");
    return remint_answer;
  }
  Expected<std::string, std::string> renew_bearer(std::string_view) override {
    calls.push_back("renew");
    return renew_answer;
  }
};

// Pins the refresh margin between 23 and 25 hours and the choice made inside it. A session leads
// to a re-mint followed by a second read that must find a bearer beyond the margin. Without a
// session only a bearer that is still valid can renew itself, so an expired one, or one with no
// expiry, ends as NoSession. For example, near with session true runs read, session, remint, read
// and ends as Refreshed.
TEST(RefreshDecision, Table) {
  const auto fresh = bearer_expiring_at(kNow + 25 * kHour);
  const auto near = bearer_expiring_at(kNow + 23 * kHour);
  const auto expired = bearer_expiring_at(kNow - kHour);
  const auto no_exp = bearer_expiring_at(std::nullopt);
  const auto reminted = bearer_expiring_at(kNow + 7 * 24 * kHour);
  struct Case {
    std::string name;
    std::vector<Expected<std::optional<std::string>, std::string>> bearers;
    Expected<bool, std::string> session;
    // The scope each operation claims to have served. The requested scope is "t", so "other"
    // stands for a runtime that answered for a different tenant and must end as Failed.
    Expected<std::string, std::string> remint, renew;
    // Empty means the clock gave no usable time. The near bearer is then renewed instead of being
    // counted as fresh or expired.
    std::optional<std::uint64_t> now;
    K want;
    std::string detail;
    std::vector<std::string> calls;
  } cases[] = {
      {"keyring fails", {std::unexpected(std::string("keychain backend error"))}, false, "t", "t", kNow, K::Failed,
       "keychain backend error", {"read"}},
      {"no bearer", {std::nullopt}, false, "t", "t", kNow, K::MissingBearer, "", {"read"}},
      {"25 hours left", {fresh}, true, "t", "t", kNow, K::AlreadyFresh, "", {"read"}},
      {"23 hours, session", {near, reminted}, true, "t", "t", kNow, K::Refreshed, "", {"read", "session", "remint", "read"}},
      {"expired, session", {expired, reminted}, true, "t", "t", kNow, K::Refreshed, "", {"read", "session", "remint", "read"}},
      {"no expiry, session", {no_exp, reminted}, true, "t", "t", kNow, K::Refreshed, "", {"read", "session", "remint", "read"}},
      {"re-mint kept the stale bearer", {near, near}, true, "t", "t", kNow, K::Failed,
       "re-mint for t left no bearer valid beyond the refresh margin \u2014 sign in to this workspace again",
       {"read", "session", "remint", "read"}},
      {"re-mint for another scope", {near}, true, "other", "t", kNow, K::Failed,
       "re-mint resolved a different scope (other) than requested (t) \u2014 not stored as this scope",
       {"read", "session", "remint"}},
      {"session check fails", {near}, std::unexpected(std::string("boom")), "t", "t", kNow, K::Failed, "boom",
       {"read", "session"}},
      {"23 hours, no session", {near}, false, "t", "t", kNow, K::Renewed, "", {"read", "session", "renew"}},
      {"expired, no session", {expired}, false, "t", "t", kNow, K::NoSession, "", {"read", "session"}},
      {"no expiry, no session", {no_exp}, false, "t", "t", kNow, K::NoSession, "", {"read", "session"}},
      {"clock before 1970", {near}, false, "t", "t", std::nullopt, K::Renewed, "", {"read", "session", "renew"}},
      {"renew for another scope", {near}, false, "t", "other", kNow, K::Failed,
       "renew resolved a different scope (other) than requested (t) \u2014 not stored as this scope",
       {"read", "session", "renew"}},
      {"renew fails", {near}, false, "t", std::unexpected(std::string("runtime returned 401: x")), kNow, K::Failed,
       "runtime returned 401: x", {"read", "session", "renew"}},
  };
  // Each case gets its own FakeIo, since both the call list and the remaining bearers change as
  // the decision runs.
  for (auto& c : cases) {
    FakeIo io;
    io.bearers = c.bearers;
    io.session = c.session;
    io.remint_answer = c.remint;
    io.renew_answer = c.renew;
    auto outcome = ensure_fresh_bearer(io, "t", c.now);
    EXPECT_EQ(outcome.kind(), c.want) << c.name;
    // Only the Failed cases carry a detail; for the other kinds in the table it is expected to be
    // empty.
    EXPECT_EQ(outcome.detail(), c.detail) << c.name;
    EXPECT_EQ(io.calls, c.calls) << c.name;
  }
}

// The tags leave the decision as plain text: they become the outcome field of the command results
// and appear in the refresh log line, so renaming one changes what readers of either see.
TEST(RefreshDecision, TagsAreStable) {
  std::pair<K, std::string_view> tags[] = {{K::AlreadyFresh, "already_fresh"}, {K::Refreshed, "refreshed"},
                                           {K::Renewed, "renewed"},           {K::NoSession, "no_session"},
                                           {K::MissingBearer, "missing_bearer"}, {K::Failed, "failed"}};
  for (auto [kind, tag] : tags) EXPECT_EQ(RefreshOutcome::of(kind).tag(), tag);
}

// ---- the real operations -------------------------------------------------------------------------

class RealRefreshTest : public ::testing::Test {
 protected:
  // Declared before io, which is built from world.deps() and so holds a pointer to this world's
  // context. Members are destroyed in reverse order, so io goes first.
  testing::ScopeWorld world;
  testing::LogCapture logs;
  RealIo io{world.deps()};
  // Reads the time through the world's context, so the decision and the real operations work from
  // the same clock.
  std::optional<std::uint64_t> now() const { return unix_seconds(world.context); }
  const std::string& scope() const { return world.seed().tenant_id; }

  // A stored organisation session that is good for an hour, for the given slug.
  void store_team_session(const std::string& slug, const std::string& org) {
    // store_session is given no keyring or context; it relies on the services the world installed
    // for the process. A failed ASSERT here only leaves this helper, and the calling test goes on.
    ASSERT_TRUE(store_session(slug, world.org_session(org)));
  }
};

// The stored session belongs to another slug, so this scope counts as sessionless and takes the
// renew path even though an organisation is signed in.
TEST_F(RealRefreshTest, RenewsANearBearerOfASessionlessScope) {
  world.store_bearer(scope(), world.mint(scope(), "member", 23 * 3600));
  store_team_session("velmoria-internal", "org_01PXH3RKBGPPY4JKSHH2KG7QDY");
  // Taken before the refresh because a renewal overwrites the stored bearer. It later shows both
  // that the value changed and that the old bearer authorised its own replacement.
  auto before = world.bearer(scope());
  auto outcome = ensure_fresh_bearer(io, scope(), now());
  EXPECT_EQ(outcome.tag(), "renewed") << outcome.detail();
  EXPECT_NE(world.bearer(scope()), before);
  // The renewal asks for 604800 seconds, which is 7 days. Checking for more than 6 days leaves a
  // day of slack for the time that passes during the test.
  EXPECT_GT(jwt_exp(*world.bearer(scope())).value(), *now() + 6 * 86400);
  auto sent = world.runtime->requests_to("/tokens/renew");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].body, R"({"ttl_seconds":604800})");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer " + *before);
  EXPECT_TRUE(sent[0].header("X-Velmoria-Client-Version"));
  // Now fresh: a second look costs no network.
  EXPECT_EQ(ensure_fresh_bearer(io, scope(), now()).tag(), "already_fresh");
  // The count stays at one because the renewed bearer, with about 7 days left, lies beyond the
  // margin and the decision stops after its first read.
  EXPECT_EQ(world.runtime->requests_to("/tokens/renew").size(), 1u);
}

// Whether an organisation session is active elsewhere does not matter: a scope that no session
// backs renews its still-valid bearer by itself.
TEST_F(RealRefreshTest, ASessionlessScopeRenewsWithoutAnyOrganisationSession) {
  world.store_bearer(scope(), world.mint(scope(), "member", 23 * 3600));
  auto before = world.bearer(scope());
  auto outcome = ensure_fresh_bearer(io, scope(), now());
  EXPECT_EQ(outcome.tag(), "renewed") << outcome.detail();
  EXPECT_NE(world.bearer(scope()), before);
  EXPECT_EQ(world.runtime->requests_to("/tokens/renew").size(), 1u);
}

// The mismatch is caught inside the real renew operation, before anything is written. That is why
// the detail says "refusing to store" and not the decision's own "not stored as this scope" from
// the table above.
TEST_F(RealRefreshTest, RenewalForAnotherScopeStoresNothing) {
  auto old_bearer = world.mint(scope(), "member", 23 * 3600);
  world.store_bearer(scope(), old_bearer);
  store_team_session("velmoria-internal", "org_01PXH3RKBGPPY4JKSHH2KG7QDY");
  // Both the token and the tenant_id in the scripted reply name the other tenant, so a reply
  // consistent in itself is still refused when it does not match the requested scope.
  world.runtime->script({.method = "POST", .path = "/tokens/renew",
                         .body = Json{{"token", world.mint("elsewhere", "member", 7 * 86400)}, {"tenant_id", "elsewhere"}}.dump()});
  auto outcome = ensure_fresh_bearer(io, scope(), now());
  EXPECT_EQ(outcome.tag(), "failed");
  EXPECT_EQ(outcome.detail(), "runtime response malformed: renew for velmoria-dev resolved a different scope (elsewhere) "
                              "\u2014 refusing to store");
  // Checks both slugs: the requested scope keeps its old bearer, and the tenant named in the reply
  // gains none.
  EXPECT_EQ(world.bearer(scope()), old_bearer);
  EXPECT_EQ(world.bearer("elsewhere"), std::nullopt);
}

TEST_F(RealRefreshTest, RefusedRenewalKeepsTheOldBearer) {
  auto old_bearer = world.mint(scope(), "member", 23 * 3600);
  world.store_bearer(scope(), old_bearer);
  store_team_session("velmoria-internal", "org_01PXH3RKBGPPY4JKSHH2KG7QDY");
  // Revoked only at the runtime. The local copy still has 23 hours left, so the decision tries the
  // renewal and meets the 401, whose body is passed on in the detail.
  world.runtime->store().revoke_bearer(old_bearer);
  auto outcome = ensure_fresh_bearer(io, scope(), now());
  EXPECT_EQ(outcome.tag(), "failed");
  EXPECT_EQ(outcome.detail(), R"(runtime returned 401: {"detail":"token revoked"})");
  EXPECT_EQ(world.bearer(scope()), old_bearer);
}

// An expired bearer cannot renew itself, but the session stored under this very slug lets the
// scope sign in again and receive a new one.
TEST_F(RealRefreshTest, SessionBackedScopeIsReminted) {
  world.store_bearer(scope(), world.mint(scope(), "member", -3600));  // already expired
  store_team_session(scope(), world.seed().org_id);
  auto outcome = ensure_fresh_bearer(io, scope(), now());
  EXPECT_EQ(outcome.tag(), "refreshed") << outcome.detail();
  // More than a day must be left, since a re-mint that yields a bearer inside the margin counts as
  // failed.
  EXPECT_GT(jwt_exp(*world.bearer(scope())).value(), *now() + 86400);
  EXPECT_EQ(world.runtime->requests_to("/auth/sign-in/workos").size(), 1u);
}

// Calls the operations directly, without the decision, to reach three separate re-mint failures:
// an account brain with no session, a session whose credential is not in the keyring, and a
// session that names no credential account.
TEST_F(RealRefreshTest, PersonalPlaneFailuresAreTheirSentences) {
  ASSERT_TRUE(world.index->upsert_inner("brain", LabelUpdate::replace("My Brain"), true));
  ASSERT_TRUE(world.index->set_personal_access_metadata("brain", "account", "me@example.test"));
  EXPECT_EQ(io.remint("brain").error(), "personal account brain has no session plane; sign in again");
  // True although no session is stored. An expired brain therefore goes on to the re-mint and
  // reports the sentence above, where a false answer would have ended in a bare no_session.
  EXPECT_TRUE(io.session_present("brain").value());  // an account brain is session-backed

  ASSERT_TRUE(store_personal_session("vault", {"access", "refresh", static_cast<std::uint64_t>(testing::unix_now() + 3600),
                                               "sub", "vault"}));
  EXPECT_EQ(io.remint("vault").error(), "no cached personal credential for scope");
  ASSERT_TRUE(store_personal_session("blank", {"access", "refresh", static_cast<std::uint64_t>(testing::unix_now() + 3600),
                                               "sub", ""}));
  EXPECT_EQ(io.remint("blank").error(), "personal scope has no recorded credential account");
}

// A broken index has to surface as an error from both operations. If session_present answered
// false instead, the scope would be taken for sessionless and sent down the renew path.
TEST_F(RealRefreshTest, AnUnreadableTenantsIndexIsAMalformedRuntimeResponse) {
  auto file = world.index->file_path();
  ASSERT_TRUE(file);
  std::filesystem::create_directories(file->parent_path());
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // operations read it.
  std::ofstream(*file) << "{\"tenants\": [,]}";
  const std::string expected = "runtime response malformed: malformed tenants index";
  auto present = io.session_present(scope());
  ASSERT_FALSE(present);
  EXPECT_EQ(present.error(), expected);
  auto reminted = io.remint(scope());
  ASSERT_FALSE(reminted);
  EXPECT_EQ(reminted.error(), expected);
}

// With one hour left both threads would want a re-mint. The lock makes the second wait, and its
// read then finds the new bearer, so the runtime sees one sign-in instead of two.
TEST_F(RealRefreshTest, TwoRefreshesOfOneScopeRunOneAfterTheOther) {
  world.store_bearer(scope(), world.mint(scope(), "member", 3600));
  store_team_session(scope(), world.seed().org_id);
  ScopeRefreshLocks locks;
  auto handle = locks.for_scope(scope());
  // Asking twice for the same scope must give the same lock; separate locks would let both
  // refreshes run at once.
  EXPECT_EQ(handle, locks.for_scope(scope()));
  std::vector<std::string> outcomes(2);
  std::vector<std::thread> threads;
  // The vector already has two elements and each thread writes only its own, so the results need
  // no lock. Each thread also has its own RealIo, which leaves the handle as what orders the
  // refreshes.
  for (int i = 0; i < 2; ++i)
    threads.emplace_back([&, i] {
      RealIo own{world.deps()};
      outcomes[i] = ensure_one_locked(own, scope(), *handle, now()).outcome;
    });
  for (auto& t : threads) t.join();
  // Either thread may get the lock first, so the outcomes are sorted before they are compared.
  std::sort(outcomes.begin(), outcomes.end());
  EXPECT_EQ(outcomes, (std::vector<std::string>{"already_fresh", "refreshed"}));
  EXPECT_EQ(world.runtime->requests_to("/auth/sign-in/workos").size(), 1u);
  EXPECT_TRUE(logs.contains("[scope-refresh] tenant=velmoria-dev outcome=refreshed"));
}

// ---- the commands ----------------------------------------------------------------------------------

class ScopeRefreshCommandsTest : public RealRefreshTest {
 protected:
  Pools pools{2, 4};
  // Declared before state, which is constructed from it and must not outlive it.
  ScopeRefreshLocks locks;
  State<ScopeRefreshLocks> state{locks};
  // The body runs before the members and the inherited world are destroyed, so the pools are shut
  // down while the locks and the context that command bodies use still exist.
  ~ScopeRefreshCommandsTest() override {
    pools.tasks.shutdown();
    pools.blocking.shutdown();
  }
  Expected<ScopeRefreshResult, IpcError> one(std::string id) {
    return testing::await(commands::scope_ensure_fresh(std::move(id), state), pools);
  }
};

// Refusals come at two levels. Malformed characters or an empty id are an IPC error, while the id
// of 129 letters passes that check and comes back as an ordinary result with outcome "failed" and
// a detail.
TEST_F(ScopeRefreshCommandsTest, OneScope) {
  for (std::string bad : {"", "a.b", "a/b", "a b", "caf\xc3\xa9"})
    EXPECT_EQ(one(bad).error().display(), "runtime error: invalid tenant id") << bad;
  EXPECT_EQ(one("nothing-here").value(), (ScopeRefreshResult{"nothing-here", "missing_bearer", std::nullopt}));
  auto too_long = one(std::string(129, 'a')).value();
  EXPECT_EQ(too_long.outcome, "failed");
  EXPECT_EQ(too_long.detail, "tenant id must be non-empty ascii [a-z0-9_-]");
  // The missing detail is written as an explicit null, not left out of the object.
  EXPECT_EQ(write_json(one("nothing-here").value()).dump(), R"({"tenant_id":"nothing-here","outcome":"missing_bearer","detail":null})");
}

// One row's outcome does not end the sweep: the expired row comes first and the two after it are
// still answered. Only an index that cannot be read fails the whole call.
TEST_F(ScopeRefreshCommandsTest, SweepAnswersEveryRowInIndexOrder) {
  auto sweep = [&] { return testing::await(commands::scopes_ensure_fresh(state), pools); };
  EXPECT_TRUE(sweep().value().empty());
  // Stored b before a on purpose, so that the a, b, c order of the results cannot come from
  // insertion order.
  world.store_bearer("b-fresh", world.mint("b-fresh", "member", 30 * 86400));
  world.store_bearer("a-expired", world.mint("a-expired", "member", -60));
  ASSERT_TRUE(world.index->upsert_inner("c-nobearer", LabelUpdate::replace("C"), true));
  auto results = sweep().value();
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], (ScopeRefreshResult{"a-expired", "no_session", std::nullopt}));
  EXPECT_EQ(results[1], (ScopeRefreshResult{"b-fresh", "already_fresh", std::nullopt}));
  EXPECT_EQ(results[2], (ScopeRefreshResult{"c-nobearer", "missing_bearer", std::nullopt}));

  std::ofstream(world.dir / "app" / "tenants.json") << "{oops";
  EXPECT_EQ(sweep().error().display(), "tenant error: malformed tenants index");
}

}  // namespace
}  // namespace velmoria::auth
