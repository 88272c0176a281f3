// Pinning a run's folder by the identity of an open handle, and the handle a run keeps of it.
#include <gtest/gtest.h>

#include <fstream>

#include "agent/runs/pinned_root.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

namespace fs = std::filesystem;

TEST(PinnedRootPin, ARenamedFolderKeepsItsIdentityAndAReplacedOneDoesNot) {
  testing::TempDir dir;
  fs::create_directory(dir / "w");
  auto first = PinnedRoot::pin(dir / "w");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->path, dir / "w");
  auto again = PinnedRoot::pin(dir / "w");
  ASSERT_TRUE(again);
  EXPECT_TRUE(first->same_folder(*again));

  fs::rename(dir / "w", dir / "moved");
  auto moved = PinnedRoot::pin(dir / "moved");
  ASSERT_TRUE(moved);
  // Renaming moves the name, not the folder, so the pins match although `first->path` still says
  // `w` and this one says `moved`.
  EXPECT_TRUE(first->same_folder(*moved));

  // The original folder still exists as `moved`, so the file system cannot give its inode number
  // to the new `w`. Had it been deleted instead, a reused number could make the two look alike.
  fs::create_directory(dir / "w");
  auto replaced = PinnedRoot::pin(dir / "w");
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(first->same_folder(*replaced));
}

TEST(PinnedRootPin, OnlyAnExistingFolderPins) {
  testing::TempDir dir;
  std::ofstream(dir / "file") << "x";
  auto file = PinnedRoot::pin(dir / "file");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().code, ENOTDIR);
  auto missing = PinnedRoot::pin(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(RunRootHandle, RefusesAFolderSwappedInBeforeItOpensAndNoticesOneSwappedAfter) {
  testing::TempDir dir;
  fs::create_directory(dir / "w");
  auto pin = PinnedRoot::pin(dir / "w");
  ASSERT_TRUE(pin);
  auto root = RunRoot::open(*pin);
  ASSERT_TRUE(root);
  EXPECT_EQ(root->path_still_leads_here(), true);

  fs::rename(dir / "w", dir / "old");
  fs::create_directory(dir / "other");
  fs::create_directory_symlink(dir / "other", dir / "w");
  EXPECT_EQ(root->path_still_leads_here(), false);
  // `w` does resolve to a folder here, through the link to `other`, so opening it would work; the
  // refusal comes from comparing it with the pinned identity.
  auto swapped = RunRoot::open(*pin);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error().code, ESTALE);

  // The kept handle, and the workspace over it, still name the folder the run was given.
  std::ofstream(dir / "old" / "mine") << "x";
  auto copy = root->duplicate();
  ASSERT_TRUE(copy);
  // `mine` was written only into `old`, so finding it relative to the descriptor shows which
  // folder the descriptor holds.
  EXPECT_EQ(::faccessat(copy->get(), "mine", F_OK, 0), 0);
  auto workspace = root->workspace();
  ASSERT_TRUE(workspace);
  // `root()` keeps reporting the pinned path even though that path now leads to `other`; only
  // access through `root_fd()` reaches the run's folder.
  EXPECT_EQ(workspace->root(), dir / "w");
  EXPECT_EQ(::faccessat(workspace->root_fd(), "mine", F_OK, 0), 0);
}

}  // namespace
}  // namespace velmoria::agent
