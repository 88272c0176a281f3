// The four pending ledgers: taking, superseding, the personal-account attempt guard, and the
// expiry of abandoned attempts.
#include <gtest/gtest.h>

#include <future>

#include "auth/pending.h"
#include "auth/sign_in_setup.h"
#include "core/context.h"

namespace velmoria::auth {
namespace {

using namespace std::chrono_literals;

// Ordinary attempts pass a passphrase and no account; account attempts pass an empty credential
// and an account context. The verifier is the same throughout, as these tests tell attempts apart
// by state.
PendingPersonalSignIn personal_entry(std::string credential, std::optional<AccountSignInContext> account = {}) {
  return PendingPersonalSignIn{"verifier", std::move(credential), std::nullopt, std::move(account)};
}

// Both attempts are for the same tenant, and the second does not displace the first: entries go by
// state alone. Taking removes the entry, so a state answers once and a repeat gets nullopt, as
// does a state that was never inserted.
TEST(TeamLedger, TakesEachStateOnceAndKeepsEveryAttempt) {
  FakeClock clock;
  PendingSignIns ledger(clock);
  EXPECT_EQ(ledger.take("never"), std::nullopt);
  ledger.insert("a", "acme", "va");
  ledger.insert("b", "acme", "vb");
  auto a = ledger.take("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->tenant_slug, "acme");
  EXPECT_EQ(a->verifier, "va");
  EXPECT_EQ(ledger.take("a"), std::nullopt);
  EXPECT_EQ(ledger.take("b")->verifier, "vb");
}

TEST(IdentityLedger, ANewerAttemptSupersedesAndOnlyEightAreRemembered) {
  FakeClock clock;
  PendingIdentitySignIns ledger(clock);
  ledger.start_attempt("A", "va");
  ledger.start_attempt("B", "vb");
  // Starting B removes A's entry but keeps its state on a list of superseded ones, so A can still
  // be told apart from a state that was never started.
  EXPECT_EQ(ledger.take("A"), std::nullopt);
  EXPECT_TRUE(ledger.was_superseded("A"));
  EXPECT_FALSE(ledger.is_current_attempt("A"));
  EXPECT_TRUE(ledger.is_current_attempt("B"));
  EXPECT_EQ(ledger.take("B"), "vb");
  EXPECT_TRUE(ledger.is_current_attempt("B")) << "taking the current attempt does not clear it";
  EXPECT_EQ(ledger.take("B"), std::nullopt);

  PendingIdentitySignIns ten(clock);
  // A10 is current and has superseded A1 to A9, which is nine states for a list of eight. The
  // oldest, A1, falls off, so A2 to A9 are still known.
  for (int i = 1; i <= 10; ++i) ten.start_attempt("A" + std::to_string(i), "v");
  EXPECT_FALSE(ten.was_superseded("A1"));
  for (int i = 2; i <= 9; ++i) EXPECT_TRUE(ten.was_superseded("A" + std::to_string(i))) << i;
  EXPECT_TRUE(ten.is_current_attempt("A10"));
  // The size counts attempts that can still be taken, not the superseded states that are merely
  // remembered.
  EXPECT_EQ(ten.size(), 1u);
}

TEST(PersonalLedger, OnlyTheNewestAccountAttemptPassesTheGuardAndCancellingClearsIt) {
  FakeClock clock;
  PendingPersonalSignIns ledger(clock);
  AccountSignInContext account{"me@home.test", std::nullopt};
  ASSERT_TRUE(ledger.insert_account("A", personal_entry("", account)));
  // Recording B makes it the current account attempt but, unlike in the identity ledger, leaves
  // A's entry in place. Only the guard tells the two apart.
  ASSERT_TRUE(ledger.insert_account("B", personal_entry("", account)));
  auto guard_a = ledger.account_attempt_guard("A");
  ASSERT_FALSE(guard_a);
  EXPECT_EQ(guard_a.error().display(), "WorkOS HTTP error: personal sign-in was cancelled or replaced");
  // The guard returned here is a temporary and is released at the end of the statement. Keeping it
  // would hold up the cancellations below, which wait for it.
  EXPECT_TRUE(ledger.account_attempt_guard("B"));

  ASSERT_TRUE(ledger.cancel_account_attempt("A"));
  EXPECT_EQ(ledger.current_account_attempt(), "B") << "cancelling an older attempt changes nothing";
  ASSERT_TRUE(ledger.cancel_account_attempt("B"));
  // With B cancelled no attempt is current, so the guard is refused even to the newest one.
  EXPECT_FALSE(ledger.account_attempt_guard("B"));
  EXPECT_TRUE(ledger.take("A")) << "both entries stay takeable";
  EXPECT_TRUE(ledger.take("B"));
  ledger.insert("P", personal_entry("passphrase"));
  EXPECT_EQ(ledger.current_account_attempt(), std::nullopt) << "an ordinary personal attempt is never current";
}

TEST(PersonalLedger, TheGuardHoldsOffNewAccountAttemptsUntilReleased) {
  FakeClock clock;
  PendingPersonalSignIns ledger(clock);
  ASSERT_TRUE(ledger.insert_account("A", personal_entry("", AccountSignInContext{"me@home.test", std::nullopt})));
  auto guard = ledger.account_attempt_guard("A");
  ASSERT_TRUE(guard);
  // The insert has to run on another thread, since it waits for the guard this thread holds and
  // would otherwise never return.
  auto replacing = std::async(std::launch::async, [&] {
    return ledger.insert_account("B", personal_entry("", AccountSignInContext{"me@home.test", std::nullopt}));
  });
  // A timeout means the insert is still waiting. Had it ignored the guard, the future would be
  // ready well within this time.
  EXPECT_EQ(replacing.wait_for(100ms), std::future_status::timeout);
  // Everything but recording or cancelling an account attempt goes on meanwhile.
  auto others = std::async(std::launch::async, [&] {
    ledger.insert("P", personal_entry("passphrase"));
    // Current is still A after A's entry has been taken: taking an entry and being the current
    // attempt are separate matters, and B cannot become current while the guard is held.
    return ledger.take("A").has_value() && ledger.take("P").has_value() && ledger.current_account_attempt() == "A";
  });
  // Measured while the guard is still held, and with a limit, so that a ledger that blocks here
  // gives a failed test and not one that hangs.
  bool went_on = others.wait_for(10s) == std::future_status::ready;
  // Has to come before the ASSERT. On an early return the futures are destroyed before the guard,
  // and the destructor of a std::async future waits for its thread, which would itself be waiting
  // for the guard.
  guard->unlock();
  ASSERT_TRUE(went_on) << "an insert, a take or a read waited for the guard";
  EXPECT_TRUE(others.get());
  EXPECT_TRUE(replacing.get());
  EXPECT_EQ(ledger.current_account_attempt(), "B");
}

// Asking twice shows that contains leaves the entry where it is; only take uses it up.
TEST(RecoveryLedger, ContainsDoesNotTakeAndTakeDoes) {
  FakeClock clock;
  PendingPersonalRecoveries ledger(clock);
  ledger.insert("s", "verifier", "CODE-1");
  EXPECT_TRUE(ledger.contains("s"));
  EXPECT_TRUE(ledger.contains("s"));
  auto entry = ledger.take("s");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->recovery_code, "CODE-1");
  EXPECT_FALSE(ledger.contains("s"));
}

// Abandoned attempts hold secrets (a passphrase, a recovery code): the sweep drops them once their
// lifetime is over, whether or not any callback comes.
TEST(LedgerExpiry, TheSweepDropsAbandonedAttemptsAfterTheirLifetime) {
  FakeClock clock;
  auto team = std::make_shared<PendingSignIns>(clock);
  auto identity = std::make_shared<PendingIdentitySignIns>(clock);
  auto personal = std::make_shared<PendingPersonalSignIns>(clock);
  auto recoveries = std::make_shared<PendingPersonalRecoveries>(clock);
  // The sweep works on the same four ledgers the test fills, and all of them read one fake clock,
  // so run_one_cycle can be called directly at chosen moments.
  PendingLedgerSweep sweep(team, identity, personal, recoveries);
  team->insert("t", "acme", "v");
  identity->start_attempt("i", "v");
  personal->insert("p", personal_entry("passphrase"));
  ASSERT_TRUE(personal->insert_account("pa", personal_entry("", AccountSignInContext{"me@home.test", "company-token"})));
  recoveries->insert("r", "v", "CODE");

  // One second short of the lifetime nothing may go. The five entries are one each for team,
  // identity and recovery, and two in the personal ledger.
  clock.advance(kPendingLifetime - 1s);
  sweep.run_one_cycle();
  EXPECT_EQ(team->size() + identity->size() + personal->size() + recoveries->size(), 5u) << "all within their lifetime";
  personal->insert("fresh", personal_entry("other"));

  // The first five entries are now one second past their lifetime, while "fresh" is only two
  // seconds old. The sweep must therefore judge each entry by its own age.
  clock.advance(2s);
  sweep.run_one_cycle();
  EXPECT_EQ(team->size(), 0u);
  EXPECT_EQ(identity->size(), 0u);
  EXPECT_FALSE(identity->is_current_attempt("i")) << "an expired attempt is forgotten whole";
  EXPECT_EQ(personal->size(), 1u) << "only the younger attempt is kept";
  // The account attempt "pa" was current, and its expiry must clear that mark along with the
  // entry.
  EXPECT_EQ(personal->current_account_attempt(), std::nullopt);
  EXPECT_EQ(recoveries->size(), 0u);
  EXPECT_TRUE(personal->take("fresh"));
}

TEST(LedgerExpiry, AnExpiredAttemptCannotBeTakenEvenBeforeASweep) {
  FakeClock clock;
  PendingSignIns team(clock);
  PendingIdentitySignIns identity(clock);
  team.insert("t", "acme", "v");
  identity.start_attempt("i", "v");
  // Exactly the lifetime, with no sweep run: an entry whose age equals the lifetime already counts
  // as expired, and take checks this for itself.
  clock.advance(kPendingLifetime);
  EXPECT_EQ(team.take("t"), std::nullopt);
  EXPECT_EQ(identity.take("i"), std::nullopt);
  EXPECT_FALSE(identity.is_current_attempt("i"));
}

}  // namespace
}  // namespace velmoria::auth
