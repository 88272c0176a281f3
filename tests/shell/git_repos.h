// Repositories made by git itself for the jail tests: a repository with one commit, a linked
// worktree of it, a superproject with a submodule. git runs with no settings of the machine's or
// the member's, and fails the test when it fails.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/child_process.h"

namespace velmoria::shell::git_repos {

inline bool git(const std::filesystem::path& in, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git",          "-c", "user.name=Ada",   "-c", "user.email=ada@example.org",
                                   "-c",           "protocol.file.allow=always", "-c", "init.defaultBranch=main",
                                   "-c", "advice.detachedHead=false"};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildOptions options;
  options.cwd = in;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + in.string(), "GIT_CONFIG_NOSYSTEM=1"};
  auto ran = run_child(argv, options);
  EXPECT_TRUE(ran && ran->succeeded()) << "git " << args.front() << " in " << in << ": "
                                       << (ran ? ran->stderr_text : ran.error().display());
  return ran && ran->succeeded();
}

// A repository at `at` with one commit of a README.
inline void make_repo(const std::filesystem::path& at) {
  std::filesystem::create_directories(at);
  git(at, {"init", "-q"});
  git(at, {"commit", "-q", "--allow-empty", "-m", "first"});
}

// A linked worktree of `repo` at `at` (a path relative to the repository, as a member types it),
// on a branch of its own.
inline void add_worktree(const std::filesystem::path& repo, const std::string& at, const std::string& branch = "feat") {
  git(repo, {"worktree", "add", "-q", "-b", branch, at});
}

// A superproject at `super` with the repository `library` as its submodule vendor/lib.
inline void make_superproject(const std::filesystem::path& super, const std::filesystem::path& library) {
  make_repo(library);
  make_repo(super);
  git(super, {"submodule", "add", "-q", library.string(), "vendor/lib"});
  git(super, {"commit", "-q", "-m", "vendor"});
}

}  // namespace velmoria::shell::git_repos
