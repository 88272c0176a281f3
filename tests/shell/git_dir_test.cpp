// Which git folder the agent jail opens for a workspace, read from files alone: checkouts git made
// itself get theirs, and nothing an agent could have written opens any other.
#include "shell/sandbox/git_dir.h"
#include "shell/sandbox/git_dir_records.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>

#include "git_repos.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// What git needs to call a folder a git folder.
void dress_as_git_folder(const fs::path& folder) {
  write(folder / "HEAD", "ref: refs/heads/main\n");
  fs::create_directories(folder / "objects");
  fs::create_directories(folder / "refs");
}

// A worktree entry `entry` naming the workspace `workspace`, whose commondir is `commondir`.
void forge_entry(const fs::path& entry, const fs::path& workspace, const std::string& commondir) {
  write(entry / "gitdir", (workspace / ".git").string() + "\n");
  write(entry / "commondir", commondir + "\n");
}

// A workspace whose .git names `inside` (a folder of the workspace) holding a back link to it.
fs::path pointing_inside(const fs::path& workspace, const std::string& inside) {
  write(workspace / ".git", "gitdir: " + inside + "\n");
  write(workspace / inside / "gitdir", (workspace / ".git").string() + "\n");
  return workspace;
}

class GitDirTest : public ::testing::Test {
 protected:
  fs::path home() const { return root_ / "home"; }
  fs::path cache() const { return home() / "cache" / "agent"; }
  GitDirLimits limits() const { return {cache(), home()}; }
  fs::path decided(const fs::path& workspace) const { return jail_git_dir(workspace, limits()); }

  void SetUp() override { fs::create_directories(cache()); }

  ::velmoria::testing::TempDir root_{"velmoria-git-dir"};
};

TEST_F(GitDirTest, CheckoutsGitMadeOpenTheirGitFolder) {
  git_repos::make_repo(home() / "C" / "repo");
  git_repos::add_worktree(home() / "C" / "repo", "../worktrees/feat");
  git_repos::make_repo(home() / "repo");
  git_repos::add_worktree(home() / "repo", "../worktrees/feat", "feat-2");
  git_repos::make_superproject(home() / "super", home() / "lib");
  git_repos::make_repo(root_ / "outside" / "repo");
  git_repos::add_worktree(root_ / "outside" / "repo", (home() / "checkout").string(), "outside");
  git_repos::make_repo(home() / "plain");
  struct Case {
    const char* what;
    fs::path workspace;
    fs::path opened;
  } cases[] = {
      {"linked worktree beside its repository, in a folder named worktrees", home() / "C" / "worktrees" / "feat",
       home() / "C" / "repo" / ".git"},
      {"linked worktree at ~/worktrees/feat", home() / "worktrees" / "feat", home() / "repo" / ".git"},
      {"submodule checkout", home() / "super" / "vendor" / "lib", home() / "super" / ".git" / "modules" / "vendor" / "lib"},
      {"linked worktree of a repository outside HOME", home() / "checkout", root_ / "outside" / "repo" / ".git"},
      {"a repository's own .git folder", home() / "plain", home() / "plain" / ".git"},
      {"no repository", home(), home() / ".git"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path opened = c.opened == c.workspace / ".git" ? c.opened : fs::canonical(c.opened);
    EXPECT_EQ(decided(c.workspace), opened);
  }
}

TEST_F(GitDirTest, NothingAnAgentCouldHaveWrittenOpensAFolder) {
  // A real linked worktree and a real submodule, which some cases tamper with.
  const fs::path repo = home() / "C" / "repo";
  git_repos::make_repo(repo);
  git_repos::add_worktree(repo, "../worktrees/feat");
  const fs::path linked = home() / "C" / "worktrees" / "feat";
  git_repos::make_superproject(home() / "super", home() / "lib");
  const fs::path submodule = home() / "super" / "vendor" / "lib";
  const fs::path module_git = home() / "super" / ".git" / "modules" / "vendor" / "lib";

  struct Case {
    const char* what;
    std::function<fs::path()> make;  // makes the workspace, answers it
  } cases[] = {
      {"a .git pointing at the workspace itself, with its back link (C/worktrees/x)",
       [&] { return pointing_inside(home() / "C" / "worktrees" / "x", "."); }},
      {"the same at ~/worktrees/x", [&] { return pointing_inside(home() / "worktrees" / "x", "."); }},
      {"a workspace named worktrees", [&] { return pointing_inside(home() / "p" / "worktrees", "x"); }},
      {"a whole repository forged inside the workspace",
       [&] {
         const fs::path w = home() / "forged-inside";
         dress_as_git_folder(w / "fake");
         forge_entry(w / "fake" / "worktrees" / "feat", w, "../..");
         write(w / ".git", "gitdir: fake/worktrees/feat\n");
         return w;
       }},
      {"a whole repository forged in the workspace's cache",
       [&] {
         const fs::path w = home() / "forged-cache";
         dress_as_git_folder(cache() / "fake");
         forge_entry(cache() / "fake" / "worktrees" / "feat", w, "../..");
         write(w / ".git", "gitdir: " + (cache() / "fake" / "worktrees" / "feat").string() + "\n");
         return w;
       }},
      {"a commondir leading to HOME dressed as a git folder",
       [&] {
         const fs::path w = home() / "to-home";
         dress_as_git_folder(home());
         forge_entry(home() / "worktrees" / "to-home", w, "../..");
         write(w / ".git", "gitdir: " + (home() / "worktrees" / "to-home").string() + "\n");
         return w;
       }},
      {"a commondir leading to a git folder that holds the workspace",
       [&] {
         const fs::path holder = home() / "holder";
         const fs::path w = holder / "worktrees" / "w";
         dress_as_git_folder(holder);
         forge_entry(holder / "worktrees" / "w", w, "../..");
         write(w / ".git", "gitdir: " + (holder / "worktrees" / "w").string() + "\n");
         return w;
       }},
      {"a target that is not the repository's own entry for it",
       [&] {
         forge_entry(root_ / "beside" / "feat", linked, fs::canonical(repo / ".git").string());
         write(linked / ".git", "gitdir: " + (root_ / "beside" / "feat").string() + "\n");
         return linked;
       }},
      {"the repository's entry naming another checkout",
       [&] {
         const fs::path w = home() / "other-checkout";
         write(w / ".git", "gitdir: " + (repo / ".git" / "worktrees" / "feat").string() + "\n");
         return w;
       }},
      {"a commondir that leads nowhere",
       [&] {
         write(repo / ".git" / "worktrees" / "feat" / "commondir", "../../../nowhere\n");
         write(linked / ".git", "gitdir: " + (repo / ".git" / "worktrees" / "feat").string() + "\n");
         return linked;
       }},
      {"a .git that is a link to the real pointer",
       [&] {
         const fs::path w = home() / "linked-pointer";
         fs::create_directories(w);
         write(home() / "pointer", "gitdir: " + module_git.string() + "\n");
         fs::create_symlink(home() / "pointer", w / ".git");
         return w;
       }},
      {"a submodule whose config names another checkout",
       [&] {
         const fs::path w = home() / "not-the-checkout";
         write(w / ".git", "gitdir: " + module_git.string() + "\n");
         return w;
       }},
      {"a git folder naming the workspace but kept in no repository's modules",
       [&] {
         const fs::path w = home() / "loose-module";
         dress_as_git_folder(root_ / "loose");
         write(root_ / "loose" / "config", "[core]\n\tworktree = " + w.string() + "\n");
         write(w / ".git", "gitdir: " + (root_ / "loose").string() + "\n");
         return w;
       }},
      {"a forged pointer to nothing", [&] {
         write(submodule / ".git", "gitdir: ../../.git/modules/vendor/nothing\n");
         return submodule;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path workspace = c.make();
    EXPECT_EQ(decided(workspace), workspace / ".git");
  }
}

TEST_F(GitDirTest, AFolderOfAnotherUserIsNeverOpened) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user here";
  git_repos::make_repo(home() / "repo");
  git_repos::add_worktree(home() / "repo", "../feat");
  const fs::path git_folder = fs::canonical(home() / "repo" / ".git");
  ASSERT_EQ(decided(home() / "feat"), git_folder);
  ASSERT_EQ(::chown(git_folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(decided(home() / "feat"), home() / "feat" / ".git");
}

TEST_F(GitDirTest, ARunKeepsTheDecisionItsFirstCommandGot) {
  // Two repositories whose worktree entries both name the workspace (the second one's is stale):
  // each verifies from its files, so only the pin tells the second from a pointer a command wrote.
  git_repos::make_repo(home() / "repo");
  git_repos::add_worktree(home() / "repo", "../feat");
  const fs::path workspace = home() / "feat";
  std::ifstream in(workspace / ".git");
  const std::string pointer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  git_repos::make_repo(home() / "other");
  const fs::path stale = home() / "other" / ".git" / "worktrees" / "feat";
  forge_entry(stale, workspace, "../..");
  const fs::path opened = fs::canonical(home() / "repo" / ".git");
  const fs::path other = fs::canonical(home() / "other" / ".git");

  const GitDirRecords records(root_ / "records");
  ASSERT_TRUE(records.remember(workspace));
  GitDirPins run;
  ASSERT_EQ(run.decide(workspace, limits(), &records), opened);
  write(workspace / ".git", "gitdir: " + stale.string() + "\n");
  ASSERT_EQ(jail_git_dir(workspace, limits()), other) << "the stale entry verifies by its files alone";
  EXPECT_EQ(run.decide(workspace, limits(), &records), workspace / ".git") << "a pointer a command wrote opens nothing";
  EXPECT_EQ(GitDirPins().decide(workspace, limits(), &records), workspace / ".git")
      << "nor does it for a new run: the record names the granted entry";
  write(workspace / ".git", pointer);
  EXPECT_EQ(run.decide(workspace, limits(), &records), opened) << "the run's own folder again";
  EXPECT_EQ(GitDirPins().decide(workspace, limits(), &records), opened) << "a new run decides afresh";
  EXPECT_EQ(GitDirPins().decide(workspace, limits(), nullptr), workspace / ".git") << "without records, nothing";
  const GitDirRecords none(root_ / "no-records");
  EXPECT_EQ(GitDirPins().decide(workspace, limits(), &none), workspace / ".git") << "without its record, nothing";

  // A run whose first command found nothing to open opens nothing later either.
  GitDirPins plain;
  write(workspace / ".git", "not yet a pointer\n");
  ASSERT_EQ(plain.decide(workspace, limits(), &records), workspace / ".git");
  write(workspace / ".git", pointer);
  EXPECT_EQ(plain.decide(workspace, limits(), &records), workspace / ".git");
  EXPECT_EQ(plain.decide(home() / "repo", limits(), &records), home() / "repo" / ".git") << "each workspace has its own";
}

}  // namespace
}  // namespace velmoria::shell

namespace velmoria::shell {
namespace {

// Why a git folder the files verify stays closed, as the command's answer tells it.
TEST_F(GitDirTest, AClosedGitFolderSaysWhy) {
  git_repos::make_repo(home() / "repo");
  git_repos::add_worktree(home() / "repo", "../feat");
  const fs::path workspace = home() / "feat";
  const fs::path opened = fs::canonical(home() / "repo" / ".git");
  const GitDirRecords none(root_ / "no-records");
  const GitDirRecords inside(workspace / "records");
  const GitDirRecords kept(root_ / "records");
  ASSERT_TRUE(inside.remember(workspace));
  ASSERT_TRUE(kept.remember(workspace));
  struct Case {
    const char* what;
    GitDirTrust trust;
    std::optional<GitDirClosed> closed;
  } cases[] = {
      {"no record", {&none, {}}, GitDirClosed::unvouched},
      {"no records at all", {nullptr, {}}, GitDirClosed::unvouched},
      {"the records inside the workspace", {&inside, {}}, GitDirClosed::records_exposed},
      {"the records inside a folder granted with writes", {&kept, {root_.path()}}, std::nullopt},
      {"the records inside a granted folder that does not hold the git folder",
       {&kept, {root_.path() / "records"}}, GitDirClosed::records_exposed},
      {"a record that names it", {&kept, {}}, std::nullopt},
      {"no record, but a grant with writes holds it", {&none, {fs::canonical(home() / "repo")}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const GitDirDecision decision = GitDirPins().decide(workspace, limits(), c.trust);
    EXPECT_EQ(decision.closed, c.closed);
    EXPECT_EQ(decision.folder, c.closed ? workspace / ".git" : opened);
    if (c.closed) {
      EXPECT_EQ(decision.verified, opened);
      EXPECT_NE(git_dir_closed_sentence(decision).find(fs::canonical(home() / "repo").string()), std::string::npos)
          << "the way forward names the repository's folder: " << git_dir_closed_sentence(decision);
    }
  }
  // Opened by a run's first command, then led elsewhere: closed for the rest of the run.
  GitDirPins run;
  ASSERT_EQ(run.decide(workspace, limits(), GitDirTrust{&kept, {}}).folder, opened);
  git_repos::make_repo(home() / "other");
  write(home() / "other" / ".git" / "worktrees" / "feat" / "gitdir", (workspace / ".git").string() + "\n");
  write(home() / "other" / ".git" / "worktrees" / "feat" / "commondir", "../..\n");
  write(workspace / ".git", "gitdir: " + (home() / "other" / ".git" / "worktrees" / "feat").string() + "\n");
  const GitDirDecision later = run.decide(workspace, limits(), GitDirTrust{&kept, {fs::canonical(home())}});
  EXPECT_EQ(later.closed, GitDirClosed::changed);
  EXPECT_NE(git_dir_closed_sentence(later).find("start a new run"), std::string::npos);
}

}  // namespace
}  // namespace velmoria::shell
