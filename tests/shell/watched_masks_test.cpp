// The root-only masks of a tree kept between jails: looked at once while nothing changes, and
// again after any change that could alter them.
#include "shell/sandbox/watched_masks.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

#include "shell/sandbox/jail_identity.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;

// Checks that WatchedMasks answers from its kept result while a tree is still and looks again
// after a change. Each test builds a temporary tree, asks for masks(), changes something and
// compares the next answer with a fresh root_only_masks() of the same tree, while looks() tells
// how often a new look was needed. The helper file() writes the content first and sets the mode
// afterwards, so the final mode does not depend on the umask.
void file(const fs::path& path, fs::perms mode) {
  std::ofstream(path) << "x";
  fs::permissions(path, mode);
}

TEST(WatchedMasks, ATreeIsLookedAtAgainOnlyAfterAChange) {
  ::velmoria::testing::TempDir root("velmoria-watched-masks");
  const fs::path tree = root / "etc", outside = root / "outside";
  const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
  const auto private_file = fs::perms::owner_read | fs::perms::owner_write;
  fs::create_directories(tree / "ssl" / "private");
  fs::create_directories(tree / "ssh");
  fs::create_directories(outside);
  file(tree / "hostname", readable);
  file(tree / "shadow", private_file);
  file(tree / "ssh" / "config", readable);
  file(tree / "ssh" / "linked", readable);
  // A second name for the same inode, outside the tree: the last case changes the mode through it
  // without touching a path below the tree.
  fs::create_hard_link(tree / "ssh" / "linked", outside / "linked");

  WatchedMasks watched(tree);
  const auto first = watched.masks();
  EXPECT_EQ(first, root_only_masks(tree));
  EXPECT_EQ(watched.masks(), first);
  std::ofstream(tree / "hostname") << "written";  // what a file holds is no mask's business
  EXPECT_EQ(watched.masks(), first);
  // Three calls of masks() so far and one look.
  EXPECT_EQ(watched.looks(), 1u);

  // The cases run in order on one tree and build on each other: ssh_host_key is made, then moved
  // to ssl/key, then removed, and token needs the folder made just before it. Reordering them
  // breaks the later ones.
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"permissions taken", [&] { fs::permissions(tree / "hostname", private_file); }},
      {"permissions given", [&] { fs::permissions(tree / "shadow", readable); }},
      {"a private file made deeper down", [&] { file(tree / "ssh" / "ssh_host_key", private_file); }},
      {"a private file moved", [&] { fs::rename(tree / "ssh" / "ssh_host_key", tree / "ssl" / "key"); }},
      {"a private file removed", [&] { fs::remove(tree / "ssl" / "key"); }},
      {"a folder made private", [&] { fs::permissions(tree / "ssl", fs::perms::owner_all); }},
      {"a folder moved", [&] { fs::rename(tree / "ssh", tree / "ssh2"); }},
      {"a new folder", [&] { fs::create_directories(tree / "fresh"); }},
      {"a private file in the new folder", [&] { file(tree / "fresh" / "token", private_file); }},
      {"permissions taken through another name", [&] { fs::permissions(outside / "linked", private_file); }},
  };
  std::size_t looks = watched.looks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    const auto now = watched.masks();
    EXPECT_EQ(now, root_only_masks(tree));
    // Exactly one more look per change, so the count goes from 1 to 11 over the ten cases.
    EXPECT_EQ(watched.looks(), looks + 1);
    EXPECT_EQ(watched.masks(), now);  // and kept again
    looks = watched.looks();
  }
}

// A file mounted over another changes no folder inotify watches; the mount table says it.
TEST(WatchedMasks, AMountIsAChange) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting takes root";
  ::velmoria::testing::TempDir root("velmoria-watched-mounts");
  const fs::path tree = root / "etc";
  fs::create_directories(tree);
  file(tree / "hostname", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  file(root / "secret", fs::perms::owner_read);
  WatchedMasks watched(tree);
  EXPECT_TRUE(watched.masks().empty());
  if (::mount((root / "secret").c_str(), (tree / "hostname").c_str(), nullptr, MS_BIND, nullptr) != 0)
    GTEST_SKIP() << "no bind mount here: " << std::strerror(errno);
  // Declared after root and so destroyed before it: the mount is gone by the time the temporary
  // folder is cleaned up, also when an expectation fails.
  struct Unmount {
    fs::path at;
    ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
  } unmount{tree / "hostname"};
  EXPECT_EQ(watched.masks(), root_only_masks(tree));
  EXPECT_FALSE(watched.masks().empty());
  // One look before the mount and one after it; the second call after the mount was answered from
  // the kept result.
  EXPECT_EQ(watched.looks(), 2u);
}

}  // namespace
}  // namespace velmoria::shell
