// bash through the real agent jail (bubblewrap): the answer, the recorded changes, stop and limits.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include <fmt/format.h>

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

// Past the record's bounds the command's answer says so, nothing is recorded, and the call
// returns at once: the command ran, the tool only declined to hold its changes.
TEST_F(BashToolTest, ACommandPastTheRecordBoundsIsAnsweredWithTheSentence) {
  const std::string many = fmt::format("seq -f 'made-%05g.txt' {} | xargs touch && echo made", kRecordedChanges + 1);
  auto start = std::chrono::steady_clock::now();
  auto result = tool().run_detailed({{"cmd", many}}, ToolContext::of(*workspace_));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_FALSE(result->is_error);
  EXPECT_EQ(result->text, "$ " + many + "\nmade\n[changes] " + record_cut_sentence(RecordCut::TooManyChanges, {}));
  EXPECT_TRUE(workspace_->changes().empty());

  // A workspace over the snapshot's bound: the command still runs, and says why nothing is recorded.
  const RecordBounds small{.snapshot_entries = 50};
  Bash bounded(BashRunner{shell::AgentJail::from(*context_, ""), *context_}, {}, kBashTimeLimit, small);
  auto over = bounded.run_detailed({{"cmd", "echo one > one.txt; exit 2"}}, ToolContext::of(*workspace_));
  ASSERT_TRUE(over) << over.error().display();
  EXPECT_TRUE(over->is_error);
  EXPECT_EQ(over->text, "$ echo one > one.txt; exit 2\n[exit status 2]\n[changes] " +
                            record_cut_sentence(RecordCut::WorkspaceTooLarge, small));
  EXPECT_EQ(::velmoria::testing::file_text(root() / "one.txt"), "one\n");
  EXPECT_TRUE(workspace_->changes().empty());

  // The bounds let an ordinary command through: one file made in that workspace once it is smaller.
  for (const auto& entry : fs::directory_iterator(root())) fs::remove_all(entry.path());
  auto within = bounded.run_detailed({{"cmd", "echo two > two.txt"}}, ToolContext::of(*workspace_));
  ASSERT_TRUE(within) << within.error().display();
  EXPECT_EQ(within->text, "$ echo two > two.txt");
  ASSERT_EQ(workspace_->changes().size(), 1u);
  EXPECT_EQ(workspace_->changes()[0], (FileChange{"two.txt", std::nullopt, "two\n", false, false}));
}

// The run's whole review is bounded across its commands, each with its sentence; each command
// compares with what the last one left, and a file tool's change between them is not counted as
// the next command's.
TEST_F(BashToolTest, TheRunsWholeRecordIsBoundedAcrossCommands) {
  const RecordBounds bounds{.run_changes = 3, .run_text_bytes = 8};
  Bash bash(BashRunner{shell::AgentJail::from(*context_, ""), *context_}, {}, kBashTimeLimit, bounds);
  auto call = [&](const std::string& command) {
    auto result = bash.run_detailed({{"cmd", command}}, ToolContext::of(*workspace_));
    EXPECT_TRUE(result) << result.error().display();
    return result ? result->text : std::string();
  };
  EXPECT_EQ(call("echo abc > a.txt"), "$ echo abc > a.txt");
  EXPECT_EQ(call("echo defg > b.txt"),
            "$ echo defg > b.txt\n[changes] " + record_text_left_out_sentence(bounds));
  EXPECT_EQ(call("touch c d"), "$ touch c d\n[changes] " + record_cut_sentence(RecordCut::RunFull, bounds));
  EXPECT_EQ(call("rm a.txt"), "$ rm a.txt");
  // A file tool writes and records a file between two commands, filling what is left of the text
  // the run keeps: the next command neither records it again nor says its text is left out.
  std::ofstream(root() / "e.txt") << "12345678";
  workspace_->record_change("e.txt", std::nullopt, "12345678");
  EXPECT_EQ(call("true"), "$ true");
  EXPECT_EQ(workspace_->changes(),
            (std::vector<FileChange>{{"a.txt", std::nullopt, "", false, true},
                                     {"b.txt", std::nullopt, "", false, false},
                                     {"e.txt", std::nullopt, "12345678", false, false}}));
}

// Stop pressed once the command has ended, while its changes are being recorded: the record ends
// within a look or two of the flag, and the answer says the changes were not recorded.
TEST_F(BashToolTest, StopDuringTheRecordEndsItPromptly) {
  // The jail polls the flag every 200 ms and is done with it once the command has ended: the
  // flag answers true only from its tenth look after the command's last file appeared, which only
  // the record makes that quickly.
  std::atomic<int> looks_after_done{0};
  std::atomic<int> looks_once_true{0};
  Bash bash = tool([&] {
    if (!fs::exists(root() / "done")) return false;
    if (++looks_after_done < 10) return false;
    ++looks_once_true;
    return true;
  });
  const std::string many = "seq -f 'made-%05g.txt' 8000 | xargs touch && touch done";
  auto result = bash.run_detailed({{"cmd", many}}, ToolContext::of(*workspace_));
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_EQ(result->text, "$ " + many + "\n[changes] " + record_cut_sentence(RecordCut::Stopped, {}));
  EXPECT_EQ(looks_once_true.load(), 1);
  EXPECT_TRUE(workspace_->changes().empty());
}

}  // namespace
}  // namespace velmoria::agent
