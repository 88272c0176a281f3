// bash through the real agent jail (bubblewrap): the answer, the recorded changes, stop and limits.
#include <gtest/gtest.h>

#include <fstream>

#include "agent/tools/bash_tool.h"
#include "shell/as_nobody.h"
#include "shell/process_scan.h"
#include "shell/sandbox/profile.h"
#include "support/app_home.h"
#include "support/file_text.h"

namespace velmoria::agent {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Outside /tmp, which the jail replaces with a private scratch folder.
class BashToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto probe = shell::probe_jail(); !probe.available)
      GTEST_SKIP() << "no bubblewrap jail on this machine: " << probe.reason;
    base_ = shell::as_nobody::fresh_folder(fs::path(VELMORIA_BINARY_DIR) / "tests" / "agent", "bash");
    ASSERT_FALSE(base_.empty());
    fs::create_directories(base_ / "home" / "project");
    workspace_.emplace(Workspace::create(base_ / "home" / "project").value());
    env_ = ::velmoria::testing::home_environment(base_ / "home");
    context_.emplace(env_, std::make_shared<SystemClock>());
  }
  void TearDown() override {
    if (!base_.empty()) {
      EXPECT_TRUE(shell::process_scan::all_gone(base_.string())) << "a jailed command outlived its call";
      std::error_code ignored;
      fs::remove_all(base_, ignored);
    }
  }

  Bash tool(Bash::CancelFlag cancel = {}, std::chrono::seconds limit = kBashTimeLimit) const {
    return Bash(BashRunner{shell::AgentJail::from(*context_, ""), *context_}, std::move(cancel), limit);
  }
  fs::path root() const { return workspace_->root(); }
  void put(const std::string& relative, const std::string& content) const {
    fs::create_directories((root() / relative).parent_path());
    std::ofstream(root() / relative, std::ios::binary) << content;
  }

  fs::path base_;
  std::optional<Workspace> workspace_;
  std::shared_ptr<MapEnvironment> env_;
  std::optional<Context> context_;
};

TEST_F(BashToolTest, AnswerCases) {
  struct Case {
    std::string cmd;
    std::string want;
    bool is_error;
  } cases[] = {
      {"echo hello", "$ echo hello\nhello", false},
      {"printf 'out  \\n\\n'; printf 'err\\n' >&2", "$ printf 'out  \\n\\n'; printf 'err\\n' >&2\nout\n[stderr] err", false},
      {"exit 3", "$ exit 3\n[exit status 3]", true},
      {"echo '   '", "$ echo '   '", false},
      {"", "$", false},
  };
  Bash bash = tool();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cmd);
    auto result = bash.run_detailed({{"cmd", c.cmd}}, ToolContext::of(*workspace_));
    ASSERT_TRUE(result) << result.error().display();
    EXPECT_EQ(result->text, c.want);
    EXPECT_EQ(result->is_error, c.is_error);
    EXPECT_EQ(bash.run({{"cmd", c.cmd}}, ToolContext::of(*workspace_)).value(), c.want);
  }
  auto missing = bash.run_detailed({{"cmd", nullptr}}, ToolContext::of(*workspace_));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "bad input: field `cmd`: expected a string, got null");
  EXPECT_TRUE(workspace_->changes().empty());
}

TEST_F(BashToolTest, CreatedChangedAndRemovedFilesAreRecorded) {
  put("edit.txt", "old\n");
  put("gone.txt", "bye\n");
  put("node_modules/dep.js", "skip\n");
  put("big.bin", "x");
  Bash bash = tool();
  auto result = bash.run_detailed(
      {{"cmd", "echo new > made.txt && echo changed >> edit.txt && rm gone.txt && echo dep >> node_modules/dep.js && "
               "head -c 300000 /dev/zero | tr '\\0' a > big.bin && printf '\\377' > raw.bin"}},
      ToolContext::of(*workspace_));
  ASSERT_TRUE(result) << result.error().display();
  ASSERT_FALSE(result->is_error) << result->text;
  std::map<std::string, FileChange> by_path;
  for (FileChange& change : workspace_->changes()) by_path[change.path] = change;
  ASSERT_EQ(by_path.size(), 5u);
  EXPECT_EQ(by_path["made.txt"], (FileChange{"made.txt", std::nullopt, "new\n", false, false}));
  EXPECT_EQ(by_path["edit.txt"], (FileChange{"edit.txt", std::nullopt, "old\nchanged\n", true, false}));
  EXPECT_EQ(by_path["gone.txt"], (FileChange{"gone.txt", std::nullopt, "", true, true}));
  // Over the per-file cap and not text: recorded with an empty text.
  EXPECT_EQ(by_path["big.bin"], (FileChange{"big.bin", std::nullopt, "", true, false}));
  EXPECT_EQ(by_path["raw.bin"], (FileChange{"raw.bin", std::nullopt, "", false, false}));
}

TEST_F(BashToolTest, ReadingBackStopsAtTheCommandBudget) {
  // 40 new files of 250,000 bytes: 10 MB in all, over the 8 MiB the call reads back.
  Bash bash = tool();
  auto result = bash.run_detailed(
      {{"cmd", "for i in $(seq 1 40); do head -c 250000 /dev/zero | tr '\\0' b > f$i.txt; done"}},
      ToolContext::of(*workspace_));
  ASSERT_TRUE(result) << result.error().display();
  std::vector<FileChange> changes = workspace_->changes();
  ASSERT_EQ(changes.size(), 40u);
  std::size_t with_text = 0, total = 0;
  for (const FileChange& change : changes) {
    if (!change.after.empty()) ++with_text;
    total += change.after.size();
  }
  EXPECT_EQ(with_text, kBashAfterTotalCap / 250000);
  EXPECT_LE(total, kBashAfterTotalCap);
}

TEST_F(BashToolTest, TheCancelFlagStopsARunningCommandAndItsChangesAreStillRecorded) {
  // The flag turns true once the command has visibly started; the tool polls it while it runs.
  Bash bash = tool([this] { return fs::exists(root() / "started"); });
  auto start = std::chrono::steady_clock::now();
  auto result = bash.run_detailed({{"cmd", "touch started; sleep 60"}}, ToolContext::of(*workspace_));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().display(), "exec: the run was stopped before this command finished");
  ASSERT_EQ(workspace_->changes().size(), 1u);
  EXPECT_EQ(workspace_->changes()[0].path, "started");
}

TEST_F(BashToolTest, TheTimeLimitEndsACommand) {
  Bash bash = tool({}, 1s);
  auto result = bash.run_detailed({{"cmd", "sleep 30"}}, ToolContext::of(*workspace_));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ToolErrorKind::Exec);
  EXPECT_TRUE(result.error().display().starts_with("exec: exec timed out after")) << result.error().display();
}

TEST(WorkspaceSnapshotTest, DiffTellsCreatedModifiedAndDeleted) {
  WorkspaceSnapshot before{{"same", {1, 0, 3, "same"}}, {"touched", {1, 0, 3, "touched"}}, {"grown", {1, 0, 3, "grown"}},
                           {"gone", {1, 0, 3, "gone"}}};
  WorkspaceSnapshot after{{"same", {1, 0, 3, "same"}}, {"touched", {1, 5, 3, "touched"}}, {"grown", {1, 0, 4, "grown"}},
                          {"new", {2, 0, 1, "new"}}};
  std::vector<TreeChange> changes = diff_tree(before, after);
  ASSERT_EQ(changes.size(), 4u);
  std::map<std::string, TreeChange::Kind> kinds;
  for (const TreeChange& change : changes) kinds[change.path] = change.kind;
  EXPECT_EQ(kinds["touched"], TreeChange::Kind::Modified);
  EXPECT_EQ(kinds["grown"], TreeChange::Kind::Modified);
  EXPECT_EQ(kinds["new"], TreeChange::Kind::Created);
  EXPECT_EQ(kinds["gone"], TreeChange::Kind::Deleted);
  EXPECT_EQ(changes.back().path, "gone");  // deletions come last
}

}  // namespace
}  // namespace velmoria::agent
