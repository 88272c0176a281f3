#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "commands/saved_copies/saved_copy.h"
#include "support/full_disk.h"
#include "support/temp_dir.h"

namespace velmoria::commands {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// ---- Which name -----------------------------------------------------------------------------

TEST(SavedCopyName, RefusesWhatNoFolderHoldsAsOneFile) {
  for (std::string_view name : {std::string_view(""), std::string_view("."), std::string_view(".."),
                                std::string_view("../notes.csv"), std::string_view("a/b.csv"),
                                std::string_view("/etc/passwd"), std::string_view("log\n.csv"),
                                std::string_view("log\0.csv", 8), std::string_view("\xff\xfe.csv")}) {
    auto checked = checked_copy_name(name);
    ASSERT_FALSE(checked) << name;
    EXPECT_EQ(checked.error().failure, SavedCopyFailure::BadName) << name;
  }
  EXPECT_FALSE(checked_copy_name(std::string(256, 'a')));
}

TEST(SavedCopyName, LetsThroughTheNamesMembersAndExportsUse) {
  for (std::string_view name :
       {"velmoria-activity-log-2027-01-01.csv", "notes (2).csv", "Informe de actividad – enero.json", "año nuevo.txt",
        ".hidden", "archive.tar.gz", "no extension", "日本語.csv", "a..b", "...", "C:\\temp.csv"}) {
    auto checked = checked_copy_name(name);
    ASSERT_TRUE(checked) << name << ": " << checked.error().display();
    EXPECT_EQ(*checked, name);
  }
  EXPECT_TRUE(checked_copy_name(std::string(255, 'a')));
}

// ---- The write ------------------------------------------------------------------------------

TEST(SavedCopy, WritesTheBytesAndNeverOverAFileThatIsThere) {
  testing::TempDir home("velmoria-home");
  const fs::path downloads = home / "Downloads";
  const std::string csv = "id,timestamp_utc\n1,2027-01-01T00:00:00Z\n";
  // The folder is made when it is missing.
  auto first = save_copy_in(downloads, "log.csv", csv);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(*first, "log.csv");
  EXPECT_EQ(text_of(downloads / "log.csv"), csv);

  auto second = save_copy_in(downloads, "log.csv", "second");
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(*second, "log (2).csv");
  EXPECT_EQ(text_of(downloads / "log.csv"), csv);
  EXPECT_EQ(text_of(downloads / "log (2).csv"), "second");

  // A folder, or a dangling link, holding the next name is skipped as well.
  fs::create_directory(downloads / "log (3).csv");
  fs::create_symlink(home / "nowhere", downloads / "log (4).csv");
  auto fifth = save_copy_in(downloads, "log.csv", std::string("\0bytes\xff", 7));
  ASSERT_TRUE(fifth) << fifth.error().display();
  EXPECT_EQ(*fifth, "log (5).csv");
  EXPECT_EQ(text_of(downloads / "log (5).csv"), std::string("\0bytes\xff", 7));
  EXPECT_FALSE(fs::exists(home / "nowhere"));
  // No temporary is left beside the copies.
  EXPECT_EQ(names_in(downloads),
            (std::set<std::string>{"log.csv", "log (2).csv", "log (3).csv", "log (4).csv", "log (5).csv"}));
}

TEST(SavedCopy, ALongestNameTakenLeavesNoNumberedCopyAndNoTemporary) {
  testing::TempDir home("velmoria-home");
  const fs::path downloads = home / "Downloads";
  const std::string longest(NAME_MAX, 'a');
  ASSERT_TRUE(save_copy_in(downloads, longest, "first"));
  // Its numbered form is longer than any folder holds: said as a copy not written, not as a name refused.
  auto second = save_copy_in(downloads, longest, "second");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().failure, SavedCopyFailure::Other);
  EXPECT_EQ(second.error().display(), "saved copy failed: the copy could not be written");
  EXPECT_EQ(names_in(downloads), std::set<std::string>{longest});
  EXPECT_EQ(text_of(downloads / longest), "first");
}

TEST(SavedCopy, SaysTheFolderIsMissingWhenItCannotBeMadeOrIsAFile) {
  testing::TempDir home("velmoria-home");
  auto no_parent = save_copy_in(home / "gone/Downloads", "log.csv", "x");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().failure, SavedCopyFailure::FolderMissing);
  EXPECT_EQ(no_parent.error().display(), "saved copy failed: the Downloads folder is missing");
  EXPECT_NE(no_parent.error().log_text().find("No such file or directory"), std::string::npos);
  write_text(home / "Downloads", "a file where the folder should be");
  auto a_file = save_copy_in(home / "Downloads", "log.csv", "x");
  ASSERT_FALSE(a_file);
  EXPECT_EQ(a_file.error().failure, SavedCopyFailure::FolderMissing);
  EXPECT_EQ(text_of(home / "Downloads"), "a file where the folder should be");
  auto nowhere = save_copy_in(fs::path(), "log.csv", "x");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().failure, SavedCopyFailure::FolderMissing);
}

TEST(SavedCopy, RefusesABadNameBeforeTouchingTheDisk) {
  testing::TempDir home("velmoria-home");
  auto refused = save_copy_in(home / "Downloads", "../escape.csv", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().failure, SavedCopyFailure::BadName);
  EXPECT_FALSE(fs::exists(home / "Downloads"));
  EXPECT_FALSE(fs::exists(home / "escape.csv"));
}

// ---- On a disk that takes nothing -----------------------------------------------------------

bool private_tmpfs(const fs::path& where) { return testing::private_small_tmpfs(where, "1m"); }

bool private_tmpfs_here() { return testing::private_small_tmpfs_possible("1m"); }

// In a child of its own (its mounts go with it): the folder on a full or read-only disk, one save;
// what is wrong goes to standard error and the child exits 1.
void save_on(const fs::path& mount, const std::string& disk) {
  if (!private_tmpfs(mount)) std::_Exit(2);
  const fs::path downloads = mount / "Downloads";
  fs::create_directory(downloads);
  write_text(downloads / "log.csv", "kept");
  if (disk == "full") testing::fill_disk(mount / ".filler");
  else if (::mount(nullptr, mount.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) std::_Exit(2);
  const SavedCopyFailure expected = disk == "full" ? SavedCopyFailure::DiskFull : SavedCopyFailure::NotWritable;
  const std::string sentence = disk == "full" ? "saved copy failed: the disk is full"
                                              : "saved copy failed: the Downloads folder cannot be written to";
  int faults = 0;
  auto saved = save_copy_in(downloads, "log.csv", std::string(64 * 1024, 'x'));
  if (saved) {
    std::fprintf(stderr, "answered %s as if it were saved\n", saved->c_str());
    ++faults;
  } else if (saved.error().failure != expected || saved.error().display() != sentence) {
    // The page's text alone: the system's own words ("No space left on device") go to the log.
    std::fprintf(stderr, "the page reads: %s\n", saved.error().display().c_str());
    ++faults;
  }
  const auto left = names_in(downloads);
  if (left != std::set<std::string>{"log.csv"} || text_of(downloads / "log.csv") != "kept") {
    std::fprintf(stderr, "the folder changed: %zu names\n", left.size());
    ++faults;
  }
  std::_Exit(faults == 0 ? 0 : 1);
}

TEST(SavedCopyDeathTest, AFullOrReadOnlyDiskSaysWhyAndLeavesTheFolderAsItWas) {
  if (!private_tmpfs_here()) GTEST_SKIP() << "no private tmpfs can be mounted here";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const std::string disk : {"full", "read-only"}) {
    SCOPED_TRACE(disk);
    testing::TempDir mount("velmoria-saved-copy-disk");
    EXPECT_EXIT(save_on(mount.path(), disk), ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace velmoria::commands
