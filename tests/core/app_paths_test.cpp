// The application's own folders are private to the member: made so, and narrowed when found wider.
#include "core/app_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

fs::perms mode_of(const fs::path& path) { return fs::symlink_status(path).permissions(); }

TEST(EnsurePrivateFolder, MadeOrNarrowedToTheMemberAlone) {
  ::velmoria::testing::TempDir root("velmoria-private-folder");
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  const fs::perms open_setgid = fs::perms::owner_all | fs::perms::others_all | fs::perms::set_gid;
  struct Case {
    const char* what;
    fs::path folder;
    std::optional<fs::perms> existing;  // none: missing
    fs::perms after;
  } cases[] = {
      {"missing, with missing parents", root / "data" / "share" / "app", std::nullopt, fs::perms::owner_all},
      {"found readable by all", root / "wide", open, fs::perms::owner_all},
      {"found writable by all, keeping its own bits", root / "wider", open_setgid,
       fs::perms::owner_all | fs::perms::set_gid},
      {"already private", root / "private", fs::perms::owner_all, fs::perms::owner_all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.existing) {
      fs::create_directories(c.folder);
      fs::permissions(c.folder, *c.existing);
    }
    auto made = ensure_private_folder(c.folder);
    ASSERT_TRUE(made) << made.error().display();
    EXPECT_TRUE(fs::is_directory(c.folder));
    EXPECT_EQ(mode_of(c.folder), c.after);
  }
}

// Every folder the call makes is 0700 under the usual umask; what was there keeps its mode.
TEST(CreatePrivateFolders, EachFolderMadeIsTheMembersAloneWhateverTheUmask) {
  ::velmoria::testing::TempDir root("velmoria-private-folders");
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::create_directories(root / "there");
  fs::permissions(root / "there", open);
  const mode_t before = ::umask(022);
  std::error_code ec;
  create_private_folders(root / "there" / "a" / "b" / "c", ec);
  std::error_code again;
  create_private_folders(root / "there" / "a" / "b" / "c", again);  // all there already
  ::umask(before);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_FALSE(again) << again.message();
  EXPECT_EQ(mode_of(root / "there"), open);
  for (const auto& made : {root / "there" / "a", root / "there" / "a" / "b", root / "there" / "a" / "b" / "c"})
    EXPECT_EQ(mode_of(made), fs::perms::owner_all) << made;

  // A file on the way, or in the folder's place, is no folder.
  std::ofstream(root / "file") << "x";
  for (const auto& blocked : {root / "file", root / "file" / "below"}) {
    std::error_code failed;
    create_private_folders(blocked, failed);
    EXPECT_EQ(failed, std::errc::not_a_directory) << blocked;
  }
}

TEST(EnsurePrivateFolder, LeavesWhatIsNotTheApplicationsToNarrow) {
  ::velmoria::testing::TempDir root("velmoria-private-folder");
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  // A link the member put in its place, and the folder it leads to.
  fs::create_directories(root / "elsewhere");
  fs::permissions(root / "elsewhere", open);
  fs::create_symlink(root / "elsewhere", root / "linked");
  ASSERT_TRUE(ensure_private_folder(root / "linked"));
  EXPECT_TRUE(fs::is_symlink(root / "linked"));
  EXPECT_EQ(mode_of(root / "elsewhere"), open);

  // A folder of another user (only root can make one here).
  if (::geteuid() == 0) {
    fs::create_directories(root / "theirs");
    fs::permissions(root / "theirs", open);
    ASSERT_EQ(::chown((root / "theirs").c_str(), 4321, 4321), 0);
    ASSERT_TRUE(ensure_private_folder(root / "theirs"));
    EXPECT_EQ(mode_of(root / "theirs"), open);
  }

  // A file in its place is no folder.
  std::ofstream(root / "file") << "x";
  EXPECT_FALSE(ensure_private_folder(root / "file"));
}

}  // namespace
}  // namespace velmoria
