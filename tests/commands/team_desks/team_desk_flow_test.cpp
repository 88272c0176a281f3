// What one call leaves for the next at the runtime: an install marks the item installed for the
// workspace that made it, and a builder session started twice with one key is one session.
#include <gtest/gtest.h>

#include "tests/commands/wishes/desk_world.h"

namespace velmoria {
namespace {

bool installed_in(const Json& browse, std::string_view item_id) {
  for (const auto& item : browse["items"])
    if (item["item_id"] == item_id) return item["installed"].get<bool>();
  ADD_FAILURE() << "no " << item_id << " in " << browse.dump();
  return false;
}

TEST(TeamDeskFlow, AnInstallIsSeenByTheNextBrowseAndRead) {
  testing::DeskWorld world;
  const Json tenant{{"tenantId", world.tenant()}};
  auto before = world.call("catalog_browse", tenant);
  ASSERT_TRUE(before.ok) << before.error();
  EXPECT_FALSE(installed_in(before.value, "cert-support-basics"));
  EXPECT_EQ(before.value["dropped_count"], 1);

  const Json item{{"tenantId", world.tenant()}, {"itemId", "cert-support-basics"}};
  auto receipt = world.call("catalog_install", item);
  ASSERT_TRUE(receipt.ok) << receipt.error();
  EXPECT_EQ(receipt.value["txn_id"], nullptr);  // a free item has no transaction

  auto after = world.call("catalog_browse", tenant);
  ASSERT_TRUE(after.ok) << after.error();
  EXPECT_TRUE(installed_in(after.value, "cert-support-basics"));
  EXPECT_FALSE(installed_in(after.value, "cert-sales-pipeline"));
  auto read = world.call("catalog_get_item", item);
  ASSERT_TRUE(read.ok) << read.error();
  EXPECT_TRUE(read.value["installed"].get<bool>());
}

TEST(TeamDeskFlow, OneKeyIsOneBuilderSession) {
  testing::DeskWorld world;
  auto start = [&](const std::string& key) {
    return world.call("builder_session_start",
                      Json{{"tenantId", world.tenant()},
                           {"request", {{"wish_text", "Sync my calendar"}, {"gathering_title", "Build it"}, {"idempotency_key", key}}}});
  };
  auto first = start("k-1");
  ASSERT_TRUE(first.ok) << first.error();
  EXPECT_FALSE(first.value["replayed"].get<bool>());
  auto again = start("k-1");
  ASSERT_TRUE(again.ok) << again.error();
  EXPECT_TRUE(again.value["replayed"].get<bool>());
  EXPECT_EQ(again.value["session_id"], first.value["session_id"]);
  EXPECT_EQ(again.value["gathering"], first.value["gathering"]);
  auto other = start("k-2");
  ASSERT_TRUE(other.ok) << other.error();
  EXPECT_NE(other.value["session_id"], first.value["session_id"]);
  EXPECT_EQ(other.value["gathering"]["gathering_id"], "build-" + other.value["session_id"].get<std::string>());
}

TEST(TeamDeskFlow, PassesAreForAdministratorsAndADecisionIsSavedOnce) {
  testing::DeskWorld world;
  const Json tenant{{"tenantId", world.tenant()}};
  auto week = world.call("cos_run_pass", tenant);
  ASSERT_TRUE(week.ok) << week.error();
  ASSERT_FALSE(week.value["decisions"].empty());
  const Json decision = week.value["decisions"][0];
  const Json confirm{{"tenantId", world.tenant()}, {"title", decision["title"]}, {"rationale", decision["rationale"]}};
  auto first = world.call("cos_confirm_decision", confirm);
  ASSERT_TRUE(first.ok) << first.error();
  EXPECT_TRUE(first.value["created"].get<bool>());
  // The same decision with other white space around it is the same write: already saved.
  Json padded = confirm;
  padded["title"] = "  " + decision["title"].get<std::string>() + "\n";
  auto again = world.call("cos_confirm_decision", padded);
  ASSERT_TRUE(again.ok) << again.error();
  EXPECT_FALSE(again.value["created"].get<bool>());
  EXPECT_EQ(again.value["sha8"], first.value["sha8"]);
  // Another decision is written on its own.
  Json other = confirm;
  other["title"] = week.value["decisions"][1]["title"];
  auto second = world.call("cos_confirm_decision", other);
  ASSERT_TRUE(second.ok) << second.error();
  EXPECT_TRUE(second.value["created"].get<bool>());
  EXPECT_NE(second.value["sha8"], first.value["sha8"]);

  // A member who does not administer the workspace is refused both passes.
  world.use_bearer(world.tenant(), world.member_bearer());
  EXPECT_EQ(world.call("cos_run_pass", tenant).error(), "runtime error: admin access required for chief of staff");
  EXPECT_EQ(world.call("ops_run_pass", tenant).error(), "runtime error: admin access required for operations");
}

}  // namespace
}  // namespace velmoria
