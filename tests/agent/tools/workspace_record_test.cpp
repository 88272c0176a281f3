// The record of a command's changes without the jail: the snapshot's and the record's bounds (what
// they stop and what they let through), Stop and the deadline reaching the walk and the diff, and
// the change list kept by path.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <map>
#include <set>

#include <fmt/format.h>

#include "agent/tools/workspace_record.h"
#include "core/unique_fd.h"
#include "tool_fixture.h"

namespace velmoria::agent {
namespace {

using namespace std::chrono_literals;
using testing_support::ToolTestBase;

class WorkspaceRecordTest : public ToolTestBase {
 protected:
  void put_files(int count, const std::string& folder = "f") const {
    for (int i = 0; i < count; ++i) put(fmt::format("{}/file-{:04d}.txt", folder, i), "x");
  }
};

TEST(WorkspaceSnapshotTest, DiffTellsCreatedModifiedAndDeleted) {
  WorkspaceSnapshot before{{"same", {1, 0, 3, ""}}, {"touched", {1, 0, 3, ""}}, {"grown", {1, 0, 3, ""}},
                           {"gone", {1, 0, 3, ""}}, {"odd\xFF", {1, 0, 3, "odd\xEF\xBF\xBD"}}};
  WorkspaceSnapshot after{{"same", {1, 0, 3, ""}}, {"touched", {1, 5, 3, ""}}, {"grown", {1, 0, 4, ""}},
                          {"new", {2, 0, 1, ""}}};
  std::vector<TreeChange> changes = diff_tree(before, after).value();
  ASSERT_EQ(changes.size(), 5u);
  std::map<std::string, TreeChange> by_path;
  for (const TreeChange& change : changes) by_path.emplace(change.path, change);
  EXPECT_EQ(by_path.at("touched").kind, TreeChange::Kind::Modified);
  EXPECT_EQ(by_path.at("grown").kind, TreeChange::Kind::Modified);
  EXPECT_EQ(by_path.at("new").kind, TreeChange::Kind::Created);
  EXPECT_EQ(by_path.at("gone").kind, TreeChange::Kind::Deleted);
  // The raw name reopens the file; where it is the shown one the snapshot keeps it once.
  EXPECT_EQ(by_path.at("new").raw(), "new");
  EXPECT_EQ(by_path.at("odd\xEF\xBF\xBD").raw(), "odd\xFF");
  EXPECT_EQ(changes.back().kind, TreeChange::Kind::Deleted);  // deletions come last
}

TEST_F(WorkspaceRecordTest, SnapshotBoundsStopLargeTreesAndLetSmallOnesThrough) {
  put_files(30);
  put("node_modules/dep/a.js", "skipped, never counted");
  for (int i = 0; i < 5; ++i) std::filesystem::create_directories(root() / fmt::format("empty/e{}", i));
  // Entries: the root, "f", "empty", its 5 folders and the 30 files = 38.
  struct Case {
    const char* name;
    RecordBounds bounds;
    bool cut;
  } cases[] = {
      {"the defaults", {}, false},
      {"exactly the entries", {.snapshot_entries = 38}, false},
      {"one entry short", {.snapshot_entries = 37}, true},
      // "f/file-0000.txt": 15 bytes a file, its raw name kept once.
      {"names within", {.snapshot_name_bytes = 30 * 15}, false},
      {"names over", {.snapshot_name_bytes = 30 * 15 - 1}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto snapshot = snapshot_tree(ws().root_fd(), root(), RecordWatch{.bounds = c.bounds});
    if (c.cut) {
      ASSERT_FALSE(snapshot);
      EXPECT_EQ(snapshot.error(), RecordCut::WorkspaceTooLarge);
    } else {
      ASSERT_TRUE(snapshot);
      EXPECT_EQ(snapshot->size(), 30u);
      EXPECT_TRUE(snapshot->contains("f/file-0029.txt"));
    }
  }
  // Folders alone count: a tree of empty folders is bounded too.
  for (int i = 0; i < 40; ++i) std::filesystem::create_directories(root() / fmt::format("deep/d{}", i));
  auto folders = snapshot_tree(ws().root_fd(), root(), RecordWatch{.bounds = {.snapshot_entries = 60}});
  ASSERT_FALSE(folders);
  EXPECT_EQ(folders.error(), RecordCut::WorkspaceTooLarge);
}

TEST(WorkspaceSnapshotTest, RecordBoundsStopManyChangesAndLetTheBoundItselfThrough) {
  WorkspaceSnapshot before, after;
  for (int i = 0; i < 10; ++i) before.emplace(fmt::format("old-{}", i), SnapshotEntry{1, 0, 1, ""});
  for (int i = 0; i < 10; ++i) after.emplace(fmt::format("new-{}", i), SnapshotEntry{1, 0, 1, ""});
  // 20 changes of 5-byte names, each raw name the shown one: 100 bytes.
  struct Case {
    const char* name;
    RecordBounds bounds;
    bool cut;
  } cases[] = {
      {"exactly the changes", {.changes = 20}, false},
      {"one change short", {.changes = 19}, true},
      {"exactly the bytes", {.path_bytes = 100}, false},
      {"a byte short", {.path_bytes = 99}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto changes = diff_tree(before, after, RecordWatch{.bounds = c.bounds});
    if (c.cut) {
      ASSERT_FALSE(changes);
      EXPECT_EQ(changes.error(), RecordCut::TooManyChanges);
    } else {
      ASSERT_TRUE(changes);
      EXPECT_EQ(changes->size(), 20u);
    }
  }
}

TEST_F(WorkspaceRecordTest, StopAndTheDeadlineEndTheWalkTheDiffAndTheRecordPromptly) {
  put_files(3000);
  // The flag turns true on its third look; the walk must not look many more times after that.
  std::atomic<int> looks{0};
  RecordWatch stopping{.stopped = [&] { return ++looks >= 3; }};
  auto walked = snapshot_tree(ws().root_fd(), root(), stopping);
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error(), RecordCut::Stopped);
  EXPECT_EQ(looks.load(), 3);

  WorkspaceSnapshot full = snapshot_tree(ws().root_fd(), root()).value();
  looks = 0;
  auto diffed = diff_tree({}, full, stopping);
  ASSERT_FALSE(diffed);
  EXPECT_EQ(diffed.error(), RecordCut::Stopped);
  EXPECT_EQ(looks.load(), 3);

  RecordWatch late{.deadline = std::chrono::steady_clock::now() - 1ms};
  auto timed = snapshot_tree(ws().root_fd(), root(), late);
  ASSERT_FALSE(timed);
  EXPECT_EQ(timed.error(), RecordCut::TimedOut);

  // Cut while reading the files back: nothing of the command is recorded.
  std::vector<TreeChange> changes = diff_tree({}, full).value();
  looks = 0;
  auto recorded = record_tree_changes(context(), changes, stopping);
  ASSERT_FALSE(recorded);
  EXPECT_EQ(recorded.error(), RecordCut::Stopped);
  EXPECT_TRUE(ws().changes().empty());
  EXPECT_EQ(record_tree_changes(context(), changes).value().files, 3000u);
  EXPECT_EQ(ws().changes().size(), 3000u);
}

TEST_F(WorkspaceRecordTest, TheChangeListKeepsOneEntryAPathAcrossCommandsAndAfterItIsTaken) {
  ws().record_change("a.txt", "first", "second");
  ws().record_bash_changes({{"a.txt", true, "third", ""}, {"b.txt", false, "made", ""}, {"c.txt", true, std::nullopt, ""}});
  ws().record_bash_changes({{"b.txt", false, std::nullopt, ""}, {"c.txt", true, "back", ""}});
  std::vector<FileChange> changes = ws().changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0], (FileChange{"a.txt", "first", "third", false, false}));
  EXPECT_EQ(changes[1], (FileChange{"b.txt", std::nullopt, "", false, true}));
  EXPECT_EQ(changes[2], (FileChange{"c.txt", std::nullopt, "back", true, false}));
  // Once taken, a path is new again.
  EXPECT_EQ(ws().take_changes().size(), 3u);
  ws().record_bash_change("c.txt", false, "again");
  ws().record_change("a.txt", std::nullopt, "anew");
  changes = ws().changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], (FileChange{"c.txt", std::nullopt, "again", false, false}));
  EXPECT_EQ(changes[1], (FileChange{"a.txt", std::nullopt, "anew", false, false}));
}

// A change deeper than a whole path may name is walked to and read back by open folders.
TEST_F(WorkspaceRecordTest, AChangeDeeperThanAWholePathIsRecorded) {
  const std::string part(200, 'd');
  std::filesystem::path deep;
  for (int i = 0; i < 25; ++i) deep /= part + std::to_string(i);  // about 5 KiB of folders
  UniqueFd folder(::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& name : deep) {
    ASSERT_EQ(::mkdirat(folder.get(), name.c_str(), 0755), 0);
    folder.reset(::openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder);
  }
  const WorkspaceSnapshot before = snapshot_tree(ws().root_fd(), root()).value();
  UniqueFd made(::openat(folder.get(), "deep.txt", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  ASSERT_TRUE(made);
  ASSERT_EQ(::write(made.get(), "deep text", 9), 9);
  const WorkspaceSnapshot after = snapshot_tree(ws().root_fd(), root()).value();
  const std::string path = (deep / "deep.txt").string();
  ASSERT_GT(path.size(), static_cast<std::size_t>(PATH_MAX));
  ASSERT_TRUE(after.contains(path));
  std::vector<TreeChange> changes = diff_tree(before, after).value();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(record_tree_changes(context(), changes).value().files, 1u);
  ASSERT_EQ(ws().changes().size(), 1u);
  EXPECT_EQ(ws().changes()[0], (FileChange{path, std::nullopt, "deep text", false, false}));
}

// Names that show alike (invalid UTF-8 shown as U+FFFD, "\\" shown as "/") are each their own entry.
TEST_F(WorkspaceRecordTest, NamesThatShowAlikeAreTwoEntries) {
  const WorkspaceSnapshot before = snapshot_tree(ws().root_fd(), root()).value();
  put("odd\xFF", "first");
  put("odd\xFE", "second");
  put("a/b", "slash");
  put("a\\b", "backslash");
  const WorkspaceSnapshot after = snapshot_tree(ws().root_fd(), root()).value();
  EXPECT_EQ(after.size(), 4u);
  std::vector<TreeChange> changes = diff_tree(before, after).value();
  ASSERT_EQ(changes.size(), 4u);
  EXPECT_EQ(record_tree_changes(context(), changes).value().files, 4u);
  using Shown = std::multiset<std::pair<std::string, std::string>>;
  auto shown = [&] {
    Shown out;
    for (const FileChange& change : ws().changes()) out.emplace(change.path, change.after);
    return out;
  };
  EXPECT_EQ(shown(), (Shown{{"odd\xEF\xBF\xBD", "first"}, {"odd\xEF\xBF\xBD", "second"}, {"a/b", "slash"},
                            {"a/b", "backslash"}}));
  // A later command's change of one of them changes that entry only.
  put("odd\xFE", "changed");
  const WorkspaceSnapshot later = snapshot_tree(ws().root_fd(), root()).value();
  EXPECT_EQ(record_tree_changes(context(), diff_tree(after, later).value()).value().files, 1u);
  EXPECT_EQ(shown(), (Shown{{"odd\xEF\xBF\xBD", "first"}, {"odd\xEF\xBF\xBD", "changed"}, {"a/b", "slash"},
                            {"a/b", "backslash"}}));
}

// The run's whole review is bounded too: its files (past it a command's changes are not recorded)
// and their text (past it files are listed without it); within both, commands add up.
TEST_F(WorkspaceRecordTest, TheRunsWholeRecordIsBoundedAcrossCommands) {
  RecordWatch watch{.bounds = {.run_changes = 5, .run_text_bytes = 12}};
  auto command = [&](std::vector<std::string> names) {
    const WorkspaceSnapshot before = snapshot_tree(ws().root_fd(), root()).value();
    for (const std::string& name : names) put(name, "four");
    const WorkspaceSnapshot after = snapshot_tree(ws().root_fd(), root()).value();
    return record_tree_changes(context(), diff_tree(before, after).value(), watch);
  };
  auto first = command({"a", "b"});
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->text_left_out);
  // Two more files: 16 bytes of text would pass the run's 12; the last is listed without its text.
  auto second = command({"c", "d"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->files, 2u);
  EXPECT_TRUE(second->text_left_out);
  EXPECT_EQ(ws().recorded_text_bytes(), 12u);
  EXPECT_EQ(ws().changes().size(), 4u);
  EXPECT_EQ(ws().changes().back().after, "");
  // One more entry fits, two do not: nothing of that command is recorded.
  auto third = command({"e", "f"});
  ASSERT_FALSE(third);
  EXPECT_EQ(third.error(), RecordCut::RunFull);
  EXPECT_EQ(ws().changes().size(), 4u);
  // A change to a file already listed adds no entry.
  auto fourth = command({"a"});
  ASSERT_TRUE(fourth);
  EXPECT_EQ(ws().changes().size(), 4u);
  // Once the run's list is taken, a new run starts from nothing.
  ws().take_changes();
  EXPECT_TRUE(command({"g", "h"}).has_value());
  EXPECT_EQ(ws().recorded_text_bytes(), 8u);
}

TEST(WorkspaceSnapshotTest, EveryCutHasASentenceWithItsBounds) {
  RecordBounds bounds;
  EXPECT_EQ(record_cut_sentence(RecordCut::TooManyChanges, bounds),
            "This command changed too many files to record (at most 10000 files and 4 MiB of their names from one "
            "command), so its changes are not in the run's review; the files are as the command left them.");
  EXPECT_EQ(record_cut_sentence(RecordCut::WorkspaceTooLarge, bounds),
            "This workspace holds too many files to compare before and after a command (at most 100000 files and "
            "folders and 16 MiB of their names, outside the folders the tools skip), so this command's changes are not "
            "in the run's review; the files are as the command left them.");
  EXPECT_EQ(record_cut_sentence(RecordCut::RunFull, bounds),
            "This run's review already holds as many changed files as one run records (at most 50000), so this "
            "command's changes are not in it; the files are as the command left them.");
  EXPECT_EQ(record_text_left_out_sentence(bounds),
            "This run's review already holds as much text of changed files as one run keeps (64 MiB), so this "
            "command's files are listed there without their text; the files are as the command left them.");
  EXPECT_EQ(record_cut_sentence(RecordCut::Stopped, bounds),
            "The run was stopped while this command's changes were being recorded, so they are not in the run's "
            "review; the files are as the command left them.");
  EXPECT_EQ(record_cut_sentence(RecordCut::TimedOut, bounds),
            "The command's time ran out while its changes were being recorded, so they are not in the run's review; "
            "the files are as the command left them.");
}

}  // namespace
}  // namespace velmoria::agent
