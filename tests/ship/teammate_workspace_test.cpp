// The teammate folder of a (scope, desk) pair: its derived name, its reuse, and a link at its
// place that leads out of the root.
#include "ship/teammate_workspace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "support/temp_dir.h"

namespace velmoria::ship {
namespace {

namespace fs = std::filesystem;

// The name joins a slug of the desk with the first eight bytes of the digest, written as sixteen
// hex digits.
TEST(TeammateFolderName, SlugThenTheFirstEightDigestBytes) {
  // Digests computed outside this program: SHA-256(scope, NUL, desk).
  struct Case {
    std::string scope, desk, name;
  };
  // One desk under three scopes: the slug stays "research-desk" and only the digest part differs,
  // so teammates of the same name in different scopes don't share a folder.
  const Case cases[] = {
      {"ws-a", "Research Desk", "research-desk-55ef85f90c9f56ef"},
      {"ws-b", "Research Desk", "research-desk-4df1cac3f6e8a00a"},
      {"ws-ak", "Research Desk", "research-desk-bee58bc95b29bc02"},
  };
  for (const Case& c : cases) EXPECT_EQ(teammate_folder_name(c.scope, c.desk), c.name) << c.scope << "/" << c.desk;
  // No separator or dot-dot survives into the name, whatever the texts hold.
  for (std::string_view desk : {"../../etc", "a/b", "..", ""}) {
    // The scope is hostile as well as the desk, and the last two desks hold no letter or digit to
    // build a slug from.
    std::string name = teammate_folder_name("../x", desk);
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_EQ(name.find(".."), std::string::npos) << name;
  }
}

class TeammateWorkspace : public ::testing::Test {
 protected:
  testing::TempDir dir_{"velmoria-teammate"};
  fs::path app_data() const { return dir_ / "data"; }
  // fs::canonical throws when the folder is missing, so call this only after ensure_workspace_dir
  // or create_directories has made it.
  fs::path root() const { return fs::canonical(app_data() / "teammate-workspaces"); }
};

TEST_F(TeammateWorkspace, CreatedOnceAndReusedWithWhatItHolds) {
  // Under 022 a plain mkdir would give 0755, so the owner-only check below holds only if the code
  // narrows the mode itself. The umask belongs to the whole process and is put back before the
  // first assertion that can leave the test.
  const mode_t umask_before = ::umask(022);
  auto first = ensure_workspace_dir(app_data(), "ws-a", "Research Desk");
  ::umask(umask_before);
  ASSERT_TRUE(first) << first.error().display();
  // Every folder made on the way is the member's alone, whatever the umask.
  for (const auto& made : {app_data(), root(), *first})
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all) << made;
  EXPECT_EQ(*first, root() / "research-desk-55ef85f90c9f56ef");
  EXPECT_TRUE(fs::is_directory(*first));
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // second call.
  std::ofstream(*first / "notes.md") << "kept";
  auto again = ensure_workspace_dir(app_data(), "ws-a", "Research Desk");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_TRUE(fs::exists(*first / "notes.md"));
  auto other = ensure_workspace_dir(app_data(), "ws-b", "Research Desk");
  ASSERT_TRUE(other);
  EXPECT_NE(*other, *first);
}

TEST_F(TeammateWorkspace, ALinkOutOfTheRootIsRefusedAndLeftInPlace) {
  fs::create_directories(app_data() / "teammate-workspaces");
  fs::create_directories(dir_ / "elsewhere");
  // The link must sit at exactly the derived name, or ensure_workspace_dir would simply make a new
  // folder beside it.
  const fs::path place = root() / teammate_folder_name("ws-a", "desk");
  fs::create_directory_symlink(dir_ / "elsewhere", place);
  auto refused = ensure_workspace_dir(app_data(), "ws-a", "desk");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), "shell error: " + fs::canonical(dir_ / "elsewhere").string() + " resolves outside " +
                                           root().string() + " \u2014 refusing to use it as a workspace");
  EXPECT_TRUE(fs::is_symlink(place));
}

TEST_F(TeammateWorkspace, ALinkInsideTheRootIsAnsweredCanonical) {
  fs::create_directories(app_data() / "teammate-workspaces" / "real");
  // The target is a sibling below the root, so the link is accepted, but the answer is the folder
  // it leads to and not the link's own path.
  fs::create_directory_symlink(root() / "real", root() / teammate_folder_name("ws-a", "desk"));
  auto folder = ensure_workspace_dir(app_data(), "ws-a", "desk");
  ASSERT_TRUE(folder) << folder.error().display();
  EXPECT_EQ(*folder, root() / "real");
}

TEST_F(TeammateWorkspace, AFileInTheWayIsAnIoError) {
  // A regular file stands where the data folder belongs, so no folder can be made below it.
  std::ofstream(app_data()) << "not a folder";
  auto failed = ensure_workspace_dir(app_data(), "ws-a", "desk");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), IpcError::Kind::Io);
  EXPECT_TRUE(failed.error().display().starts_with("io error: ")) << failed.error().display();
}

}  // namespace
}  // namespace velmoria::ship
