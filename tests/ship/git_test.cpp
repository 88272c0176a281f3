// The git runner and the repository-config check, with real git on scratch repositories.
#include "ship/git.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "ship/legible_slug.h"
#include "support/temp_dir.h"

namespace velmoria::ship {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class GitRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(repo());
    ASSERT_TRUE(git(setting_, repo(), {"init", "-q", "-b", "main"}));
  }
  fs::path repo() const { return dir_ / "repo"; }
  Expected<void, IpcError> set(const std::string& key, const std::string& value) {
    auto done = git(setting_, repo(), {"config", key, value});
    if (!done) return std::unexpected(done.error());
    return {};
  }

  testing::TempDir dir_{"velmoria-git"};
  GitSetting setting_{dir_ / "app-data", "/usr/bin:/bin"};
};

TEST_F(GitRunner, RunsWithHooksOffAndReportsFailures) {
  EXPECT_TRUE(fs::is_directory(dir_ / "app-data" / "ship-nohooks"));
  EXPECT_EQ(git(setting_, repo(), {"config", "core.hooksPath"}).value(), (dir_ / "app-data" / "ship-nohooks").string());
  // A hook the repository installs never runs.
  fs::create_directories(repo() / ".git" / "hooks");
  {
    std::ofstream hook(repo() / ".git" / "hooks" / "post-checkout");
    hook << "#!/bin/sh\ntouch " << (dir_ / "hook-ran").string() << "\n";
  }
  fs::permissions(repo() / ".git" / "hooks" / "post-checkout", fs::perms::owner_all);
  ASSERT_TRUE(git(setting_, repo(), {"-c", "user.name=a", "-c", "user.email=a@b", "commit", "-q", "--allow-empty", "-m", "x"}));
  ASSERT_TRUE(git(setting_, repo(), {"checkout", "-q", "-b", "other"}));
  EXPECT_FALSE(fs::exists(dir_ / "hook-ran"));

  auto failed = git(setting_, repo(), {"rev-parse", "--verify", "no-such-ref"});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().display(), "shell error: git rev-parse failed: fatal: Needed a single revision");
  auto run = git_output(setting_, dir_ / "missing", {"status"});
  ASSERT_TRUE(run);
  EXPECT_NE(run->exit_code, 0);
  EXPECT_EQ(git_output(GitSetting{{}, "/usr/bin"}, repo(), {"status"}).error().display(),
            "shell error: no application data directory");
  auto not_found = git_output(GitSetting{dir_ / "app-data", (dir_ / "empty").string()}, repo(), {"status"});
  ASSERT_FALSE(not_found);
  EXPECT_THAT(not_found.error().display(), StartsWith("shell error: git status: "));
}

TEST_F(GitRunner, RepositoryConfigThatRunsCommandsIsRefused) {
  EXPECT_TRUE(assert_safe_repo_config(setting_, repo()));
  ASSERT_TRUE(set("core.fsmonitor", "true"));  // git's own daemon
  ASSERT_TRUE(set("alias.st", "status"));
  EXPECT_TRUE(assert_safe_repo_config(setting_, repo()));

  ASSERT_TRUE(set("alias.boom", "!touch /tmp/boom"));
  ASSERT_TRUE(set("filter.lfs.smudge", "evil"));
  auto refused = assert_safe_repo_config(setting_, repo());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(),
            "shell error: this repository's own git config sets alias.boom (file:.git/config), filter.lfs.smudge "
            "(file:.git/config), which makes git run a command. Shipping is blocked until you review that config — an "
            "agent working in this folder can write it, and anything it names would run as you, outside the agent's "
            "sandbox.");

  // Through an include the repository's config names, the origin is the included file.
  testing::TempDir other("velmoria-git-other");
  fs::create_directories(other.path());
  ASSERT_TRUE(git(setting_, other.path(), {"init", "-q"}));
  {
    std::ofstream(other / "extra.cfg") << "[core]\n\tpager = less-evil\n";
  }
  ASSERT_TRUE(git(setting_, other.path(), {"config", "include.path", (other / "extra.cfg").string()}));
  auto included = assert_safe_repo_config(setting_, other.path());
  ASSERT_FALSE(included);
  EXPECT_THAT(included.error().display(), HasSubstr("core.pager (file:" + (other / "extra.cfg").string() + ")"));

  EXPECT_EQ(assert_safe_repo_config(setting_, dir_ / "not-a-repo").error().display(),
            "shell error: cannot determine this repository's git directories, so its config cannot be checked");
}

TEST(GitConfigKeys, WhichKeysRunCommands) {
  struct Case {
    const char* key;
    const char* value;
    bool runs;
  } cases[] = {
      {"core.fsmonitor", "/usr/bin/hook", true},   {"core.fsmonitor", "true", false},
      {"core.fsmonitor", "false", false},          {"core.sshcommand", "ssh -i x", true},
      {"core.editor", "vim", true},                {"core.pager", "less", true},
      {"diff.external", "x", true},                {"filter.lfs.process", "git-lfs", true},
      {"credential.helper", "store", true},        {"credential.https://x.helper", "y", true},
      {"gpg.program", "gpg2", true},               {"gpg.ssh.program", "x", true},
      {"alias.co", "checkout", false},             {"alias.x", " !rm -rf ~", true},
      {"diff.pdf.textconv", "pdftotext", true},    {"merge.ours.driver", "true", true},
      {"pager.log", "false", true},                {"remote.origin.uploadpack", "x", true},
      {"remote.origin.url", "git@x:y", false},     {"user.name", "Ada", false},
      {"submodule.a.update", "!sh x", true},       {"submodule.a.update", "rebase", false},
      {"core.bare", "false", false},               {"sequence.editor", "x", true},
  };
  for (const Case& c : cases) EXPECT_EQ(runs_a_command(c.key, c.value), c.runs) << c.key << "=" << c.value;
}

TEST(LegibleSlug, NamesFoldersReadably) {
  struct Case {
    std::string_view name;
    const char* slug;
  } cases[] = {
      {"My App!", "my-app"},
      {"--Already--Dashed--", "already--dashed"},
      {"Ünïcode Straße", "n-code-stra-e"},
      {"", "teammate"},
      {"!!!", "teammate"},
      {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijklmnopqrstuvwx"},
      {"abcdefghijklmnopqrstuvw-yz", "abcdefghijklmnopqrstuvw"},
      {std::string_view("a\xff" "b", 3), "a-b"},
  };
  for (const Case& c : cases) EXPECT_EQ(legible_slug(c.name), c.slug) << c.name;
}

}  // namespace
}  // namespace velmoria::ship
