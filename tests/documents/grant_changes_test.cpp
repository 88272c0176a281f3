/*
 * Exercises the life of a document folder grant against a real store in a temporary directory: a
 * folder is admitted, checked for access, paused, resumed and removed. Results are checked from
 * three sides: the returned value or error text, the registry reloaded from disk, and the audit
 * rows collected by the world. Steps within a test build on one another, since each change is
 * saved and the next call reads it back. Exact error texts are compared, so rewording a message
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include "documents/access.h"
#include "documents/grant_changes.h"
#include "documents_world.h"

namespace velmoria::documents {
namespace {
using testing_world::World;
using testing_world::write_text;

// Folds success into "ok" so that one string comparison covers both outcomes and a failure prints
// the actual message.
std::string error_of(const auto& result) { return result ? "ok" : result.error().display(); }

TEST(GrantChanges, PickingAFolderAddsRepicksOrAnswersTheExistingGrant) {
  World world;
  auto env = world.env();
  auto owner = world.owner();
  auto notes = world.folder("Notes");
  // The owner is passed in beside the env because choosing a folder takes time; admission compares
  // it with the identity the env reports now. The last check of this test depends on that.
  auto added = admit_chosen_folder(env, "ws-a", owner, notes);
  ASSERT_TRUE(added) << added.error().display();
  EXPECT_EQ(added->name, "Notes");
  EXPECT_EQ(added->status, DocumentGrantStatus::Active);
  EXPECT_EQ(added->location, "~/Notes");
  ASSERT_EQ(world.audits.size(), 1u);
  EXPECT_EQ(world.audits[0].operation, "add");
  EXPECT_TRUE(world.audits[0].confirmed);

  // The same folder again: the grant, nothing audited or saved.
  auto same = admit_chosen_folder(env, "ws-a", owner, notes);
  EXPECT_EQ(same->id, added->id);
  EXPECT_EQ(world.audits.size(), 1u);

  // The folder replaced at the same path: re-picked, the id kept, bound to the new identity.
  std::filesystem::rename(notes, world.home / "old-notes");
  std::filesystem::create_directory(notes);
  // Access must fail between the swap and the new pick: the path is unchanged, but the stored
  // identity belongs to the renamed directory.
  EXPECT_EQ(error_of(require_folder_access(env, "ws-a", added->id)),
            "runtime error: document folder identity changed; remove it and choose it again");
  auto repicked = admit_chosen_folder(env, "ws-a", owner, notes);
  EXPECT_EQ(repicked->id, added->id);
  EXPECT_EQ(world.audits.back().operation, "repick");
  EXPECT_EQ(error_of(require_folder_access(env, "ws-a", added->id)), "ok");

  // Overlaps within the scope are refused; another scope is a grant of its own.
  auto inner = world.folder("Notes/inner");
  // "Notes/inner" lies inside the connected "Notes". Below, the same folder is accepted in "ws-b",
  // which shows that overlap is judged per scope.
  EXPECT_EQ(error_of(admit_chosen_folder(env, "ws-a", owner, inner)),
            "runtime error: this folder overlaps one that is already connected");
  // Home also contains "Notes", yet the answer is the home folder message, so that rule is checked
  // before overlap.
  EXPECT_EQ(error_of(admit_chosen_folder(env, "ws-a", owner, world.home)),
            "runtime error: choose a specific folder instead of your whole home folder");
  EXPECT_TRUE(admit_chosen_folder(env, "ws-b", world.owner("ws-b"), inner));
  write_text(world.home / "file.txt", "x");
  EXPECT_EQ(error_of(admit_chosen_folder(env, "ws-a", owner, world.home / "file.txt")),
            "runtime error: select a folder, not a file");
  EXPECT_EQ(error_of(admit_chosen_folder(env, "ws-a", owner, world.home / "missing")),
            "runtime error: the selected folder is unavailable");
  // The owner was made for "ws-b" but the request is for "ws-a", so the owner ids differ just as
  // they would after a switch of identity.
  EXPECT_EQ(error_of(admit_chosen_folder(env, "ws-a", world.owner("ws-b"), world.folder("Else"))),
            "runtime error: the active identity changed while choosing a folder; try again");
}

TEST(GrantChanges, ANewGrantIsNamedAfterThePathAsChosenAndSortedById) {
  World world;
  auto env = world.env();
  auto target = world.folder("elsewhere/real");
  // The link and its target have different last components, "Notes" and "real", which shows that
  // the name comes from the chosen path and the stored path from the resolved one.
  std::filesystem::create_directory_symlink(target, world.home / "Notes");
  auto added = admit_chosen_folder(env, "ws-a", world.owner(), world.home / "Notes");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->name, "Notes");
  EXPECT_EQ(added->path, target.string());
  // With the first grant this makes six, so a store that merely appended would have to match id
  // order by chance.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(admit_chosen_folder(env, "ws-a", world.owner(), world.folder(fmt::format("f{}", i))));
  auto grants = load_document_grants(world.app_data)->grants;
  EXPECT_TRUE(std::is_sorted(grants.begin(), grants.end(), [](auto& a, auto& b) { return a.id < b.id; }));
}

TEST(GrantChanges, StoreLimitRefusesNewGrantsOnly) {
  World world;
  std::vector<StoredDocumentGrant> grants;
  // These 255 fillers plus the grant for "Mine" make 256 entries. They belong to "ws-z", so the
  // refusal below shows that the limit counts the whole store and not one scope. Ids are
  // zero-padded to 64 hex digits, so 10 ends in "0a".
  for (int i = 0; i < 255; ++i)
    grants.push_back({fmt::format("{:064x}", i), std::string(64, 'b'), "ws-z", "/srv/x", "X", DocumentSourceKind::OnDevice,
                      false, std::nullopt});
  auto mine = world.folder("Mine");
  grants.push_back(world.grant_of(mine));
  world.store(grants);
  auto env = world.env();
  EXPECT_EQ(error_of(admit_chosen_folder(env, "ws-a", world.owner(), world.folder("New"))),
            "runtime error: document consent store has reached its safe limit");
  // Picking a folder that is already granted adds no entry, so it must still work when the store
  // is full.
  EXPECT_TRUE(admit_chosen_folder(env, "ws-a", world.owner(), mine));
}

TEST(GrantChanges, DisplayNames) {
  EXPECT_EQ(folder_name_for_root("/home/a/Notes"), "Notes");
  // A name of spaces alone would be an invisible label, so it gets the fallback, as do the root,
  // which has no last component, and bytes that are not valid UTF-8.
  EXPECT_EQ(folder_name_for_root("/home/a/   "), "Selected folder");
  EXPECT_EQ(folder_name_for_root("/"), "Selected folder");
  EXPECT_EQ(folder_name_for_root("/home/a/\xff\xfe"), "Selected folder");
  // The label is the folder's name as spelled, spaces kept; nothing hidden in it.
  EXPECT_EQ(folder_name_for_root("/home/a/Cafe\u0301"), "Cafe\u0301");
  EXPECT_EQ(folder_name_for_root("/home/a/ Notes "), " Notes ");
  // The Cyrillic letter looks like a Latin "y" but is visible text, so it is kept; lookalikes are
  // not grounds for the fallback.
  EXPECT_EQ(folder_name_for_root("/home/a/Git\u0443b"), "Git\u0443b");
  // Covers control characters, a direction override, zero-width characters and a line separator,
  // at the start, middle and end. One of them replaces the whole name; it is not stripped out.
  for (const char* hidden : {"line\nfeed", "esc\x1b", "\u202egnp.exe", "git\u200bhub", "a\u2028b", "Notes\n",
                             "\u2028Notes", "Notes\u200d"})
    EXPECT_EQ(folder_name_for_root(std::string("/home/a/") + hidden), "Selected folder") << hidden;
  // 160 characters of two bytes each: cut to 160 bytes on a character boundary so the store takes it.
  std::string wide;
  // 170 characters of two bytes make 340 bytes; the first 160 bytes hold exactly 80 of them.
  for (int i = 0; i < 170; ++i) wide += "\u00E9";
  auto name = folder_name_for_root("/x/" + wide);
  EXPECT_EQ(name.size(), 160u);
  EXPECT_EQ(name, wide.substr(0, 160));
  EXPECT_EQ(folder_name_for_root("/x/" + std::string(200, 'a')).size(), 160u);
}

TEST(GrantChanges, PauseResumeRemove) {
  World world;
  auto a = world.folder("A"), b = world.folder("B"), c = world.folder("C");
  auto ga = world.grant_of(a), gb = world.grant_of(b), gc = world.grant_of(c);
  // The checks below read index 0 as A, so they rely on the store keeping this order.
  world.store({ga, gb, gc});
  auto env = world.env();
  // A malformed id is refused as invalid, while a well-formed id used from the wrong scope is
  // reported as not found.
  EXPECT_EQ(error_of(change_folder_grant(env, "ws-a", "xyz", DocumentGrantAction::Pause)),
            "runtime error: invalid document folder grant");
  EXPECT_EQ(error_of(change_folder_grant(env, "ws-b", ga.id, DocumentGrantAction::Pause)),
            "runtime error: document folder grant was not found");

  ASSERT_TRUE(change_folder_grant(env, "ws-a", ga.id, DocumentGrantAction::Pause));
  EXPECT_TRUE(load_document_grants(world.app_data)->grants[0].paused);
  EXPECT_EQ(error_of(require_folder_access(env, "ws-a", ga.id)), "runtime error: this document folder is paused");

  // A policy that now forbids the folder keeps it paused.
  world.vars->set(std::string(kManagedPolicyVariable),
                  R"({"version":1,"workspaces":{"ws-a":{"mode":"approved_roots","approvedRoots":["Other"]}}})");
  EXPECT_EQ(error_of(change_folder_grant(env, "ws-a", ga.id, DocumentGrantAction::Resume)),
            "runtime error: your organization's document policy no longer allows this folder");
  EXPECT_TRUE(load_document_grants(world.app_data)->grants[0].paused);
  world.vars->unset(std::string(kManagedPolicyVariable));
  ASSERT_TRUE(change_folder_grant(env, "ws-a", ga.id, DocumentGrantAction::Resume));
  EXPECT_FALSE(load_document_grants(world.app_data)->grants[0].paused);

  // A failed audit changes nothing.
  world.audit_fails = true;
  // The audit has to succeed before the removal is saved; otherwise a grant could disappear
  // without a record.
  EXPECT_EQ(error_of(change_folder_grant(env, "ws-a", gb.id, DocumentGrantAction::Remove)),
            "audit log error: document grant audit failed: disk full");
  EXPECT_EQ(load_document_grants(world.app_data)->grants.size(), 3u);
  world.audit_fails = false;

  ASSERT_TRUE(change_folder_grant(env, "ws-a", gb.id, DocumentGrantAction::Remove));
  auto left = load_document_grants(world.app_data)->grants;
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].id, ga.id);
  EXPECT_EQ(left[1].id, gc.id);
  std::vector<std::string> ops;
  for (const auto& row : world.audits) ops.push_back(row.operation);
  // The resume refused by policy left no row, so an audit row stands for a change that passed its
  // checks.
  EXPECT_EQ(ops, (std::vector<std::string>{"pause", "resume", "remove"}));

  // Busy while another document operation holds the lock.
  auto held = try_home_access_lock();
  EXPECT_EQ(error_of(change_folder_grant(env, "ws-a", ga.id, DocumentGrantAction::Pause)),
            "runtime error: document library is busy; try again");
}

TEST(GrantChanges, RequireFolderAccessRefusals) {
  World world;
  auto a = world.folder("A");
  auto ga = world.grant_of(a);
  world.store({ga});
  auto env = world.env();
  EXPECT_EQ(require_folder_access(env, "ws-a", ga.id)->canonical, a);
  EXPECT_EQ(error_of(require_folder_access(env, "ws-a", "12")), "runtime error: invalid document folder grant");
  // The id is real but belongs to "ws-a"; knowing it gives no access from another scope.
  EXPECT_EQ(error_of(require_folder_access(env, "ws-b", ga.id)),
            "runtime error: document access has not been granted for this Workspace");
  // The grant stays in the store while its folder is gone, so the refusal comes from looking at
  // the disk and not from a missing record.
  std::filesystem::remove(a);
  EXPECT_EQ(error_of(require_folder_access(env, "ws-a", ga.id)), "runtime error: document folder is unavailable");
}

}  // namespace
}  // namespace velmoria::documents
