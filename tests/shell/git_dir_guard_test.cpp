// What the guard keeps read-only in a git folder made by git itself, and what it leaves writable;
// which printed lines tell of a write it refused. The launcher's side is jail_git_guard_test.cpp.
#include "shell/sandbox/git_dir_guard.h"
#include "shell/sandbox/git_pointer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "git_repos.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

// Where each bubblewrap rule of the guard lands, by kind.
struct Rules {
  std::vector<fs::path> read_only;  // --ro-bind and read-only tmpfs targets
  std::vector<fs::path> held;       // --bind of a folder onto itself
};
Rules rules_of(const GitFolderGuard& guard) {
  Rules rules;
  const std::vector<std::string>& args = guard.args;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "--remount-ro") rules.read_only.emplace_back(args[i + 1]);
    if (i + 2 >= args.size()) continue;
    if (args[i] == "--ro-bind") rules.read_only.emplace_back(args[i + 2]);
    if (args[i] == "--bind" && args[i + 1] == args[i + 2]) rules.held.emplace_back(args[i + 2]);
  }
  return rules;
}

TEST(GitDirGuard, SettingsAreKeptAndTheRepositorysDataLeftWritable) {
  ::velmoria::testing::TempDir root("velmoria-git-guard");
  const fs::path super = root.path() / "super";
  git_repos::make_superproject(super, root.path() / "lib");
  git_repos::add_worktree(super, "../wt");
  fs::remove_all(super / ".git" / "info");  // a missing info/ is shown empty, read-only
  const fs::path git = fs::canonical(super / ".git");
  const fs::path module = git / "modules" / "vendor" / "lib";
  const Rules rules = rules_of(guard_git_folders({.git_folders = {git},
                                                  .pointers = {root.path() / "wt" / ".git"},
                                                  .writable = {super},
                                                  .empty_file = root.path() / "empty"}));

  for (const fs::path& kept : {git / "config", git / "hooks", git / "info", module / "config", module / "hooks",
                               module / "info", git / "worktrees" / "wt" / "commondir", root.path() / "wt" / ".git",
                               super / "vendor" / "lib" / ".git"}) {
    SCOPED_TRACE(kept.string());
    EXPECT_THAT(rules.read_only, Contains(kept));
  }
  for (const fs::path& held : {git, git / "modules", git / "modules" / "vendor", module, git / "worktrees",
                               git / "worktrees" / "wt"}) {
    SCOPED_TRACE(held.string());
    EXPECT_THAT(rules.held, Contains(held));
  }
  for (const fs::path& data : {git / "objects", git / "refs", git / "index", git / "HEAD", git / "logs",
                               git / "packed-refs", module / "objects", module / "index",
                               git / "worktrees" / "wt" / "HEAD", git / "worktrees" / "wt" / "index"}) {
    SCOPED_TRACE(data.string());
    EXPECT_THAT(rules.read_only, Not(Contains(data)));
  }
  EXPECT_THAT(rules.read_only, Not(Contains(git / "config.worktree"))) << "worktree settings are off";
}

TEST(GitDirGuard, WorktreeSettingsAreKeptWhereTheyAreRead) {
  ::velmoria::testing::TempDir root("velmoria-git-guard");
  git_repos::make_repo(root.path() / "repo");
  git_repos::git(root.path() / "repo", {"config", "extensions.worktreeConfig", "true"});
  git_repos::add_worktree(root.path() / "repo", "../wt");
  const fs::path git = fs::canonical(root.path() / "repo" / ".git");
  const Rules rules = rules_of(guard_git_folders({.git_folders = {git}, .empty_file = root.path() / "empty"}));
  EXPECT_THAT(rules.read_only, Contains(git / "config.worktree"));
  EXPECT_THAT(rules.read_only, Contains(git / "worktrees" / "wt" / "config.worktree"));
}

TEST(GitDirGuard, IncludedSettingsACommandCouldWriteAreKept) {
  ::velmoria::testing::TempDir root("velmoria-git-guard");
  const fs::path repo = root.path() / "repo";
  git_repos::make_repo(repo);
  std::ofstream(repo / ".gitconfig") << "[include]\n\tpath = nested.inc\n";
  std::ofstream(repo / "nested.inc") << "[alias]\n\tst = status\n";
  std::ofstream(repo / ".git" / "config", std::ios::app)
      << "[Include]\n\tPath = ../.gitconfig\n[includeIf \"onbranch:main\"]\n\tpath = \"../missing.inc\"\n"
         "[include]\n\tpath = ~/.gitconfig.local\n\tpath = /etc/elsewhere.inc\n";
  const Rules rules = rules_of(guard_git_folders(
      {.git_folders = {repo / ".git"}, .writable = {repo}, .empty_file = root.path() / "empty"}));
  EXPECT_THAT(rules.read_only, Contains(repo / ".gitconfig"));
  EXPECT_THAT(rules.read_only, Contains(repo / "nested.inc")) << "what an included file includes";
  EXPECT_THAT(rules.read_only, Contains(repo / "missing.inc")) << "missing: kept empty, so a command cannot make it";
  EXPECT_THAT(rules.read_only, Not(Contains(fs::path("/etc/elsewhere.inc")))) << "no command can write there";
}

TEST(GitDirGuard, IncludePathsAreReadAsGitReadsThem) {
  struct Case {
    const char* config;
    std::vector<std::string> paths;
  } cases[] = {
      {"[include]\n\tpath = a.inc\n", {"a.inc"}},
      {"[INCLUDE]\n  PATH=\"b c.inc\" ; a comment\n", {"b c.inc"}},
      {"[includeIf \"gitdir:~/work/\"]\n\tpath = work.inc\n[include] path = same-line.inc\n",
       {"work.inc", "same-line.inc"}},
      // What is not an include.
      {"[core]\n\tpath = not-an-include\n[includeX]\n\tpath = no\n", {}},
      {"[include \"sub\"]\n\tpaths = no\n\tpath\n", {}},
      {"[include]\n\tpath = \"unclosed\n", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_EQ(config_include_paths(c.config), c.paths);
  }
}

TEST(GitDirGuard, OnlyARefusedWriteToWhatIsKeptGetsTheSentence) {
  GitFolderGuard guard;
  guard.kept = {"/home/ada/repo/.git/config", "/home/ada/repo/.git/hooks"};
  struct Case {
    const char* output;
    bool told;
  } cases[] = {
      {"error: could not write config file .git/config: Device or resource busy", true},
      {"error: could not lock config file /home/ada/repo/.git/config: File exists", true},
      {"sh: 1: cannot create /home/ada/repo/.git/hooks/post-commit: Read-only file system", true},
      {"mv: cannot move '.git/hooks' to '.git/hooks-aside': Device or resource busy", true},
      {"ok\nrm: cannot remove 'vendor/lib/.git/config': Read-only file system\n", true},
      // What the member's ordinary commands print.
      {"touch: cannot touch '/usr/local/bin/tool': Read-only file system", false},
      {"[main 1a2b3c4] Update config loader\n 2 files changed", false},
      {"src/config.h: Read-only file system? No: this is a test name", false},
      {"warning: in the working copy of '.gitignore', LF will be replaced by CRLF", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(git_guard_note(c.output, guard).has_value(), c.told);
  }
  EXPECT_FALSE(git_guard_note(cases[0].output, GitFolderGuard{}).has_value()) << "nothing kept, nothing told";
}

}  // namespace
}  // namespace velmoria::shell
