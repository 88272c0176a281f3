// The Codex account and inference pool commands through the headless driver, on a computer where
// nobody is signed in: what answers without a sign-in, and what the gate refuses.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "core/child_process.h"
#include "core/json.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

TEST(HeadlessCodexAccounts, AnswerWithoutASignInOnlyWhatNeedsNone) {
  testing::TempDir home("velmoria-headless-codex");
  const std::string input =
      R"({"id":1,"cmd":"codex_cli_status"})" "\n"
      R"({"id":2,"cmd":"machine_subscription_plane_status","args":{"tenantId":"  "}})" "\n"
      R"({"id":3,"cmd":"codex_accounts_list","args":{"tenantId":"velmoria-dev"}})" "\n"
      R"({"id":4,"cmd":"codex_accounts_login_poll","args":{"tenantId":"velmoria-dev","loginId":"x"}})" "\n"
      R"({"id":5,"cmd":"codex_accounts_login_cancel","args":{"tenantId":"velmoria-dev","loginId":"x"}})" "\n"
      R"({"id":6,"cmd":"codex_account_grants_replace","args":{"tenantId":"velmoria-dev","accountId":"a","workspaceIds":["w"],"expectedRevision":-1}})" "\n"
      R"({"id":7,"cmd":"machine_account_cli_snapshot","args":{"tenantId":"velmoria-dev"}})" "\n";
  ChildOptions options;
  options.stdin_bytes = input;
  options.timeout = std::chrono::seconds(60);
  options.env = testing::child_environment(home.path(), {"PATH=/usr/bin:/bin", "SHELL=/bin/sh"});
  auto r = run_child({VELMORIA_HEADLESS_PATH}, options);
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(r->succeeded()) << r->stderr_text;

  std::map<int, Json> replies;
  std::istringstream lines(r->stdout_text);
  for (std::string line; std::getline(lines, line);) {
    auto j = Json::parse(line);
    replies[j["id"].get<int>()] = j;
  }
  ASSERT_EQ(replies.size(), 7u) << r->stdout_text;
  const std::string scope =
      "shell error: Machine subscription accounts run only in a workspace the account signed in on this computer "
      "belongs to. This workspace is not one of them, or its membership could not be verified.";
  ASSERT_TRUE(replies[1].contains("ok")) << replies[1];
  EXPECT_EQ(replies[1]["ok"]["installed"], false);
  EXPECT_TRUE(replies[1]["ok"]["install_url"].get<std::string>().ends_with("/codex/cli"));
  EXPECT_EQ(replies[2]["ok"], "scope_denied");
  EXPECT_EQ(replies[3]["err"], scope);
  EXPECT_EQ(replies[4]["err"], scope);
  // Cancel checks the caller first, like poll: without a sign-in it is refused before any
  // sign-in is looked at.
  EXPECT_EQ(replies[5]["err"], scope);
  EXPECT_TRUE(replies[6]["err"].get<std::string>().starts_with("invalid args `expectedRevision`")) << replies[6];
  EXPECT_EQ(replies[7]["err"], scope);
}

}  // namespace
}  // namespace velmoria
