// The journal sync's service as the setup hook makes it: making it reads the settings file, a torn
// or missing one handled there, before any command or the loop acts on the switch.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "audit/audit_store.h"
#include "commands/personal_brain/journal_sync_commands.h"
#include "core/atomic_file.h"
#include "documents/granted_folder.h"
#include "granted_notes_test.h"
#include "support/temp_dir.h"
#include "tenants/scope_world.h"

namespace velmoria::commands {
namespace {
namespace fs = std::filesystem;
namespace js = journal_sync;

class JournalService : public testing::ScopeCommandTest {
 protected:
  AppHandle app{world.context, pools, nullptr};
  fs::path dir = audit::audit_db_path(world.context).value().parent_path();
  fs::path file = dir / "journal-sync-state.json";

  std::size_t set_aside() const {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("journal-sync-state.json.unusable-")) ++n;
    return n;
  }
  void put(const std::string& text) const { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }
};

TEST_F(JournalService, MakingTheServiceReadsTheFile) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no file
    bool enabled;                     // what the first command answers
    std::size_t aside;                // files set aside once the service is made
  };
  const std::vector<Case> cases = {
      {"torn", R"({"enabled": true, "last_pu)", false, 1},
      {"missing", std::nullopt, false, 0},
      {"on", R"({"enabled": true, "last_pushed": 2})", true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("journal-sync-state.json")) fs::remove(e.path());
    AppHandle handle{world.context, pools, nullptr};
    if (c.file) put(*c.file);
    auto service = js::start_journal_sync(handle, false);
    ASSERT_TRUE(service);
    EXPECT_EQ(set_aside(), c.aside);
    // What was there when the service was made is what counts, not what came after.
    put(R"({"enabled": false, "last_pushed": 0})");
    auto status = run(journal_sync_status(handle));
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_EQ(status->enabled, c.enabled);
  }
}

// A FIFO in the settings file's place: the status and a sync now say it, with the path, rather than
// answering "off"; the switch then moves it aside and writes a whole file.
TEST_F(JournalService, ARefusedFileIsSaidUntilTheSwitchIsSet) {
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  auto service = js::start_journal_sync(app, false);
  const std::string not_read =
      " is not a regular file (a link, a FIFO, a folder or a device stands in its place), so it was not read. Move it out of the way, then try again.";
  for (const auto& answered : {run(journal_sync_status(app)), run(journal_sync_sync_now(app))}) {
    ASSERT_FALSE(answered);
    EXPECT_EQ(answered.error().display(), "shell error: " + file.string() + not_read);
  }
  auto on = run(journal_sync_set_enabled(false, app));
  ASSERT_TRUE(on) << on.error().display();
  EXPECT_FALSE(on->enabled);
  EXPECT_EQ(set_aside(), 1u);
  EXPECT_EQ(personal_brain::parse_journal_settings(read_file(file).value()).value().enabled, false);
  EXPECT_TRUE(run(journal_sync_status(app)));
}

TEST_F(JournalService, ATornFileIsSetAsideWhenTheServiceIsMade) {
  put(R"({"enabled": true, "last_pu)");
  auto service = js::start_journal_sync(app, false);
  EXPECT_EQ(set_aside(), 1u);
  // The state reads as off; its switch then writes a whole file.
  auto on = run(journal_sync_set_enabled(true, app));
  ASSERT_TRUE(on) << on.error().display();
  EXPECT_TRUE(on->enabled);
  EXPECT_EQ(set_aside(), 1u);
  auto written = personal_brain::parse_journal_settings(read_file(file).value());
  ASSERT_TRUE(written);
  EXPECT_TRUE(written->enabled);
  EXPECT_EQ(run(journal_sync_status(app)).value().enabled, true);
}

// The commands over a personal brain with a granted journal folder, against the runtime stand-in.
class JournalCommands : public testing::GrantedNotesTest {
 protected:
  static std::string entry(std::string_view floor, std::string_view body) {
    return fmt::format("---\nfloor: {}\n---\n{}\n", floor, body);
  }
  std::size_t ingests() const { return world.runtime->requests_to("/personal/journal/ingest").size(); }
};

TEST_F(JournalCommands, EveryRunIsRecordedAndTheSwitchAnswersTheLastOnesCounts) {
  const auto journal = grant("Journal");
  write(journal.root / "a.md", entry("Calm", "first"));
  write(journal.root / "b.md", entry("Joy", "second"));
  ASSERT_TRUE(run(journal_sync_set_enabled(true, app)));
  auto synced = run(journal_sync_sync_now(app));
  ASSERT_TRUE(synced) << synced.error().display();
  EXPECT_EQ(synced->last_pushed, 2u);
  ASSERT_TRUE(synced->last_synced_at);
  EXPECT_EQ(synced->roots, std::vector<std::string>{"Journal"});
  EXPECT_EQ(ingests(), 1u);

  // Off and on again: the switch answers the recorded run as it stands.
  ASSERT_TRUE(run(journal_sync_set_enabled(false, app)));
  auto on = run(journal_sync_set_enabled(true, app));
  ASSERT_TRUE(on) << on.error().display();
  EXPECT_TRUE(on->enabled);
  EXPECT_EQ(on->last_pushed, 2u);
  EXPECT_EQ(on->last_synced_at, synced->last_synced_at);
  EXPECT_EQ(ingests(), 1u) << "the switch itself sends nothing";

  // Every workspace failing: still a recorded run, at its own time, that pushed nothing.
  world.runtime->script(standin::ScriptRule{.method = "POST", .path = "/personal/journal/ingest", .status = 503,
                                            .body = R"({"detail":"busy"})"});
  write(journal.root / "c.md", entry("Calm", "third"));
  world.clock->advance(std::chrono::minutes(10));
  auto failed = run(journal_sync_sync_now(app));
  ASSERT_TRUE(failed) << failed.error().display();
  EXPECT_EQ(ingests(), 2u);
  EXPECT_EQ(failed->last_pushed, 0u);
  ASSERT_TRUE(failed->last_synced_at);
  EXPECT_NE(failed->last_synced_at, synced->last_synced_at);
}

TEST_F(JournalCommands, AScopedRunWithBatchSizeZeroSendsBatchesOfOneAndIsNotRecorded) {
  const auto journal = grant("Journal");
  for (int i = 0; i < 3; ++i) write(journal.root / fmt::format("e{}.md", i), entry("Calm", fmt::format("entry {}", i)));
  ASSERT_TRUE(run(journal_sync_set_enabled(true, app)));
  auto summary = run(personal_journal_sync_run(scope, 0u, false, app, testing::ScopeCommandTest::state));
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->pushed, 3u);
  EXPECT_EQ(summary->batches, 3u);
  EXPECT_EQ(ingests(), 3u);
  auto status = run(journal_sync_status(app));
  ASSERT_TRUE(status);
  EXPECT_FALSE(status->last_synced_at);
  EXPECT_EQ(status->last_pushed, 0u);
}

// A granted folder checked and then replaced by another real folder at its path: the run reads
// nothing of the newcomer, and says the folder is no longer the one chosen.
TEST(JournalSyncRoots, AFolderPutInPlaceOfTheCheckedOneIsRefused) {
  testing::TempDir home("velmoria-journal-roots");
  const fs::path root = home.path() / "notes";
  fs::create_directories(root);
  documents::ActiveRoot active{"r", "Notes", fs::canonical(root), {}};
  {
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    active.pin = documents::pin_of(fd.get());
  }
  const auto checked = js::run_sync_for_roots("t", std::nullopt, {active}, 10, true);
  ASSERT_TRUE(checked) << checked.error().display();

  fs::rename(root, home.path() / "notes.moved");
  fs::create_directories(root);
  const auto swapped = js::run_sync_for_roots("t", std::nullopt, {active}, 10, true);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(swapped.error(), documents::active_root_unavailable());
}

}  // namespace
}  // namespace velmoria::commands
