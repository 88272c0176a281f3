// Whether the installed program declares --safe-mode: the help reader, and the verdict store with
// small programs standing in for the installed one.
#include "router_invoke/help_verdict.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "core/atomic_file.h"
#include "support/app_home.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace velmoria::router_invoke {
namespace {

TEST(HelpDeclaresOption, OnlyTopLevelFlagColumns) {
  struct Case {
    std::string name;
    std::string help;
    bool listed;
  };
  const std::vector<Case> cases = {
      {"short and long form", "Usage: claude [options]\n\nOptions:\n  -s, --safe-mode  Start without plugins\n", true},
      {"angle-bracket placeholder", "  --safe-mode <level>  Confine\n  -h, --help  Help\n", true},
      {"equals placeholder", "  --safe-mode=LEVEL  Confine\n", true},
      {"bracket placeholder", "  --safe-mode[=on]  Confine\n", true},
      {"tab indentation", "\t--model <m>  Model\n\t--safe-mode  Confine\n", true},
      {"only in another option's description", "  --model <m>  Model; see --safe-mode\n", false},
      {"only under a subcommand",
       "  -p, --print  Print\nCommands:\n  mcp\n      --safe-mode  Nested\n", false},
      {"a longer option", "  --safe-mode-strict  Strict\n", false},
      {"no option lines at all", "claude 2.1\nno options here\n", false},
      {"nested only: the nested lines are the top level", "Commands:\n    --safe-mode  Only here\n", true},
      {"CRLF lines", "  --verbose  Say more\r\n  --safe-mode\r\n", true},
  };
  for (const Case& c : cases) EXPECT_EQ(help_declares_option(c.help), c.listed) << c.name;
}

// A program that counts its runs in a file beside itself and then does `body`.
class HelpStore : public ::testing::Test {
 protected:
  HelpStore() : context_(testing::home_environment(dir_.path()), clock_) {}

  std::filesystem::path program(const std::string& name, const std::string& body) {
    const auto path = dir_ / name;
    const std::string script =
        "#!/bin/sh\necho run >> '" + (dir_ / (name + ".runs")).string() + "'\n" + body + "\n";
    EXPECT_TRUE(write_file_atomic(path, script).has_value());
    ::chmod(path.c_str(), 0755);
    return path;
  }
  int runs(const std::string& name) const {
    std::ifstream in(dir_ / (name + ".runs"));
    int count = 0;
    for (std::string line; std::getline(in, line);) ++count;
    return count;
  }

  testing::TempDir dir_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  Context context_;
};

TEST_F(HelpStore, VerdictsAreRememberedPerProgramFile) {
  HelpVerdictStore store(context_);
  auto listed = program("listed", "printf '  --safe-mode  Confine\\n'");
  auto absent = program("absent", "printf '  --model <m>  Model\\n'");
  auto failing = program("failing", "printf '  --safe-mode\\n'; exit 2");
  auto killed = program("killed", "kill -9 $$");

  testing::LogCapture log;
  EXPECT_EQ(store.isolation_args(listed), (std::vector<std::string>{"--safe-mode"}));
  EXPECT_TRUE(store.isolation_args(absent).empty());
  EXPECT_TRUE(store.isolation_args(failing).empty());
  EXPECT_TRUE(store.isolation_args(killed).empty());
  ASSERT_EQ(log.containing("claude_isolation: ").size(), 4u);
  EXPECT_TRUE(log.all()[0].starts_with("claude_isolation: " + listed.string() + " listed "));
  EXPECT_TRUE(log.all()[0].ends_with("ms"));
  EXPECT_TRUE(log.contains(failing.string() + " not listed "));
  EXPECT_TRUE(log.contains(killed.string() + " error "));

  log.clear();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(store.isolation_args(listed), (std::vector<std::string>{"--safe-mode"}));
    EXPECT_TRUE(store.isolation_args(failing).empty());
  }
  EXPECT_EQ(runs("listed"), 1);
  EXPECT_EQ(runs("failing"), 1);
  EXPECT_TRUE(log.all().empty()) << "answers from the store write nothing";
  store.isolation_args(killed);
  EXPECT_EQ(runs("killed"), 2) << "an error is asked again";

  // Reached through a link: the same file, the same verdict.
  std::filesystem::create_symlink(listed, dir_ / "link");
  EXPECT_EQ(store.isolation_args(dir_ / "link"), (std::vector<std::string>{"--safe-mode"}));
  EXPECT_EQ(runs("listed"), 1);

  // Updated in place: a new modification time, a fresh check.
  std::filesystem::last_write_time(listed, std::filesystem::last_write_time(listed) + std::chrono::seconds(5));
  EXPECT_EQ(store.isolation_args(listed), (std::vector<std::string>{"--safe-mode"}));
  EXPECT_EQ(runs("listed"), 2);

  log.clear();
  EXPECT_TRUE(store.isolation_args(dir_ / "missing").empty());
  EXPECT_TRUE(log.all().empty()) << "a missing program is neither started nor logged";
}

TEST_F(HelpStore, AHungHelpIsAskedAgainOnlyAfterFiveMinutes) {
  HelpVerdictStore store(context_, std::chrono::milliseconds(300));
  auto hung = program("hung", "exec sleep 30");
  testing::LogCapture log;
  EXPECT_TRUE(store.isolation_args(hung).empty());
  EXPECT_TRUE(log.contains(hung.string() + " timed out "));
  clock_->advance(std::chrono::seconds(299));
  EXPECT_TRUE(store.isolation_args(hung).empty());
  EXPECT_EQ(runs("hung"), 1);
  clock_->advance(std::chrono::seconds(1));
  EXPECT_TRUE(store.isolation_args(hung).empty());
  EXPECT_EQ(runs("hung"), 2);
}

TEST_F(HelpStore, TheHelpRunGetsTheGivenEnvironment) {
  auto reads_env = program("env", "[ \"$MARK\" = yes ] && printf '  --safe-mode\\n'");
  HelpVerdictStore store(context_, HelpVerdictStore::kHelpLimit, std::vector<std::string>{"MARK=yes", "PATH=/usr/bin:/bin"});
  EXPECT_EQ(store.isolation_args(reads_env), (std::vector<std::string>{"--safe-mode"}));
}

}  // namespace
}  // namespace velmoria::router_invoke
