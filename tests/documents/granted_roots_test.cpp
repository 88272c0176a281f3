/*
 * Checks how granted folders are turned into usable roots and how files beneath them are read,
 * written and listed. Access goes either by root path plus relative path, or through a folder
 * handle that is opened once and then used for later reads and listings. Both routes are expected
 * to refuse symbolic links and paths that climb out with "..". The tests work on real folders,
 * links and pipes, since the rules depend on how the file system resolves names.
 */
#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "documents/granted_roots.h"
#include "documents_world.h"

namespace velmoria::documents {
namespace {
using testing_world::World;
using testing_world::write_text;

// Folds a result to one string so that a failed expectation prints the actual error. A success
// gives "ok" whatever value it holds, so the value needs its own check.
std::string error_of(const auto& r) { return r ? std::string("ok") : r.error().display(); }

TEST(GrantedRoots, ActiveRootsLeaveOutPausedMovedAndDisallowedGrants) {
  World world;
  auto a = world.folder("A"), b = world.folder("B"), gone = world.folder("Gone");
  // The grants are made while all three folders exist; removing one afterwards leaves a stored
  // grant whose root is gone. It is left out of the result without failing the call.
  auto ga = world.grant_of(a), gb = world.grant_of(b, "ws-a", true), gg = world.grant_of(gone);
  std::filesystem::remove(gone);
  world.store({ga, gb, gg});
  auto roots = active_folder_roots_with_principal(world.env(), "ws-a");
  ASSERT_TRUE(roots);
  EXPECT_EQ(roots->principal, "workos:user_1");
  ASSERT_EQ(roots->roots.size(), 1u);
  // The pin is taken from a descriptor the test opens itself, so equality shows that a pin
  // describes the folder and not the particular descriptor.
  UniqueFd opened(::open(a.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(roots->roots[0], (ActiveRoot{ga.id, "A", a, pin_of(opened.get())}));
  // A policy that cannot be parsed fails the whole call. Treating it as no policy would hand out
  // the same root as above.
  world.vars->set(std::string(kManagedPolicyVariable), "{");
  EXPECT_EQ(error_of(active_folder_roots(world.env(), "ws-a")), "runtime error: managed document policy is malformed");
}

TEST(GrantedRoots, ReadWriteAndList) {
  World world;
  auto root = world.folder("Root");
  // Neither "new" nor "deeper" exists yet, so the write has to create the parent folders.
  ASSERT_TRUE(write_text_in_granted_root(root, "new/deeper/note.md", "hello"));
  EXPECT_EQ(*read_text_in_granted_root(root, "new/deeper/note.md", 100), "hello");
  EXPECT_FALSE(std::filesystem::exists(root / "new/deeper/.note.md.tmp"));
  // "hello" is 5 bytes against a limit of 4, and the read is refused rather than cut short.
  EXPECT_EQ(error_of(read_text_in_granted_root(root, "new/deeper/note.md", 4)), "runtime error: document is too large to read");
  // The bytes 0xff and 0xfe cannot occur in UTF-8, so this file can never pass as text.
  write_text(root / "bin.txt", "\xff\xfe");
  EXPECT_EQ(error_of(read_text_in_granted_root(root, "bin.txt", 100)), "runtime error: document is not text");
  EXPECT_EQ(error_of(write_text_in_granted_root(root, "big.md", std::string(262'145, 'x'))),
            "runtime error: document is too large to write");
  EXPECT_EQ(error_of(write_text_in_granted_root(root, "../escape.md", "x")), "runtime error: invalid document path");
  // A stopping check leaves the file as it was and no temporary behind.
  auto stopped = write_text_in_granted_root_with(root, "new/deeper/note.md", "changed",
                                                 [](int, const std::string&, int) -> Expected<bool, IpcError> { return false; });
  // A stop by the check is a successful result holding false, not an error, so an error here would
  // fail the comparison.
  EXPECT_EQ(stopped, false);
  EXPECT_EQ(*read_file(root / "new/deeper/note.md"), "hello");
  EXPECT_FALSE(std::filesystem::exists(root / "new/deeper/.note.md.tmp"));

  write_text(root / "list/b.md", "x");
  write_text(root / "list/a.txt", "x");
  write_text(root / "list/.hidden", "x");
  std::filesystem::create_directory(root / "list/sub");
  std::filesystem::create_symlink(root / "list/a.txt", root / "list/link.txt");
  // The dot file, the subfolder and the link are left out, and the names come back sorted although
  // b.md was written first.
  EXPECT_EQ(*list_direct_children_nofollow(root, "list"), (std::vector<std::string>{"a.txt", "b.md"}));
  auto missing = list_direct_children_nofollow(root, "absent");
  ASSERT_FALSE(missing);
  // A missing folder has its own error kind, so a caller can tell it from a refused path without
  // comparing messages.
  EXPECT_EQ(missing.error().kind(), IpcError::Kind::Io);
  EXPECT_EQ(error_of(list_direct_children_nofollow(root, "list/b.md")),
            "runtime error: document path is outside the visible catalog");
  // The empty path is not taken as a name for the root itself.
  EXPECT_EQ(error_of(list_direct_children_nofollow(root, "")), "runtime error: invalid document path");
  for (int i = 0; i < 513; ++i) write_text(root / "many" / fmt::format("f{}.md", i), "x");
  // Too many files is an error rather than a shortened list, which a caller could mistake for the
  // whole folder.
  EXPECT_EQ(error_of(list_direct_children_nofollow(root, "many")),
            "runtime error: this folder holds more files than can be read at once");
  // File names on Linux are plain bytes, so one that is not UTF-8 can exist. A single such name
  // fails the listing instead of being skipped silently.
  write_text(root / "odd/\xff.md", "x");
  EXPECT_EQ(error_of(list_direct_children_nofollow(root, "odd")),
            "runtime error: this folder contains a file name this app cannot read");
}

TEST(GrantedRoots, ReadsBeneathAFolderHeldOpenStayInIt) {
  World world;
  auto root = world.folder("Root");
  write_text(root / "held/a/note.md", "first");
  auto held = open_folder_in_granted_root(root, "held");
  ASSERT_TRUE(held) << held.error().display();
  // The folder moved away and another put in its place: reads from the handle stay in the first.
  std::filesystem::rename(root / "held", root / "moved");
  // A rename does not change which folder an open descriptor refers to, so the handle now leads to
  // "moved" while the path "held" leads to this new folder.
  write_text(root / "held/a/note.md", "second");
  write_text(root / "held/a/other.md", "second");
  EXPECT_EQ(error_of(read_text_beneath(held->get(), "a/note.md", 100)), "ok");
  EXPECT_EQ(*read_text_beneath(held->get(), "a/note.md", 100), "first");
  // other.md exists only in the replacement, so its absence shows which folder was listed.
  EXPECT_EQ(*list_direct_children_beneath(held->get(), "a"), std::vector<std::string>{"note.md"});
  EXPECT_EQ(*read_text_in_granted_root(root, "held/a/note.md", 100), "second");

  // The rules of reads from the root hold beneath the handle too.
  std::filesystem::create_symlink(root / "held", root / "moved/link");
  // Both links are made under "moved", where the handle points, and lead to things that exist. The
  // refusals below therefore come from the links and not from missing targets.
  std::filesystem::create_symlink(root / "held/a/note.md", root / "moved/a/linked.md");
  EXPECT_EQ(error_of(read_text_beneath(held->get(), "link/a/note.md", 100)), "runtime error: document is unavailable");
  EXPECT_EQ(error_of(read_text_beneath(held->get(), "a/linked.md", 100)), "runtime error: document is unavailable");
  EXPECT_FALSE(list_direct_children_beneath(held->get(), "link"));
  // This path would reach an existing file if ".." were followed, so it is the path rule that
  // stops it.
  EXPECT_EQ(error_of(read_text_beneath(held->get(), "../held/a/note.md", 100)), "runtime error: invalid document path");
  EXPECT_EQ(error_of(list_direct_children_beneath(held->get(), "../held")), "runtime error: invalid document path");
  EXPECT_EQ(error_of(read_text_beneath(held->get(), "a/note.md", 4)), "runtime error: document is too large to read");
  EXPECT_EQ(list_direct_children_beneath(held->get(), "absent").error().kind(), IpcError::Kind::Io);
  EXPECT_EQ(open_folder_in_granted_root(root, "absent").error().kind(), IpcError::Kind::Io);
  // "moved" is a real folder and only the last component is a link; the last step is held to the
  // same rule as the earlier ones.
  EXPECT_FALSE(open_folder_in_granted_root(root, "moved/link"));
  EXPECT_EQ(error_of(open_folder_in_granted_root(root, "moved/a/note.md")),
            "runtime error: document path is outside the visible catalog");
}

TEST(GrantedRoots, ListedFilesOfAnOpenFolder) {
  World world;
  auto root = world.folder("Root");
  write_text(root / "held/a/note.md", "first");
  write_text(root / "held/a/b.md", "\xff");
  write_text(root / "held/a/big.md", std::string(70'000, 'x'));
  write_text(root / "held/a/sub/deep.md", "x");
  std::filesystem::create_symlink(root / "held/a/note.md", root / "held/a/link.md");
  // Opening a pipe for reading normally blocks until a writer appears, and none does here. A
  // reader that opened it without guarding against that would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((root / "held/a/pipe.md").c_str(), 0600), 0);
  auto held = open_folder_in_granted_root(root, "held");
  ASSERT_TRUE(held);
  // Duplicates of a descriptor share one read position in the folder. A listing that did not start
  // over would find nothing on the second round below.
  auto a = open_folder_beneath(held->get(), "a");
  ASSERT_TRUE(a) << a.error().display();
  // The listing can be taken twice from one handle, and names regular files only.
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ(*list_open_folder(a->get()), (std::vector<std::string>{"b.md", "big.md", "note.md"})) << round;
  EXPECT_EQ(*read_listed_text(a->get(), "note.md", 100), "first");
  // A limit equal to the file's size still reads all of it; the first case below lowers the limit
  // by one byte and is refused.
  EXPECT_EQ(*read_listed_text(a->get(), "big.md", 70'000), std::string(70'000, 'x'));
  struct Case {
    std::string name;
    std::size_t limit;
    std::string error;
  } cases[] = {
      {"big.md", 69'999, "runtime error: document is too large to read"},
      {"b.md", 100, "runtime error: document is not text"},
      {"link.md", 100, "runtime error: document is unavailable"},
      {"pipe.md", 100, "runtime error: document is not a regular file"},
      {"sub", 100, "runtime error: document is not a regular file"},
      {"absent.md", 100, "runtime error: document is unavailable"},
  };
  // A link counts as unavailable even though its target is a regular file, while a pipe or a
  // folder is reported as the wrong type.
  for (const auto& c : cases) EXPECT_EQ(error_of(read_listed_text(a->get(), c.name, c.limit)), c.error) << c.name;
  // Folders beneath the handle follow the walk's rules.
  EXPECT_EQ(*read_listed_text(open_folder_beneath(held->get(), "a/sub")->get(), "deep.md", 10), "x");
  EXPECT_EQ(open_folder_beneath(held->get(), "absent").error().kind(), IpcError::Kind::Io);
  EXPECT_EQ(error_of(open_folder_beneath(held->get(), "a/note.md")),
            "runtime error: document path is outside the visible catalog");
  EXPECT_EQ(error_of(open_folder_beneath(held->get(), "../held")), "runtime error: invalid document path");
  // The link leads to a regular file, so this is refused both as a link and as something that is
  // not a folder.
  EXPECT_FALSE(open_folder_beneath(a->get(), "link.md"));
}

}  // namespace
}  // namespace velmoria::documents
