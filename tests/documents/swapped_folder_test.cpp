// A granted folder swapped for a link to a folder outside the grant after its identity was checked
// and before it is used: the work stays in the folder that was checked, never through the link.
#include <gtest/gtest.h>

#include "core/atomic_file.h"
#include "documents/access.h"
#include "documents/granted_roots.h"
#include "documents/note_write.h"
#include "documents/open_document.h"
#include "documents/preview.h"
#include "documents_world.h"

namespace velmoria::documents {
namespace {
using testing_world::World;
using testing_world::write_text;
namespace fs = std::filesystem;

struct SwappedFolder {
  World world;
  fs::path granted = world.folder("Notes");
  fs::path moved = granted.parent_path() / "Notes.moved";
  fs::path outside = world.folder("Private");
  StoredDocumentGrant grant;
  DocumentsEnv env;

  SwappedFolder(std::string_view granted_text, std::string_view outside_text) {
    write_text(granted / "plan.md", granted_text);
    write_text(outside / "plan.md", outside_text);
    grant = world.grant_of(granted);
    world.store({grant});
    env = world.env();
    // The mount table is read once the identity has been checked and before the folder is used:
    // the swap lands between the two, as another program of the member's could make it.
    env.mounts = [this] {
      if (!fs::exists(moved)) {
        fs::rename(granted, moved);
        fs::create_directory_symlink(outside, granted);
      }
      return std::string();
    };
  }
};

TEST(SwappedGrantedFolder, APreviewReadsTheCheckedFolder) {
  SwappedFolder world("granted\n", "outside\n");
  std::lock_guard lock(home_access_lock());
  auto folder = require_folder_access(world.env, "ws-a", world.grant.id);
  ASSERT_TRUE(folder) << folder.error().display();
  ASSERT_TRUE(fs::is_symlink(world.granted));  // the swap happened during the check
  auto opened = open_document_at(folder->fd.get(), "plan.md", true);
  ASSERT_TRUE(opened) << opened.error().display();
  auto input = read_preview_input(*opened);
  ASSERT_TRUE(input);
  EXPECT_EQ(finish_preview(std::move(*input), {}).content, std::optional<std::string>("granted\n"));
}

TEST(SwappedGrantedFolder, ANoteSaveWritesTheCheckedFolder) {
  SwappedFolder world("same\n", "same\n");
  auto saved = write_note(world.env, "ws-a", world.grant.id, "plan.md", "mine\n", "same\n");
  ASSERT_TRUE(saved) << saved.error().display();
  EXPECT_EQ(*saved, DocumentWriteOutcome::Saved);
  EXPECT_EQ(*read_file(world.outside / "plan.md"), "same\n");
  EXPECT_EQ(*read_file(world.moved / "plan.md"), "mine\n");
}

// The readers that take a root by its canonical path (the notes sync, the trips) open it without
// following a link anywhere on it: a link there is a folder swapped since the path was resolved.
TEST(SwappedGrantedFolder, ARootPathThroughALinkIsNotOpened) {
  SwappedFolder world("granted\n", "outside\n");
  fs::rename(world.granted, world.moved);
  fs::create_directory_symlink(world.outside, world.granted);
  fs::create_directory(world.outside / "sub");
  auto error_of = [](const auto& answer) { return answer ? std::string("ok") : answer.error().display(); };
  const auto& root = world.granted;
  std::vector<std::pair<std::string, std::string>> answers{
      {"open", error_of(open_document_beneath(root, "plan.md", true))},
      {"read", error_of(read_text_in_granted_root(root, "plan.md", 1024))},
      {"list", error_of(list_direct_children_nofollow(root, "sub"))},
      {"folder", error_of(open_folder_in_granted_root(root, "sub"))},
      {"write", error_of(write_text_in_granted_root(root, "plan.md", "mine\n"))},
  };
  for (const auto& [reader, error] : answers) EXPECT_NE(error, "ok") << reader;
  EXPECT_EQ(*read_file(world.outside / "plan.md"), "outside\n");
}

// A link put in place of the folder before the call resolves elsewhere: the identity no longer
// matches, whatever the folder it leads to.
TEST(SwappedGrantedFolder, ALinkInPlaceBeforeTheCallIsRefused) {
  SwappedFolder world("granted\n", "outside\n");
  world.env.mounts = [] { return std::string(); };
  fs::rename(world.granted, world.moved);
  fs::create_directory_symlink(world.outside, world.granted);
  std::lock_guard lock(home_access_lock());
  auto root = require_folder_access(world.env, "ws-a", world.grant.id);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().display(), "runtime error: document folder identity changed; remove it and choose it again");
}

}  // namespace
}  // namespace velmoria::documents
