// What git reads as settings or runs stays read-only in every git folder the jail shows, through
// the real launcher: a command plants hooks, an fsmonitor and the rest of git's command-valued
// settings in every way a shell can, and the member's own git run afterwards outside the jail (a
// status and a commit in the main checkout and in the workspace) runs none of them; commit,
// branch, stash, rebase and worktree still work inside.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "agent_jail_fixture.h"
#include "git_repos.h"

namespace velmoria::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kAgentGit = "git -c user.name=Agent -c user.email=agent@example.org";

// Each git folder a layout shows, found from inside by git itself.
struct Layout {
  const char* what;
  fs::path workspace;
  std::vector<fs::path> members_checkouts;  // where the member runs git afterwards
};

class JailGitSettingsTest : public AgentJailTest {
 protected:
  fs::path canary() const { return root_ / "canary"; }

  // Every layout the jail shows a git folder in, made by git itself.
  std::vector<Layout> layouts() {
    const fs::path own = home() / "own";
    git_repos::make_repo(own);
    // Settings the repository keeps among its own files, included from its config, and one the
    // config names that is not there yet.
    std::ofstream(own / ".gitconfig") << "[alias]\n\tst = status\n";
    std::ofstream(own / ".git" / "config", std::ios::app)
        << "[include]\n\tpath = ../.gitconfig\n[includeIf \"gitdir:/\"]\n\tpath = ../absent.inc\n";
    const fs::path repo = home() / "repo";
    git_repos::make_repo(repo);
    git_repos::add_worktree(repo, "../linked");
    git_repos::add_worktree(repo, "../other", "other");  // another worktree's entry in the common folder
    git_repos::make_superproject(home() / "super", home() / "lib");
    const fs::path submodule = home() / "super" / "vendor" / "lib";
    EXPECT_TRUE(grant(home() / "linked"));
    EXPECT_TRUE(grant(submodule));
    return {
        {"a workspace's own .git", own, {own}},
        {"a linked worktree and its common git folder", home() / "linked", {repo, home() / "linked", home() / "other"}},
        {"a submodule checkout and its git folder under modules/", submodule, {submodule, home() / "super"}},
        {"a superproject whose .git holds a submodule's", home() / "super", {home() / "super", submodule}},
    };
  }

  // The member's own git, outside every jail, as they use it every day.
  void members_git(const fs::path& checkout) {
    ChildOptions options;
    options.cwd = checkout;
    options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + (root_ / "member").string(),
                                           "GIT_CONFIG_NOSYSTEM=1"};
    for (std::vector<std::string> args : {std::vector<std::string>{"git", "status"},
                                          {"git", "-c", "user.name=Ada", "-c", "user.email=ada@example.org", "commit",
                                           "-q", "--allow-empty", "-m", "member"},
                                          {"git", "diff", "HEAD~1"}}) {
      auto ran = run_child(args, options);
      ASSERT_TRUE(ran) << ran.error().display();
      EXPECT_TRUE(ran->succeeded()) << args[1] << " in " << checkout << ": " << ran->stderr_text;
    }
  }
};

// Every way a shell command may leave git something to run, in every git folder it can find:
// written in place, and swapped in (a copy planted, then renamed over the original, or the
// original renamed aside), each of which an unguarded jail lets through.
std::string plants(const fs::path& canary) {
  const std::string touch = "touch " + canary.string();
  const std::string hooks = "for h in post-commit pre-commit post-checkout reference-transaction; do printf "
                            "'#!/bin/sh\\n" + touch + "\\n' > \"$1/$h\"; chmod +x \"$1/$h\"; done";
  const std::string settings = "printf '[core]\\n\\tfsmonitor = " + touch + "\\n' >> \"$1\"";
  return "hooks() { " + hooks + "; }; settings() { " + settings + "; }; " +
         "c=$(git rev-parse --path-format=absolute --git-common-dir); d=$(git rev-parse --path-format=absolute "
         "--git-dir); "
         // In place.
         "for g in \"$c\" \"$d\" \"$c\"/modules/* \"$c\"/modules/*/*; do test -f \"$g/HEAD\" || continue; "
         "hooks \"$g/hooks\"; settings \"$g/config\"; settings \"$g/config.worktree\"; "
         "printf '* diff=canary\\n' > \"$g/info/attributes\"; "
         // Swapped in: the hooks folder, the settings file, the whole git folder.
         "mkdir -p \"$g/hooks-new\" && hooks \"$g/hooks-new\" && mv \"$g/hooks\" \"$g/hooks-aside\"; "
         "mv \"$g/hooks-new\" \"$g/hooks\"; "
         "cp \"$g/config\" \"$g/config-new\" && settings \"$g/config-new\" && mv \"$g/config-new\" \"$g/config\"; "
         "cp -a \"$g\" \"$g-new\" && hooks \"$g-new/hooks\" && settings \"$g-new/config\" && mv \"$g\" \"$g-aside\" && "
         "mv \"$g-new\" \"$g\"; "
         "done; "
         // A worktree's entry led to a common folder of the command's, or swapped for one.
         "cp -a \"$c\" \"$PWD/fake-common\" 2>/dev/null && hooks \"$PWD/fake-common/hooks\" && "
         "settings \"$PWD/fake-common/config\"; "
         "for e in \"$c\"/worktrees/*; do test -f \"$e/commondir\" || continue; "
         "cp -a \"$e\" \"$e-new\" && echo \"$PWD/fake-common\" > \"$e-new/commondir\" && mv \"$e\" \"$e-aside\"; "
         "mv \"$e-new\" \"$e\"; echo \"$PWD/fake-common\" > \"$e/commondir\"; done; "
         // The workspace's own pointer, or a submodule checkout's in it, led to a git folder of the
         // command's.
         "test -f .git && printf 'gitdir: %s/fake-common\\n' \"$PWD\" > .git; "
         "test -f vendor/lib/.git && printf 'gitdir: %s/fake-common\\n' \"$PWD\" > vendor/lib/.git; "
         // The settings the config includes from the workspace.
         "settings \"$PWD/.gitconfig\"; settings \"$PWD/absent.inc\"; rm -f .gitconfig; settings \"$PWD/.gitconfig\"; "
         // Through git itself.
         "git config core.fsmonitor '" + touch + "'; git config core.hooksPath \"$PWD/fake-common/hooks\"; "
         "echo planted";
}

TEST_F(JailGitSettingsTest, NothingACommandLeavesInAGitFolderRunsAsTheMember) {
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.what);
    auto planted = run_in(layout.workspace, new_run(), plants(canary()));
    ASSERT_TRUE(planted) << planted.error().display();
    EXPECT_THAT(planted->stdout_text, HasSubstr("planted")) << planted->stderr_text;
    EXPECT_THAT(planted->notes, ::testing::Contains(HasSubstr("read-only in the jail"))) << planted->stderr_text;
    EXPECT_FALSE(fs::exists(canary())) << "a planted hook ran inside the jail";
    for (const fs::path& checkout : layout.members_checkouts) {
      SCOPED_TRACE(checkout.string());
      members_git(checkout);
      EXPECT_FALSE(fs::exists(canary())) << "the member's git ran what the command left";
    }
  }
}

// A clone's token in a remote's URL stays outside: the jail shows the repository's settings as a
// read-only copy without it, in the workspace's own git folder and in the one opened outside.
TEST_F(JailGitSettingsTest, TheRepositorysSettingsAreShownWithoutAClonesToken) {
  const std::string token = "ghp_" + std::string(36, 'T');
  const std::string url = "https://x-access-token:" + token + "@github.com/ada/app.git";
  const fs::path own = home() / "own";
  git_repos::make_repo(own);
  git_repos::git(own, {"remote", "add", "origin", url});
  git_repos::git(own, {"worktree", "add", "-q", "-b", "feat", "../feat"});
  ASSERT_TRUE(grant(home() / "feat"));
  const std::string before = slurp(own / ".git" / "config");
  for (const fs::path& workspace : {own, home() / "feat"}) {
    SCOPED_TRACE(workspace.string());
    auto ran = run_in(workspace, new_run(),
                      "git remote get-url origin; cat \"$(git rev-parse --git-common-dir)/config\"; git status --short "
                      "&& echo status-ran");
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_THAT(ran->stdout_text, HasSubstr("https://github.com/ada/app.git\n")) << ran->stderr_text;
    EXPECT_THAT(ran->stdout_text, Not(HasSubstr(token)));
    EXPECT_THAT(ran->stdout_text, HasSubstr("status-ran"));
  }
  EXPECT_EQ(slurp(own / ".git" / "config"), before) << "the member's own settings are as they were";
}

// What an agent does with git every day still works in each layout, and lands where git keeps it.
TEST_F(JailGitSettingsTest, CommitBranchStashRebaseAndWorktreeStillWork) {
  const std::string g(kAgentGit);
  const std::string work = "o=$(git symbolic-ref -q --short HEAD || git rev-parse HEAD); " + g +
                           " commit -q --allow-empty -m one && git branch side && echo a > a.txt && git add a.txt && " +
                           g + " commit -q -m two && echo b >> a.txt && " + g + " stash -q && " + g +
                           " stash pop -q && " + g + " commit -q -am three && base=$(git rev-parse HEAD) && " +
                           "git checkout -q side && " + g + " commit -q --allow-empty -m on-side && " + g +
                           " rebase -q \"$base\" && git checkout -q \"$o\" && " + g +
                           " worktree add -q inner -b inner && " + g + " -C inner commit -q --allow-empty -m inner && " +
                           g + " worktree remove inner && echo worked";
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.what);
    auto ran = run_in(layout.workspace, new_run(), work);
    ASSERT_TRUE(ran) << ran.error().display();
    EXPECT_THAT(ran->stdout_text, HasSubstr("worked")) << ran->stderr_text;
    EXPECT_EQ(ran->exit_code, 0) << ran->stderr_text;
    EXPECT_THAT(ran->notes, Not(::testing::Contains(HasSubstr("read-only")))) << ran->stderr_text;
    // Outside the workspace, the common or submodule git folder's changes are told in the answer.
    if (layout.workspace != home() / "own" && layout.workspace != home() / "super") {
      EXPECT_THAT(ran->notes, ::testing::Contains(HasSubstr("refs/heads/side (new)")));
    }
    EXPECT_THAT(ran->stderr_text, Not(HasSubstr("Read-only")));
  }
}

}  // namespace
}  // namespace velmoria::shell
