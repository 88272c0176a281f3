// The notes-folder commands around the one sync lock: sync-nows racing a running sync, a disable
// that overtakes it through the stop signal, and the consent changes each leaves behind.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "audit/audit_store.h"
#include "commands/personal_brain/notes_folder.h"
#include "personal_brain/personal_scope_test.h"

namespace velmoria::commands {
namespace {
namespace nf = notes_folder;
namespace pb = velmoria::personal_brain;

class NotesCommands : public testing::PersonalScopeTest {
 protected:
  AppHandle app{world.context, pools, nullptr};
  std::filesystem::path dir;
  const std::string grant = std::string(64, 'b');

  NotesCommands() {
    EXPECT_TRUE(world.index->set_requires_personal_credential(scope, true));
    dir = nf::state_dir(world.context).value();
    std::filesystem::create_directories(dir);
  }
  void consent(bool active) { ASSERT_TRUE(pb::save_consents(dir, {{scope, pb::Consent{grant, active, std::nullopt, 0}}})); }
  std::size_t audit_rows(std::string_view action) {
    auto path = audit::audit_db_path(world.context);
    if (!path || !std::filesystem::exists(*path)) return 0;
    auto store = audit::AuditStore::open(*path).value();
    std::size_t n = 0;
    EXPECT_TRUE(store.scan_raw([&](const audit::RawRowView& row) {
      if (row.action_type == action) ++n;
      return true;
    }));
    return n;
  }
};

TEST_F(NotesCommands, SyncNowsRacingARunningSync) {
  consent(true);
  std::unique_lock running(nf::sync_lock());
  std::vector<std::future<std::string>> racers;
  for (int i = 0; i < 3; ++i)
    racers.push_back(std::async(std::launch::async, [&] { return error_of(notes_folder_sync_now(scope, app)); }));
  for (auto& r : racers) EXPECT_EQ(r.get(), "runtime error: notes are already syncing");
  running.unlock();
  // With the lock free the sync starts; it then stops at the folder lookup (this world has no
  // document owner to resolve the grant), not at the lock.
  const std::string after = error_of(notes_folder_sync_now(scope, app));
  EXPECT_NE(after, "runtime error: notes are already syncing");
  EXPECT_NE(after, "<succeeded>");
  EXPECT_TRUE(nf::try_lock()) << "the lock is released on every exit";
}

TEST_F(NotesCommands, DisableOvertakesARunningSyncThroughTheStopSignal) {
  consent(true);
  std::unique_lock running(nf::sync_lock());
  auto disabled = std::async(std::launch::async, [&] { return run(notes_folder_disable(scope, false, app)); });
  for (int i = 0; i < 500 && !nf::stop_flag().load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(nf::stop_flag().load()) << "the disable raises the stop signal before it waits";
  running.unlock();
  auto status = disabled.get();
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_FALSE(nf::stop_flag().load());
  EXPECT_FALSE(status->enabled);
  EXPECT_TRUE(status->removable);
  EXPECT_EQ(audit_rows("notes_folder_disabled"), 1u);
  // Stopping an already stopped folder without removal changes nothing and writes no row.
  auto again = run(notes_folder_disable(scope, false, app));
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->removable);
  EXPECT_EQ(audit_rows("notes_folder_disabled"), 1u);
  // Removal of a folder that sent nothing: no request, the consent forgotten.
  auto removed = run(notes_folder_disable(scope, true, app));
  ASSERT_TRUE(removed) << removed.error().display();
  EXPECT_FALSE(removed->removable);
  EXPECT_TRUE(pb::load_consents(dir).empty());
  EXPECT_TRUE(world.runtime->requests_to("/admin/adapters/" + scope + "/vault/personal/items").empty());
  EXPECT_EQ(audit_rows("notes_folder_disabled"), 2u);
}

TEST_F(NotesCommands, AStoppedFolderIsStillAdmittedAndShown) {
  consent(false);
  ASSERT_TRUE(world.index->set_requires_personal_credential(scope, false));
  auto status = run(notes_folder_status(scope, app));
  ASSERT_TRUE(status) << status.error().display();
  EXPECT_TRUE(status->removable);
  EXPECT_EQ(status->folder, std::nullopt);
  EXPECT_EQ(error_of(notes_folder_sync_now(scope, app)), "runtime error: notes folder sync is available in a personal brain only");
}

}  // namespace
}  // namespace velmoria::commands
