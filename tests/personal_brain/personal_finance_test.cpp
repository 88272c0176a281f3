// Personal balance accounts against the runtime stand-in's own routes, in a signed-in personal
// workspace: a create answered with the trimmed label and canonical balance, the same mutation
// answered again as replayed, a stale revision and a reused mutation id refused by their codes, a
// delete with its JSON body, and a credential that does not open the workspace.
#include <gtest/gtest.h>

#include "commands/personal_finance/personal_finance_commands.h"
#include "personal_brain/personal_scope_test.h"

namespace velmoria::commands::personal_finance {
namespace {

constexpr std::string_view kAccount = "0f8fad5b-d9cb-469f-a165-70867728950e";

class PersonalFinanceTest : public testing::PersonalScopeTest {
 protected:
  PersonalFinanceTest() {
    // The personal workspace's row says it needs the member's credential, as sign-in records it.
    EXPECT_TRUE(world.index->set_requires_personal_credential(scope, true));
    app.manage(std::make_shared<auth::ActiveTenant>(world.index));
  }
  PersonalFinancePutInput put(std::uint64_t revision, std::string mutation, std::string balance = "12.5") {
    return {revision, std::move(mutation), {"  Savings  ", PersonalFinanceAccountKind::Asset, "USD", std::move(balance), "2026-12-01"}};
  }
  AppHandle app{world.context, pools, nullptr};
};

TEST_F(PersonalFinanceTest, WritesAreRevisionCheckedAndReplaySafe) {
  auto empty = run(personal_finance_accounts(scope, app));
  ASSERT_TRUE(empty) << enum_name(empty.error());
  EXPECT_EQ(empty->revision, 0u);
  EXPECT_TRUE(empty->accounts.empty());

  const std::string first = "9b2d3c4e-1111-4a2b-8c3d-222233334444";
  auto created = run(personal_finance_put_account(scope, std::string(kAccount), put(0, first), app));
  ASSERT_TRUE(created) << enum_name(created.error());
  EXPECT_EQ(created->revision, 1u);
  EXPECT_FALSE(created->replayed);
  ASSERT_EQ(created->accounts.size(), 1u);
  EXPECT_EQ(created->accounts[0].label, "Savings");
  EXPECT_EQ(created->accounts[0].balance, "12.50");

  auto sent = world.runtime->requests_to("/personal/finance/accounts/" + std::string(kAccount));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(parse_json(sent[0].body).value()["account"]["balance"], "12.5") << "sent as typed";
  EXPECT_EQ(sent[0].header("X-Personal-Credential"), std::string(testing::kPersonalCredential));
  EXPECT_EQ(sent[0].header_count("Idempotency-Key"), 0u);

  // The same change retried after a lost answer: the runtime answers its first reply again.
  auto again = run(personal_finance_put_account(scope, std::string(kAccount), put(0, first), app));
  ASSERT_TRUE(again) << enum_name(again.error());
  EXPECT_TRUE(again->replayed);
  EXPECT_EQ(again->revision, 1u);

  auto stale = run(personal_finance_put_account(scope, std::string(kAccount), put(0, "9b2d3c4e-1111-4a2b-8c3d-222233335555"), app));
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error(), PersonalFinanceError::FinanceStaleRevision);
  auto reused = run(personal_finance_put_account(scope, std::string(kAccount), put(1, first, "13"), app));
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error(), PersonalFinanceError::FinanceMutationIdReused);

  auto removed = run(personal_finance_delete_account(scope, std::string(kAccount), {1, "9b2d3c4e-1111-4a2b-8c3d-222233336666"}, app));
  ASSERT_TRUE(removed) << enum_name(removed.error());
  EXPECT_EQ(removed->revision, 2u);
  EXPECT_TRUE(removed->accounts.empty());
  auto deletes = world.runtime->requests_to("/personal/finance/accounts/" + std::string(kAccount));
  ASSERT_EQ(deletes.back().method, "DELETE");
  EXPECT_EQ(parse_json(deletes.back().body).value(),
            (Json{{"expected_revision", 1}, {"mutation_id", "9b2d3c4e-1111-4a2b-8c3d-222233336666"}}));
}

TEST_F(PersonalFinanceTest, AnotherCredentialIsAskedToSignInAgain) {
  ASSERT_TRUE(auth::store_personal_credential(scope, "not-the-credential"));
  auto list = run(personal_finance_accounts(scope, app));
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error(), PersonalFinanceError::PersonalSignInRequired);
}

}  // namespace
}  // namespace velmoria::commands::personal_finance
