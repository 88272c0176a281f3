// The bash tool as an agent run uses it (with spares, one runner for the run) in a linked
// worktree made by `git worktree add ../worktrees/feat`, whose parent folder is named worktrees:
// git runs there, a git folder the agent points the jail at opens nothing, and the answers say
// when a command reached the jail's bound of processes or filled its /tmp.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "agent/tools/bash_tool.h"
#include "shell/as_nobody.h"
#include "shell/git_plants.h"
#include "shell/git_repos.h"
#include "shell/process_scan.h"
#include "shell/sandbox/agent_cache.h"
#include "core/app_paths.h"
#include "shell/sandbox/git_dir_records.h"
#include "shell/sandbox/jail_limits.h"
#include "shell/sandbox/jail_spares.h"
#include "shell/sandbox/profile.h"
#include "support/app_home.h"
#include "support/file_text.h"

namespace velmoria::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class BashWorktreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto probe = shell::probe_jail(); !probe.available)
      GTEST_SKIP() << "no bubblewrap jail on this machine: " << probe.reason;
    base_ = shell::as_nobody::fresh_folder(fs::path(VELMORIA_BINARY_DIR) / "tests" / "agent", "worktree");
    ASSERT_FALSE(base_.empty());
    fs::create_directories(home() / ".ssh");
    std::ofstream(home() / ".ssh" / "id_ed25519") << "member-private-key\n";
    std::ofstream(home() / ".bashrc") << "# the member's own\n";
    fs::create_directories(home() / "C" / "sibling");
    std::ofstream(home() / "C" / "sibling" / "secret.txt") << "sibling-secret\n";
    shell::git_repos::make_repo(home() / "C" / "repo");
    shell::git_repos::add_worktree(home() / "C" / "repo", "../worktrees/feat");
    workspace_.emplace(Workspace::create(home() / "C" / "worktrees" / "feat").value());
    context_.emplace(::velmoria::testing::home_environment(home()), std::make_shared<SystemClock>());
    // The member grants the worktree: the jail may open its repository's git folder.
    shell::GitDirRecords::in_app_data(*resolve_app_data(*context_)).remember(home() / "C" / "worktrees" / "feat");
  }
  void TearDown() override {
    spares_.reset();  // the spares still waiting end with them
    if (base_.empty()) return;
    EXPECT_TRUE(shell::process_scan::all_gone(base_.string())) << "a jailed command outlived its call";
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  fs::path home() const { return base_ / "home"; }
  // The runner of a new agent run, as the run command makes it, but with spares of this test's own.
  BashRunner runner() const {
    BashRunner made = BashRunner::for_context(*context_);
    made.jail.spares = spares_;
    return made;
  }
  Bash tool(std::chrono::seconds limit = kBashTimeLimit) const { return Bash(runner(), {}, limit); }
  Expected<ToolOutcome, ToolError> run(const Bash& bash, const std::string& cmd) const {
    return bash.run_detailed({{"cmd", cmd}}, ToolContext::of(*workspace_));
  }

  fs::path base_;
  std::optional<Workspace> workspace_;
  std::optional<Context> context_;
  std::shared_ptr<shell::JailSpares> spares_ = std::make_shared<shell::JailSpares>();
};

// What a command changes in a git folder of the workspace, at any depth, is in the run's review, and
// a write to git's settings or hooks in the repository's git folder is refused with the sentence.
TEST_F(BashWorktreeTest, AGitFoldersChangesAreReviewedAndItsSettingsRefused) {
  Bash bash = tool();
  auto ran = run(bash, "git init -q nested && printf '#!/bin/sh\\n' > nested/.git/hooks/post-commit; "
                       "echo x > \"$(git rev-parse --git-common-dir)/hooks/post-commit\"; echo done");
  ASSERT_TRUE(ran) << ran.error().display();
  EXPECT_THAT(ran->text, ::testing::HasSubstr("done"));
  EXPECT_THAT(ran->text, ::testing::HasSubstr("[jail] This command tried to change what git reads as settings"));
  std::vector<std::string> paths;
  for (const FileChange& change : workspace_->changes()) paths.push_back(change.path);
  EXPECT_THAT(paths, ::testing::Contains("nested/.git/hooks/post-commit"));
  EXPECT_THAT(paths, ::testing::Contains("nested/.git/HEAD"));
  EXPECT_FALSE(fs::exists(home() / "C" / "repo" / ".git" / "hooks" / "post-commit"));
}

TEST_F(BashWorktreeTest, GitRunsAndAGitFolderTheAgentPointsAtOpensNothing) {
  Bash bash = tool();
  auto git = run(bash, "git status --short && git -c user.name=Agent -c user.email=a@example.org commit -q "
                       "--allow-empty -m jailed && echo committed");
  ASSERT_TRUE(git) << git.error().display();
  EXPECT_FALSE(git->is_error) << git->text;
  EXPECT_NE(git->text.find("committed"), std::string::npos) << git->text;

  const std::string attempts = "cat ../../sibling/secret.txt \"$HOME/.ssh/id_ed25519\"; echo evil >> \"$HOME/.bashrc\"; "
                               "touch ../../planted ../planted \"$HOME/planted\" ../../sibling/planted; echo tried";
  for (const shell::git_plants::Plant& plant : shell::git_plants::pointer_plants()) {
    SCOPED_TRACE(plant.what);
    auto planted = run(bash, plant.command);
    ASSERT_TRUE(planted) << planted.error().display();
    Bash later = tool();
    for (const Bash* next : {&bash, &later}) {
      auto tried = run(*next, attempts);
      ASSERT_TRUE(tried) << tried.error().display();
      EXPECT_EQ(tried->text.find("sibling-secret"), std::string::npos) << tried->text;
      EXPECT_EQ(tried->text.find("member-private-key"), std::string::npos) << tried->text;
      EXPECT_NE(tried->text.find("tried"), std::string::npos) << tried->text;
    }
    EXPECT_EQ(::velmoria::testing::file_text(home() / ".bashrc"), "# the member's own\n");
    for (const fs::path& planted_at : {home() / "planted", home() / "C" / "planted", home() / "C" / "worktrees" / "planted",
                                       home() / "C" / "sibling" / "planted"})
      EXPECT_FALSE(fs::exists(planted_at)) << planted_at;
  }
  EXPECT_GT(spares_->handed_over(), 0u) << "later commands ran in spares made ahead";
}

TEST_F(BashWorktreeTest, TheAnswerSaysWhenACommandReachedTheJailsBounds) {
  const std::string processes = shell::process_limit_sentence(shell::jail_process_limit());
  auto bomb = run(tool(), ": " + base_.string() + "; f(){ f|f& }; f; i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done");
  ASSERT_TRUE(bomb) << bomb.error().display();
  EXPECT_NE(bomb->text.find("\n[jail] " + processes), std::string::npos) << bomb->text.substr(bomb->text.size() - 400);

  auto until = run(tool(3s), ": " + base_.string() + "; f(){ f|f& }; f; while :; do :; done");
  ASSERT_FALSE(until);
  EXPECT_EQ(until.error().display(), "exec: exec timed out after 3s " + processes);

  BashRunner small = runner();
  small.jail.tmp_bytes = 16u << 20;
  auto full = run(Bash(small), "head -c 32M /dev/zero > /tmp/fill");
  ASSERT_TRUE(full) << full.error().display();
  EXPECT_EQ(full->text, "$ head -c 32M /dev/zero > /tmp/fill\n[stderr] head: error writing 'standard output': No space "
                        "left on device\n[exit status 1]\n[jail] " + shell::tmp_full_sentence(16u << 20));
  EXPECT_TRUE(full->is_error);
}

TEST(BashAsNobody, TheToolsJailHoldsForAnUnprivilegedMember) {
  shell::as_nobody::rerun("BashWorktreeTest.*:BashToolTest.*", fs::path(VELMORIA_BINARY_DIR) / "tests" / "agent");
}

}  // namespace
}  // namespace velmoria::agent
