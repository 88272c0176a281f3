// Whether the `claude` program can be found, through the back end against the stand-in programs:
// a presence check that never starts it, and a check again that reads the login shell's PATH anew.
#include <gtest/gtest.h>

#include "support/model_world.h"

namespace velmoria::testing {
namespace {

class ClaudeCliStatusCommands : public ModelWorld {};

TEST_F(ClaudeCliStatusCommands, FindsTheProgramWithoutStartingItAndCheckAgainSeesANewFolder) {
  // The programs are not on the back end's own PATH, and the login shell first offers none of them.
  env_->set("PATH", "/usr/bin:/bin");
  ASSERT_TRUE(clis->scenario({{"programs", {{"login-shell", {{"path", "/usr/bin:/bin"}}}}}}));
  Json missing = ok("claude_cli_status");
  EXPECT_EQ(missing["installed"], false) << missing.dump();
  ASSERT_TRUE(missing["install_url"].is_string());
  EXPECT_TRUE(missing["install_url"].get<std::string>().starts_with("https://")) << missing.dump();
  EXPECT_TRUE(missing["install_url"].get<std::string>().ends_with("/docs/en/setup")) << missing.dump();

  // The member installs it into a folder their login shell now adds: the PATH read at the first
  // check still stands, until they ask to check again.
  const auto tools = home_.path() / "tools";
  ASSERT_TRUE(clis->install(tools));
  ASSERT_TRUE(clis->scenario({{"programs", {{"login-shell", {{"path", tools.string() + ":/usr/bin:/bin"}}}}}}));
  EXPECT_EQ(ok("claude_cli_status")["installed"], false);
  Json found = ok("refresh_cli_status");
  EXPECT_EQ(found["installed"], true) << found.dump();
  EXPECT_EQ(found["install_url"], missing["install_url"]);
  EXPECT_EQ(ok("claude_cli_status")["installed"], true);

  // Only the login shell ran: finding a program never starts it.
  std::set<std::string> started;
  for (const auto& run : clis->invocations()) started.insert(run.program);
  EXPECT_EQ(started, std::set<std::string>{"login-shell"});
}

}  // namespace
}  // namespace velmoria::testing
