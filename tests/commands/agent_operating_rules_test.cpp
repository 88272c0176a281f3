// The operating-rules view through the real dispatcher: the three states and the refusal of a call
// without a mode.
#include <gtest/gtest.h>

#include "agent/loop/operating_rules.h"
#include "commands/agent/agent_operating_rules.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

// Members are built in declaration order and each one uses the one before it: the home path feeds
// env_, env_ feeds context_, and context_ feeds backend_. Moving a member up would have it read
// something not yet built. Destruction runs the other way, so the temporary home outlives the
// backend that uses it.
class AgentOperatingRules : public ::testing::Test {
 protected:
  Reply call(const char* json) { return testing::call_command(backend_, "agent_operating_rules", Json::parse(json)); }

  testing::TempDir home_{"velmoria-operating-rules"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
  Backend backend_{context_, nullptr, testing::test_backend_options()};
};

TEST_F(AgentOperatingRules, OnCarriesTheRenderedBlockAndOffCarriesNothing) {
  const Reply on = call(R"({"mode":"on"})");
  ASSERT_TRUE(on.ok) << on.json;
  const Json view = Json::parse(on.json);
  std::vector<std::string> keys;
  for (const auto& [key, value] : view.items()) keys.push_back(key);
  // The vectors are compared in order, so a moved field fails the test just as an added or missing
  // one does.
  EXPECT_EQ(keys, (std::vector<std::string>{"block", "ruleCount", "totalRules", "bytes", "budgetBytes", "oversizeBytes"}));
  const std::string block = view["block"].get<std::string>();
  EXPECT_EQ(block, *agent::operating_rules_block(agent::OperatingRulesMode::On)->block);
  EXPECT_TRUE(block.ends_with("</team_rules>\n"));
  EXPECT_EQ(view["ruleCount"], 66);
  EXPECT_EQ(view["totalRules"], 66);
  EXPECT_EQ(view["bytes"].get<std::size_t>(), block.size());
  EXPECT_EQ(view["budgetBytes"], 9000);
  EXPECT_TRUE(view["oversizeBytes"].is_null());

  const Reply off = call(R"({"mode":"off"})");
  ASSERT_TRUE(off.ok) << off.json;
  // Comparing the whole text pins that absent values are written as null, not left out, and that
  // the budget stays 9000 with no block.
  EXPECT_EQ(off.json,
            R"({"block":null,"ruleCount":0,"totalRules":0,"bytes":0,"budgetBytes":9000,"oversizeBytes":null})");
}

TEST_F(AgentOperatingRules, MissingOrUnknownModeIsInvalidArguments) {
  // Three separate refusals: no key at all, a word outside the known modes, and an explicit null.
  for (const char* payload : {"{}", R"({"mode":"sometimes"})", R"({"mode":null})"}) {
    const Reply reply = call(payload);
    EXPECT_FALSE(reply.ok) << payload;
    EXPECT_NE(reply.json.find("invalid args"), std::string::npos) << reply.json;
  }
}

TEST(OperatingRulesView, RefusedForSizeIsItsOwnState) {
  // The text is 6 + 6 + 9000 = 9012 bytes, past the 9000 budget. Both bullets still count towards
  // total_rules, while rule_count and bytes stay 0 because nothing is carried.
  const auto refused = agent::operating_rules::block_for("- one\n- two " + std::string(9000, 'x'));
  const auto view = commands::operating_rules_view(refused);
  EXPECT_FALSE(view.block.has_value());
  EXPECT_EQ(view.rule_count, 0u);
  EXPECT_EQ(view.total_rules, 2u);
  EXPECT_EQ(view.bytes, 0u);
  EXPECT_EQ(view.oversize_bytes, std::optional<std::uint64_t>(refused->refused_for_size->first));
  EXPECT_GT(*view.oversize_bytes, 9000u);
  // An empty block text stays apart from no block.
  const auto empty = commands::operating_rules_view(agent::OperatingRulesBlock{std::string(), 0, 0, std::nullopt});
  EXPECT_EQ(write_json(empty).dump(),
            R"({"block":"","ruleCount":0,"totalRules":0,"bytes":0,"budgetBytes":9000,"oversizeBytes":null})");
}

}  // namespace
}  // namespace velmoria
