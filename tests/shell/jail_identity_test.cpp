// Who a jailed program is, and which system files a jail started by root shows empty.
#include "shell/sandbox/jail_identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "shell/sandbox/bind_source.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAreArray;
using ::testing::UnorderedElementsAre;

TEST(JailIdentity, TheMemberIsAnUnprivilegedIdWithoutCapabilities) {
  struct Case {
    uid_t uid;
    gid_t gid;
    const char* inside_uid;
    const char* inside_gid;
  } cases[] = {
      {1000, 1000, "1000", "1000"},  // an ordinary member keeps their own ids
      {0, 0, "65534", "65534"},      // root becomes nobody
      {1000, 0, "1000", "65534"},    // nor is the root group kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uid);
    EXPECT_THAT(jail_identity_args(c.uid, c.gid),
                ElementsAre("--unshare-user", "--uid", c.inside_uid, "--gid", c.inside_gid, "--cap-drop", "ALL"));
  }
}

TEST(JailIdentity, WhatOthersMayNotReadIsShownEmpty) {
  ::velmoria::testing::TempDir root("velmoria-masks");
  const fs::path etc = root / "etc";
  auto file = [](const fs::path& path, fs::perms mode) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
    fs::permissions(path, mode);
  };
  auto folder = [](const fs::path& path, fs::perms mode) {
    fs::create_directories(path);
    fs::permissions(path, mode);
  };
  const fs::perms world = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const fs::perms listable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec;
  file(etc / "passwd", world);
  file(etc / "shadow", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  folder(etc / "ssl", listable);
  file(etc / "ssl" / "certs" / "ca.pem", world);
  folder(etc / "ssl" / "private", fs::perms::owner_all);
  file(etc / "ssl" / "private" / "key.pem", fs::perms::owner_read);  // inside a masked folder: not listed again
  folder(etc / "unlisted", fs::perms::owner_all | fs::perms::others_exec);
  fs::create_symlink(etc / "shadow", etc / "shadow-link");  // links are not followed
  EXPECT_THAT(root_only_masks(etc),
              UnorderedElementsAre("--ro-bind", "/dev/null", (etc / "shadow").string(), "--tmpfs",
                                   (etc / "ssl" / "private").string(), "--remount-ro", (etc / "ssl" / "private").string(),
                                   "--tmpfs", (etc / "unlisted").string(), "--remount-ro", (etc / "unlisted").string()));

  // A private tree is masked whole; a missing one needs nothing.
  folder(root / "closed", fs::perms::owner_all);
  EXPECT_THAT(root_only_masks(root / "closed"),
              ElementsAre("--tmpfs", (root / "closed").string(), "--remount-ro", (root / "closed").string()));
  EXPECT_TRUE(root_only_masks(root / "missing").empty());

  // For a member, what they own is theirs; what they could read only through a group is masked
  // (here the tree is this test's: as another member, all of it was someone else's).
  const uid_t owner = ::geteuid();
  const uid_t other = owner == 0 ? 65534 : 0;
  EXPECT_THAT(private_masks(etc, other), UnorderedElementsAreArray(root_only_masks(etc)));
  if (owner != 0) {
    EXPECT_THAT(private_masks(etc, owner), IsEmpty()) << "a member's own files are theirs";
  } else {
    ASSERT_EQ(::chown((etc / "shadow").c_str(), 65534, 65534), 0);
    EXPECT_THAT(private_masks(etc, 65534),
                UnorderedElementsAre("--tmpfs", (etc / "ssl" / "private").string(), "--remount-ro",
                                     (etc / "ssl" / "private").string(), "--tmpfs", (etc / "unlisted").string(),
                                     "--remount-ro", (etc / "unlisted").string()))
        << "the member's own file is theirs";
    EXPECT_THAT(root_only_masks(etc), ::testing::Contains((etc / "shadow").string())) << "but never root's";
  }
}

// Links to folders are not entered, wherever they lead, and the look stops at its limit.
TEST(JailIdentity, MasksFollowNoFolderLinkAndStopAtTheLimit) {
  ::velmoria::testing::TempDir root("velmoria-masks");
  const fs::path etc = root / "etc";
  fs::create_directories(etc / "open" / "private");
  fs::permissions(etc / "open" / "private", fs::perms::owner_all);
  fs::create_directory_symlink(etc / "open", etc / "open-link");
  fs::create_directory_symlink(etc / "open" / "private", etc / "private-link");
  const std::string masked = (etc / "open" / "private").string();
  bool left_out = true;
  EXPECT_THAT(root_only_masks(etc, 100000, {}, &left_out), ElementsAre("--tmpfs", masked, "--remount-ro", masked));
  EXPECT_FALSE(left_out);
  // The private folder is at best the second entry looked at: past the limit, what was not looked
  // at is not shown either, and the caller is told.
  for (std::size_t limit : {1, 2}) {
    SCOPED_TRACE(limit);
    EXPECT_THAT(root_only_masks(etc, limit, {}, &left_out), ElementsAre("--tmpfs", etc.string(), "--remount-ro", etc.string()));
    EXPECT_TRUE(left_out);
  }
  // Exactly as many entries as looked at is not past it: open, private, and the two links.
  EXPECT_THAT(root_only_masks(etc, 4, {}, &left_out), ElementsAre("--tmpfs", masked, "--remount-ro", masked));
  EXPECT_FALSE(left_out);
}

TEST(BindSource, TheRealFolderOrNone) {
  ::velmoria::testing::TempDir root("velmoria-bind-source");
  fs::create_directories(root / "tools");
  std::ofstream(root / "file") << "x";
  fs::create_symlink(root / "tools", root / "to-tools");
  fs::create_symlink("/", root / "to-root");
  fs::create_symlink(root / "loop", root / "loop");
  const fs::path real = fs::canonical(root.path());
  EXPECT_EQ(readable_real_folder(root / "to-tools"), real / "tools");
  EXPECT_EQ(readable_real_folder(root / "to-root"), fs::path("/"));
  for (const fs::path& none : {root / "loop", root / "file", root / "file" / "bin", root / "missing", fs::path("relative")})
    EXPECT_EQ(readable_real_folder(none), std::nullopt) << none;

  // An entry that may be a single file: a readable regular file too, but no device.
  fs::create_symlink(root / "file", root / "to-file");
  EXPECT_EQ(readable_real_entry(root / "to-file"), real / "file");
  EXPECT_EQ(readable_real_entry(root / "to-tools"), real / "tools");
  for (const fs::path& none : {fs::path("/dev/null"), root / "loop", root / "missing", fs::path("relative")})
    EXPECT_EQ(readable_real_entry(none), std::nullopt) << none;
}

}  // namespace
}  // namespace velmoria::shell
