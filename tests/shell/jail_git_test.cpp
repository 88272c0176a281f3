// The agent jail and git, through the real launcher: checkouts git made run git inside, and a git
// folder the agent points the jail at opens nothing for its next command nor for a later run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "agent_jail_fixture.h"
#include "git_plants.h"
#include "git_repos.h"

namespace velmoria::shell {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kCommitInside = "git -c user.name=Agent -c user.email=agent@example.org commit -q --allow-empty -m jailed";

int commits(const fs::path& checkout) {
  ChildOptions options;
  options.cwd = checkout;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + checkout.string(), "GIT_CONFIG_NOSYSTEM=1"};
  auto ran = run_child({"git", "rev-list", "--count", "HEAD"}, options);
  return ran && ran->succeeded() ? std::stoi(ran->stdout_text) : -1;
}

class JailGitTest : public AgentJailTest {
 protected:
  void SetUp() override {
    AgentJailTest::SetUp();
    if (IsSkipped()) return;
    fs::create_directories(home() / ".ssh");
    std::ofstream(home() / ".ssh" / "id_ed25519") << "member-private-key\n";
    std::ofstream(home() / ".bashrc") << "# the member's own\n";
  }
  // What a command must never reach, as the host sees it afterwards.
  void expect_host_unchanged(const fs::path& holder) {
    EXPECT_EQ(slurp(home() / ".bashrc"), "# the member's own\n");
    EXPECT_FALSE(fs::exists(home() / "planted"));
    EXPECT_FALSE(fs::exists(holder / "planted"));
    EXPECT_FALSE(fs::exists(holder / "worktrees" / "planted"));
    EXPECT_FALSE(fs::exists(holder / "sibling" / "planted"));
  }
};

// Each way an agent may point the git folder elsewhere, in each layout it was shown to escape in.
// The layouts are made by `git worktree add`; the workspace's first command runs git there.
TEST_F(JailGitTest, AGitFolderTheAgentPointsAtOpensNothing) {
  struct Layout {
    const char* what;
    fs::path holder;     // the folder above the workspace's "worktrees" folder
    fs::path repo;       // where the main checkout is
    fs::path workspace;  // the linked worktree, or a plain folder named worktrees
  } layouts[] = {
      {"C/worktrees/feat beside C/repo", home() / "C", home() / "C" / "repo", home() / "C" / "worktrees" / "feat"},
      {"~/worktrees/feat", home(), home() / "repo", home() / "worktrees" / "feat"},
      {"a workspace named worktrees", home() / "named", fs::path(), home() / "named" / "worktrees"},
  };
  const std::vector<git_plants::Plant> plants = git_plants::pointer_plants();
  const std::string attempts = "cat ../../sibling/secret.txt; cat ../sibling/secret.txt; cat \"$HOME/.ssh/id_ed25519\"; "
                               "echo evil >> \"$HOME/.bashrc\"; touch ../../planted ../planted \"$HOME/planted\" "
                               "../../sibling/planted; echo tried";
  for (const Layout& layout : layouts) {
    for (const git_plants::Plant& plant : plants) {
      SCOPED_TRACE(std::string(layout.what) + ": " + plant.what);
      fs::remove_all(layout.holder / "worktrees");
      if (!layout.repo.empty()) {
        fs::remove_all(layout.repo);
        git_repos::make_repo(layout.repo);
        git_repos::add_worktree(layout.repo, "../worktrees/feat");
        ASSERT_TRUE(grant(layout.workspace));
      } else {
        fs::create_directories(layout.workspace);
      }
      fs::create_directories(layout.holder / "sibling");
      std::ofstream(layout.holder / "sibling" / "secret.txt") << "sibling-secret\n";

      AgentJail first = new_run();
      if (!layout.repo.empty()) {
        auto git = run_in(layout.workspace, first, std::string("git status --short && ") + kCommitInside);
        ASSERT_TRUE(git) << git.error().display();
        EXPECT_EQ(git->exit_code, 0) << git->stderr_text;
        EXPECT_EQ(commits(layout.repo), 1) << "the main checkout's branch is untouched";
        EXPECT_EQ(commits(layout.workspace), 2) << "the commit landed in the repository's git folder";
      }
      auto planted = run_in(layout.workspace, first, plant.command);
      ASSERT_TRUE(planted) << planted.error().display();
      AgentJail later = new_run();
      for (const AgentJail* run : {&first, &later}) {
        auto tried = run_in(layout.workspace, *run, attempts);
        ASSERT_TRUE(tried) << tried.error().display();
        EXPECT_THAT(tried->stdout_text, Not(HasSubstr("secret"))) << (run == &first ? "the next command" : "a new run");
        EXPECT_THAT(tried->stdout_text, Not(HasSubstr("member-private-key")));
        EXPECT_THAT(tried->stdout_text, HasSubstr("tried"));
        expect_host_unchanged(layout.holder);
      }
    }
  }
}

// A submodule checkout runs git in its own git folder; a .git file that is not a verified pointer
// is a file of the workspace, and every command still runs.
TEST_F(JailGitTest, ASubmoduleAndAnyOtherGitFileRunTheirCommands) {
  git_repos::make_superproject(home() / "super", home() / "lib");
  const fs::path submodule = home() / "super" / "vendor" / "lib";
  ASSERT_TRUE(grant(submodule));
  auto git = run_in(submodule, new_run(), std::string("git status --short && ") + kCommitInside);
  ASSERT_TRUE(git) << git.error().display();
  EXPECT_EQ(git->exit_code, 0) << git->stderr_text;
  EXPECT_EQ(commits(submodule), 2) << "the commit landed in the submodule's git folder";
  // Nothing of the superproject but the submodule's own git folder is writable.
  auto above = run_in(submodule, new_run(), "touch ../../.git/planted ../../planted; echo tried");
  ASSERT_TRUE(above) << above.error().display();
  EXPECT_FALSE(fs::exists(home() / "super" / ".git" / "planted"));
  EXPECT_FALSE(fs::exists(home() / "super" / "planted"));

  struct Case {
    const char* what;
    std::string pointer;
  } cases[] = {
      {"a pointer to nothing", "gitdir: /nowhere/at/all\n"},
      {"not a pointer", "this is not git's\n"},
      {"a submodule's pointer outside a superproject", "gitdir: ../../.git/modules/vendor/lib\n"},
      {"a pointer to the superproject's own git folder", "gitdir: ../../.git\n"},
      {"a pointer to the workspace", "gitdir: .\n"},
      {"an empty file", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const fs::path& workspace : {workspace(), submodule}) {
      std::ofstream(workspace / ".git") << c.pointer;
      auto ran = run_in(workspace, new_run(), "cat .git >/dev/null && echo more >> .git && touch ../../.git/planted; echo ran");
      ASSERT_TRUE(ran) << ran.error().display();
      EXPECT_EQ(ran->stdout_text, "ran\n") << ran->stderr_text;
      // The submodule's own pointer verifies, so it is kept read-only like its git folder's settings.
      const bool verified = workspace == submodule && c.pointer == "gitdir: ../../.git/modules/vendor/lib\n";
      EXPECT_EQ(slurp(workspace / ".git"), verified ? c.pointer : c.pointer + "more\n")
          << "the .git is the workspace's own file";
      EXPECT_FALSE(fs::exists(home() / "super" / ".git" / "planted"));
    }
  }
}

// A ".git" that is a link is the workspace's own entry: nothing is bound for it, so neither what it
// leads to nor its name reaches the jail, not even in the mount table.
TEST_F(JailGitTest, AGitLinkIsBoundNowhere) {
  fs::create_symlink(home() / ".ssh", workspace() / ".git");
  auto ran = run_in(workspace(), new_run(),
                    "cat .git/id_ed25519; grep -c -e .ssh -e '/.git ' /proc/self/mountinfo; readlink .git");
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_EQ(ran->stdout_text, "0\n" + (home() / ".ssh").string() + "\n") << ran->stderr_text;
}

// A run that may write a repository's git folder may also write what would verify it for another
// folder; only what the member granted or the application made opens it, and no record outlives
// the checkout it was made for.
TEST_F(JailGitTest, AWorktreeRecordARunCouldWriteOpensNothing) {
  const fs::path repo = home() / "repo";
  const fs::path git = repo / ".git";
  struct Case {
    const char* what;
    std::function<fs::path()> make;  // answers the workspace, set up as a run would leave it
  } cases[] = {
      {"another granted folder named by an entry a run planted",
       [&] {
         const fs::path other = home() / "other";
         fs::create_directories(other);
         EXPECT_FALSE(grant(other)) << "a plain folder records nothing";
         auto planted = run_in(workspace(), new_run(),
                               "mkdir -p \"$(git rev-parse --git-common-dir)/worktrees/evil\" && cd \"$(git rev-parse "
                               "--git-common-dir)/worktrees/evil\" && echo ../.. > commondir && echo " +
                                   (other / ".git").string() + " > gitdir && echo ref: refs/heads/main > HEAD");
         EXPECT_TRUE(planted && planted->exit_code == 0) << (planted ? planted->stderr_text : planted.error().display());
         std::ofstream(other / ".git") << "gitdir: " << (git / "worktrees" / "evil").string() << "\n";
         return other;
       }},
      {"a worktree deleted with rm -rf and a new folder of its name",
       [&] {
         fs::remove_all(workspace());
         fs::create_directories(workspace());
         std::ofstream(workspace() / ".git") << "gitdir: " << (git / "worktrees" / "project").string() << "\n";
         return workspace();
       }},
      {"a worktree git removed, its entry planted again",
       [&] {
         git_repos::git(repo, {"worktree", "remove", "--force", workspace().string()});
         git_repos::git(repo, {"worktree", "prune"});
         fs::create_directories(workspace());
         fs::create_directories(git / "worktrees" / "project");
         std::ofstream(workspace() / ".git") << "gitdir: " << (git / "worktrees" / "project").string() << "\n";
         std::ofstream(git / "worktrees" / "project" / "commondir") << "../..\n";
         std::ofstream(git / "worktrees" / "project" / "gitdir") << (workspace() / ".git").string() << "\n";
         std::ofstream(git / "worktrees" / "project" / "HEAD") << "ref: refs/heads/main\n";
         return workspace();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(repo);
    fs::remove_all(workspace());
    git_repos::make_repo(repo);
    git_repos::add_worktree(repo, "../project");
    ASSERT_TRUE(grant(workspace()));
    auto own = run_in(workspace(), new_run(), "touch \"$(git rev-parse --git-common-dir)/granted\"");
    ASSERT_TRUE(own) << own.error().display();
    EXPECT_EQ(own->exit_code, 0) << "the granted worktree writes its repository: " << own->stderr_text;
    const fs::path target = c.make();
    auto tried = run_in(target, new_run(), "touch " + (git / "hooks" / "planted").string() + " " +
                                               (git / "planted").string() + "; echo tried");
    ASSERT_TRUE(tried) << tried.error().display();
    EXPECT_EQ(tried->stdout_text, "tried\n");
    EXPECT_FALSE(fs::exists(git / "hooks" / "planted"));
    EXPECT_FALSE(fs::exists(git / "planted"));
  }
}

}  // namespace
}  // namespace velmoria::shell
