// The Claude account commands in the headless driver: every one is registered, reads its arguments
// and, with nobody signed in on this computer, refuses before it touches a file or starts a
// program; the driver keeps answering every line by its id.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "core/child_process.h"
#include "core/json.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

TEST(HeadlessClaudeAccounts, EveryCommandRefusesWithoutASignIn) {
  const std::string scope_denial =
      "shell error: Machine subscription accounts run only in a workspace the account signed in on this computer "
      "belongs to. This workspace is not one of them, or its membership could not be verified.";
  const Json tenant = "ws-headless";
  const std::vector<std::pair<std::string, Json>> calls = {
      {"claude_accounts_list", {{"tenantId", tenant}}},
      {"claude_accounts_refresh", {{"tenantId", tenant}, {"id", "default"}}},
      {"claude_accounts_reorder", {{"tenantId", tenant}, {"orderedIds", Json::array()}}},
      {"claude_accounts_remove", {{"tenantId", tenant}, {"id", "work"}}},
      {"claude_accounts_acknowledge_drift", {{"tenantId", tenant}, {"id", "work"}}},
      {"claude_account_grants_list", {{"tenantId", tenant}}},
      {"claude_account_grants_replace",
       {{"tenantId", tenant}, {"accountId", "work"}, {"workspaceIds", {"ws-headless"}}, {"expectedRevision", 1}}},
      {"claude_account_grants_restore_unrestricted", {{"tenantId", tenant}, {"accountId", "work"}, {"expectedRevision", 1}}},
      {"claude_accounts_login_begin", {{"tenantId", tenant}, {"label", "Work"}}},
      {"claude_accounts_reauth_begin", {{"tenantId", tenant}, {"id", "default"}}},
      {"claude_accounts_pending_login", {{"tenantId", tenant}}},
      {"claude_accounts_login_poll", {{"tenantId", tenant}, {"loginId", "00000000-0000-4000-8000-000000000000"}}},
      {"claude_accounts_login_complete",
       {{"tenantId", tenant}, {"loginId", "00000000-0000-4000-8000-000000000000"}, {"code", "CODE-42"}}},
  };
  std::string input;
  for (std::size_t i = 0; i < calls.size(); ++i)
    input += Json{{"id", i}, {"cmd", calls[i].first}, {"args", calls[i].second}}.dump() + "\n";
  // Cancel with nothing pending needs no authorization; an argument missing is the driver's refusal.
  input += Json{{"id", "cancel"}, {"cmd", "claude_accounts_login_cancel"}, {"args", {{"tenantId", tenant}, {"loginId", ""}}}}.dump() + "\n";
  input += Json{{"id", "missing"}, {"cmd", "claude_accounts_remove"}, {"args", {{"tenantId", tenant}}}}.dump() + "\n";

  testing::TempDir home("velmoria-headless-claude");
  ChildOptions options;
  options.stdin_bytes = input;
  options.timeout = std::chrono::seconds(60);
  options.env = testing::child_environment(home.path());
  auto r = run_child({VELMORIA_HEADLESS_PATH}, options);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->succeeded()) << r->stderr_text;

  std::map<std::string, Json> replies;
  std::istringstream lines(r->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    auto j = Json::parse(line);
    replies[j["id"].dump()] = j;
  }
  ASSERT_EQ(replies.size(), calls.size() + 2) << r->stdout_text;
  for (std::size_t i = 0; i < calls.size(); ++i)
    EXPECT_EQ(replies[std::to_string(i)]["err"], scope_denial) << calls[i].first << ": " << replies[std::to_string(i)];
  EXPECT_TRUE(replies["\"cancel\""].contains("ok")) << replies["\"cancel\""];
  EXPECT_EQ(replies["\"cancel\""]["ok"], nullptr);
  EXPECT_EQ(replies["\"missing\""]["err"],
            "invalid args `id` for command `claude_accounts_remove`: command claude_accounts_remove missing required key id");
  // Refused before anything was written: no registry, no slot folder anywhere in the home.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
    const auto name = entry.path().filename().string();
    EXPECT_FALSE(name.starts_with("claude_max_accounts") || name == "claude-accounts") << entry.path();
  }
}

}  // namespace
}  // namespace velmoria
