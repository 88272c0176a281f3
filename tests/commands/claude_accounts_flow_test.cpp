// A Claude account linked by a pasted code, listed, then removed, through the back end against the
// stand-in `claude`; afterwards nothing the program wrote into the slot (its tokens) nor the pasted
// code may be found in a reply, the application log, the audit rows or any other file of the home,
// and the private files keep their modes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "claude_accounts_world.h"
#include "core/atomic_file.h"
#include "support/secret_scan.h"

namespace velmoria::testing {
namespace {

namespace fs = std::filesystem;

class ClaudeAccountsFlow : public ClaudeAccountsWorld {
 protected:
  // A key and a token in the application's own environment, which no `claude` child may inherit.
  // Set before the suite's back end starts any thread.
  static void SetUpTestSuite() {
    ::setenv("ANTHROPIC_API_KEY", "sk-ant-api03-from-the-app-environment", 1);
    ::setenv("CLAUDE_CODE_OAUTH_TOKEN", "sk-ant-oat01-from-the-app-environment", 1);
  }
  static void TearDownTestSuite() {
    ::unsetenv("ANTHROPIC_API_KEY");
    ::unsetenv("CLAUDE_CODE_OAUTH_TOKEN");
  }

  std::vector<std::string> replies;

  Json step(const std::string& name, const std::string& args) {
    auto reply = call(name, args);
    replies.push_back(reply.json);
    EXPECT_TRUE(reply.ok) << name << ": " << reply.json;
    return reply.ok ? Json::parse(reply.json) : Json();
  }
};

TEST_F(ClaudeAccountsFlow, LinkCompleteRemoveLeavesNoSecretBehind) {
  ambient_login("me@example.test", "uuid-me");
  play();

  Json begin = step("claude_accounts_login_begin", with_tenant({{"label", "Work Account"}}));
  ASSERT_TRUE(begin.is_object()) << begin.dump();
  const std::string login_id = begin["login_id"];
  EXPECT_EQ(login_id.size(), 36u);
  EXPECT_TRUE(begin["authorize_url"].get<std::string>().starts_with("https://claude.ai/oauth/authorize?")) << begin.dump();
  EXPECT_EQ(begin["config_dir"], slot("work-account").string());

  Json pending = step("claude_accounts_pending_login", with_tenant());
  EXPECT_EQ(pending["phase"], "awaiting_code");
  EXPECT_EQ(pending["mode"], "add");
  EXPECT_EQ(pending["begin"], begin);
  EXPECT_EQ(step("claude_accounts_login_poll", with_tenant({{"loginId", login_id}})), Json({{"status", "pending"}}));

  // While the sign-in waits, no other account change may start.
  EXPECT_EQ(err("claude_accounts_reorder", with_tenant({{"orderedIds", Json::array()}})),
            "shell error: Finish the current account change before starting another.");

  Json linked = step("claude_accounts_login_complete", with_tenant({{"loginId", login_id}, {"code", "  CODE-42 \n"}}));
  ASSERT_EQ(linked["status"], "linked") << linked.dump();
  EXPECT_EQ(linked["account"]["id"], "work-account");
  EXPECT_EQ(linked["account"]["email"], "work@example.test");
  EXPECT_EQ(linked["account"]["status"], "linked");
  // A late poll of the finished flow replays its end.
  EXPECT_EQ(step("claude_accounts_login_poll", with_tenant({{"loginId", login_id}}))["status"], "linked");
  EXPECT_EQ(step("claude_accounts_pending_login", with_tenant()), Json(nullptr));

  // The ordinary login was seated first as "default", the new account after it.
  Json rows = step("claude_accounts_list", with_tenant());
  ASSERT_EQ(rows.size(), 2u) << rows.dump();
  EXPECT_EQ(rows[0]["id"], "default");
  EXPECT_EQ(rows[0]["email"], "me@example.test");
  EXPECT_EQ(rows[0]["is_ambient"], true);
  EXPECT_EQ(rows[0]["is_default"], true);
  EXPECT_EQ(rows[1]["id"], "work-account");
  EXPECT_EQ(rows[1]["is_default"], false);

  // What the stand-in wrote into the slot: the secrets to look for afterwards.
  auto credentials = read_file(slot("work-account") / ".credentials.json");
  ASSERT_TRUE(credentials);
  Json tokens = Json::parse(*credentials)["claudeAiOauth"];
  SecretScan scan;
  scan.add("access token", tokens["accessToken"]);
  scan.add("refresh token", tokens["refreshToken"]);
  scan.add("pasted code", "CODE-42");
  ASSERT_EQ(scan.secret_count(), 3u);

  // Modes while the account is linked.
  EXPECT_EQ(file_mode(registry_path()), 0600u);
  EXPECT_EQ(file_mode(registry_path().parent_path()), 0700u);
  EXPECT_EQ(file_mode(slot("work-account").parent_path()), 0700u);
  EXPECT_EQ(file_mode(slot("work-account")), 0700u);
  EXPECT_EQ(file_mode(slot("work-account") / ".credentials.json"), 0600u);

  Json remaining = step("claude_accounts_remove", with_tenant({{"id", "work-account"}}));
  ASSERT_EQ(remaining.size(), 1u) << remaining.dump();
  EXPECT_EQ(remaining[0]["id"], "default");
  // Signed out, folder kept.
  EXPECT_TRUE(fs::is_directory(slot("work-account")));
  EXPECT_FALSE(fs::exists(slot("work-account") / ".credentials.json"));

  // Every `claude` run was confined: its slot, or the ordinary login, and never a key or token of ours.
  for (const auto& run : clis->invocations()) {
    if (run.program != "claude") continue;
    ASSERT_TRUE(run.env.contains("CLAUDE_CONFIG_DIR")) << run.id;
    EXPECT_FALSE(run.env.contains("ANTHROPIC_API_KEY")) << run.id;
    EXPECT_FALSE(run.env.contains("CLAUDE_CODE_OAUTH_TOKEN")) << run.id;
    EXPECT_EQ(run.env.at("CLAUDE_CONFIG_DIR"), slot("work-account").string()) << run.id;
  }

  for (std::size_t i = 0; i < replies.size(); ++i) scan.scan("reply " + std::to_string(i), replies[i]);
  // The whole home but the places the program itself keeps them (the slots, the stand-in's state)
  // and the installed programs.
  const fs::path slots = slot("work-account").parent_path();
  const fs::path standin = clis->state_folder();
  scan.scan_tree(home_.path(), [&](const fs::path& p) {
    auto under = [&](const fs::path& root) {
      auto rel = p.lexically_relative(root);
      return !rel.empty() && *rel.begin() != "..";
    };
    return !under(slots) && !under(standin) && !under(home_.path() / "bin");
  });
  EXPECT_TRUE(scan.looked_at("app.log")) << ::testing::PrintToString(scan.places());
  EXPECT_TRUE(scan.looked_at("audit")) << ::testing::PrintToString(scan.places());
  EXPECT_TRUE(scan.findings().empty()) << ::testing::PrintToString(scan.findings());
}

}  // namespace
}  // namespace velmoria::testing
