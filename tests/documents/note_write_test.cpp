/*
 * Checks that saving an edited note replaces the file only when its bytes still equal the text the
 * editor started from. Conflict, read-only and too-large results are ordinary outcomes in the
 * returned value, while bad paths, wrong file types and a busy library are errors. In both cases
 * the tests look at the disk afterwards to see that nothing was changed or created.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "documents/note_write.h"
#include "documents_world.h"

namespace velmoria::documents {
namespace {
using testing_world::World;
using testing_world::write_text;

TEST(NoteWrite, SavesOnlyWhatTheEditorStartedFrom) {
  World world;
  auto root = world.folder("Notes");
  auto note = root / "plan.md";
  write_text(note, "line one\n");
  ::chmod(note.c_str(), 0640);
  // A temporary left by an interrupted save must not block the next one.
  write_text(root / ".plan.md.tmp", "leftover");
  auto grant = world.grant_of(root);
  world.store({grant});
  auto env = world.env();

  // The new text comes first and the expected old text last; swapping them would give a conflict.
  EXPECT_EQ(*write_note(env, "ws-a", grant.id, "plan.md", "line two\n", "line one\n"), DocumentWriteOutcome::Saved);
  EXPECT_EQ(*read_file(note), "line two\n");
  struct stat st{};
  ::stat(note.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_FALSE(std::filesystem::exists(root / ".plan.md.tmp"));

  // Another program appended a line: conflict, and the line stays.
  write_text(note, "line two\noutside line\n");
  EXPECT_EQ(*write_note(env, "ws-a", grant.id, "plan.md", "mine\n", "line two\n"), DocumentWriteOutcome::Conflict);
  EXPECT_EQ(*read_file(note), "line two\noutside line\n");
  // Line ends are compared as bytes.
  write_text(note, "a\r\n");
  EXPECT_EQ(*write_note(env, "ws-a", grant.id, "plan.md", "b", "a\n"), DocumentWriteOutcome::Conflict);
  EXPECT_EQ(*write_note(env, "ws-a", grant.id, "plan.md", std::string(262'145, 'x'), "a\r\n"), DocumentWriteOutcome::TooLarge);
  ::chmod(note.c_str(), 0444);
  // Replacing a file by rename needs write permission on its folder alone, so the note's own mode
  // has to be checked.
  EXPECT_EQ(*write_note(env, "ws-a", grant.id, "plan.md", "b", "a\r\n"), DocumentWriteOutcome::ReadOnly);
  EXPECT_EQ(*read_file(note), "a\r\n");
  EXPECT_FALSE(std::filesystem::exists(root / ".plan.md.tmp"));
}

TEST(NoteWrite, Refusals) {
  World world;
  auto root = world.folder("Notes");
  write_text(root / "a.txt", "x");
  write_text(root / "a.mdx", "x");
  write_text(root / "b.markdown", "x");
  auto grant = world.grant_of(root);
  world.store({grant});
  auto env = world.env();
  auto err = [&](std::string path) {
    auto r = write_note(env, "ws-a", grant.id, path, "y", "x");
    // Any outcome, even a conflict, becomes "ok" here; only errors keep their text.
    return r ? std::string("ok") : r.error().display();
  };
  EXPECT_EQ(err("a.txt"), "runtime error: only Markdown notes can be edited");
  EXPECT_EQ(err("a.mdx"), "runtime error: only Markdown notes can be edited");
  EXPECT_EQ(err("b.markdown"), "ok");
  EXPECT_EQ(err("missing.md"), "runtime error: document is unavailable");
  EXPECT_FALSE(std::filesystem::exists(root / "missing.md"));
  auto held = try_home_access_lock();
  // The lock is held by this test, so the write is refused before it gets to a comparison.
  EXPECT_EQ(err("b.markdown"), "runtime error: document library is busy; try again");
}

}  // namespace
}  // namespace velmoria::documents
