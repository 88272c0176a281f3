// The four pending ledgers: taking, superseding, the personal-account attempt guard, and how long
// an attempt stays pending.
#include <gtest/gtest.h>

#include <future>

#include "auth/pending.h"

namespace velmoria::auth {
namespace {

using namespace std::chrono_literals;

PendingPersonalSignIn personal_entry(std::string credential, std::optional<AccountSignInContext> account = {}) {
  return PendingPersonalSignIn{"verifier", std::move(credential), std::nullopt, std::move(account)};
}

TEST(TeamLedger, TakesEachStateOnceAndKeepsEveryAttempt) {
  PendingSignIns ledger;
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
  PendingIdentitySignIns ledger;
  ledger.start_attempt("A", "va");
  ledger.start_attempt("B", "vb");
  EXPECT_EQ(ledger.take("A"), std::nullopt);
  EXPECT_TRUE(ledger.was_superseded("A"));
  EXPECT_FALSE(ledger.is_current_attempt("A"));
  EXPECT_TRUE(ledger.is_current_attempt("B"));
  EXPECT_EQ(ledger.take("B"), "vb");
  EXPECT_TRUE(ledger.is_current_attempt("B")) << "taking the current attempt does not clear it";
  EXPECT_EQ(ledger.take("B"), std::nullopt);

  PendingIdentitySignIns ten;
  for (int i = 1; i <= 10; ++i) ten.start_attempt("A" + std::to_string(i), "v");
  EXPECT_FALSE(ten.was_superseded("A1"));
  for (int i = 2; i <= 9; ++i) EXPECT_TRUE(ten.was_superseded("A" + std::to_string(i))) << i;
  EXPECT_TRUE(ten.is_current_attempt("A10"));
  EXPECT_EQ(ten.size(), 1u);
}

TEST(PersonalLedger, OnlyTheNewestAccountAttemptPassesTheGuardAndCancellingClearsIt) {
  PendingPersonalSignIns ledger;
  AccountSignInContext account{"me@home.test", std::nullopt};
  ASSERT_TRUE(ledger.insert_account("A", personal_entry("", account)));
  ASSERT_TRUE(ledger.insert_account("B", personal_entry("", account)));
  auto guard_a = ledger.account_attempt_guard("A");
  ASSERT_FALSE(guard_a);
  EXPECT_EQ(guard_a.error().display(), "WorkOS HTTP error: personal sign-in was cancelled or replaced");
  EXPECT_TRUE(ledger.account_attempt_guard("B"));

  ASSERT_TRUE(ledger.cancel_account_attempt("A"));
  EXPECT_EQ(ledger.current_account_attempt(), "B") << "cancelling an older attempt changes nothing";
  ASSERT_TRUE(ledger.cancel_account_attempt("B"));
  EXPECT_FALSE(ledger.account_attempt_guard("B"));
  EXPECT_TRUE(ledger.take("A")) << "both entries stay takeable";
  EXPECT_TRUE(ledger.take("B"));
  ledger.insert("P", personal_entry("passphrase"));
  EXPECT_EQ(ledger.current_account_attempt(), std::nullopt) << "an ordinary personal attempt is never current";
}

TEST(PersonalLedger, TheGuardHoldsOffNewAccountAttemptsUntilReleased) {
  PendingPersonalSignIns ledger;
  ASSERT_TRUE(ledger.insert_account("A", personal_entry("", AccountSignInContext{"me@home.test", std::nullopt})));
  auto guard = ledger.account_attempt_guard("A");
  ASSERT_TRUE(guard);
  auto replacing = std::async(std::launch::async, [&] {
    return ledger.insert_account("B", personal_entry("", AccountSignInContext{"me@home.test", std::nullopt}));
  });
  EXPECT_EQ(replacing.wait_for(100ms), std::future_status::timeout);
  // Everything but recording or cancelling an account attempt goes on meanwhile.
  auto others = std::async(std::launch::async, [&] {
    ledger.insert("P", personal_entry("passphrase"));
    return ledger.take("A").has_value() && ledger.take("P").has_value() && ledger.current_account_attempt() == "A";
  });
  bool went_on = others.wait_for(10s) == std::future_status::ready;
  guard->unlock();
  ASSERT_TRUE(went_on) << "an insert, a take or a read waited for the guard";
  EXPECT_TRUE(others.get());
  EXPECT_TRUE(replacing.get());
  EXPECT_EQ(ledger.current_account_attempt(), "B");
}

TEST(RecoveryLedger, ContainsDoesNotTakeAndTakeDoes) {
  PendingPersonalRecoveries ledger;
  ledger.insert("s", "verifier", "CODE-1");
  EXPECT_TRUE(ledger.contains("s"));
  EXPECT_TRUE(ledger.contains("s"));
  auto entry = ledger.take("s");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->recovery_code, "CODE-1");
  EXPECT_FALSE(ledger.contains("s"));
}

// An attempt stays pending until its callback takes it: the ledgers keep no time and no size
// limit, so neither a long stay on the hosted page nor many later begins drop it.
TEST(LedgerLifetime, AnAttemptWaitsForItsCallbackWhateverIsBegunMeanwhile) {
  PendingSignIns team;
  PendingIdentitySignIns identity;
  PendingPersonalSignIns personal;
  PendingPersonalRecoveries recoveries;
  team.insert("t", "acme", "vt");
  identity.start_attempt("i", "vi");
  personal.insert("p", personal_entry("passphrase"));
  ASSERT_TRUE(personal.insert_account("pa", personal_entry("", AccountSignInContext{"me@home.test", "company-token"})));
  recoveries.insert("r", "vr", "CODE");
  for (int i = 0; i < 100; ++i) {
    team.insert("other-t" + std::to_string(i), "acme", "v");
    personal.insert("other-p" + std::to_string(i), personal_entry("x"));
    recoveries.insert("other-r" + std::to_string(i), "v", "C");
  }
  EXPECT_EQ(team.size(), 101u);
  EXPECT_EQ(personal.size(), 102u);
  EXPECT_EQ(recoveries.size(), 101u);

  EXPECT_EQ(team.take("t")->verifier, "vt");
  EXPECT_TRUE(identity.is_current_attempt("i"));
  EXPECT_EQ(identity.take("i"), "vi");
  EXPECT_EQ(personal.take("p")->personal_credential, "passphrase");
  EXPECT_EQ(personal.current_account_attempt(), "pa");
  EXPECT_TRUE(personal.account_attempt_guard("pa"));
  auto account = personal.take("pa");
  ASSERT_TRUE(account && account->account);
  EXPECT_EQ(account->account->company_access_token, "company-token");
  EXPECT_TRUE(recoveries.contains("r"));
  EXPECT_EQ(recoveries.take("r")->recovery_code, "CODE");
}

}  // namespace
}  // namespace velmoria::auth
