// The refresh cycle's notes-folder sync over a folder really granted to the document library: which
// consents it syncs (the result then in the status), what it writes when the sync fails, that the
// notes never change the next wait, and a cycle that meets a running sync or a stop.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "commands/personal_brain/notes_folder.h"
#include "commands/personal_brain/personal_refresh.h"
#include "core/text/time_text.h"
#include "personal_brain/granted_notes_test.h"

namespace velmoria::commands {
namespace {
namespace nf = notes_folder;
namespace pb = velmoria::personal_brain;
namespace pr = personal_refresh;
using std::chrono::seconds;

class RefreshNotes : public testing::GrantedNotesTest {
 protected:
  std::vector<std::string> lines;
  std::vector<std::string> cycle(seconds served, long& next) {
    lines.clear();
    next = pr::run_cycle(app, served, [this](const std::string& l) { lines.push_back(l); }).count();
    return lines;
  }
  void consent(const Granted& g, bool active) {
    ASSERT_TRUE(pb::save_consents(state, {{scope, pb::Consent{g.id, active, std::nullopt, 0}}}));
  }
  std::string line(const std::string& text) const { return "personal refresh: notes on " + scope + ": " + text; }
};

TEST_F(RefreshNotes, WhichConsentsACycleSyncs) {
  struct Case {
    std::string name;
    bool active;
    std::function<void(const Granted&)> before;
    std::size_t batches;            // vault requests the cycle made
    std::vector<std::string> lines;  // notes lines, after any freshness line
    long next;                       // after a cycle that waited 900
  };
  const std::string unavailable = "runtime error: the notes folder is no longer available";
  const std::vector<Case> cases = {
      {"active consent", true, [](const Granted&) {}, 1, {}, 900},
      {"stopped consent", false, [](const Granted&) {}, 0, {}, 900},
      {"no consent", true, [&](const Granted&) { ASSERT_TRUE(pb::save_consents(state, {})); }, 0, {}, 900},
      {"locked brain", true, [&](const Granted&) { lock_brain(); }, 0, {}, 900},
      {"company workspace", true, [&](const Granted&) { ASSERT_TRUE(world.index->set_requires_personal_credential(scope, false)); },
       0, {}, 900},
      {"grant paused", true, [&](const Granted& g) { change(g, documents::DocumentGrantAction::Pause); }, 0,
       {line(unavailable)}, 900},
      {"vault refuses", true, [&](const Granted&) {
         script_vault(Json::array({Json{{"status", 422}, {"body", Json{{"detail", "bad_item"}}}}}));
       }, 1,
       {line("runtime error: push failed on batch 1/1 (0 of 2 items pushed before failure): runtime returned 422: bad_item")},
       900},
      {"freshness failing: the notes still go", true, [&](const Granted&) {
         world.runtime->script(standin::ScriptRule{.method = "GET", .path = "/tenants/me/freshness", .status = 503, .body = "{}", .times = 1});
       }, 1, {}, 1800},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Granted g = grant("Notes " + std::to_string(n++));
    write(g.root / "a.md", "alpha");
    write(g.root / "b.txt", "beta");
    consent(g, c.active);
    c.before(g);
    world.runtime->clear_requests();
    world.clock->advance(std::chrono::minutes(1));
    long next = 0;
    auto written = cycle(seconds(900), next);
    std::erase_if(written, [](const std::string& l) { return !l.starts_with("personal refresh: notes on "); });
    EXPECT_EQ(written, c.lines);
    EXPECT_EQ(next, c.next);
    EXPECT_EQ(batches().size(), c.batches);
    const auto consents = pb::load_consents(state);
    const bool synced = c.batches == 1 && c.lines.empty();
    if (synced) {
      EXPECT_EQ(held(), (std::vector<std::string>{"a.md", "b.txt"}));
      // The cycle's sync is the commands' sync: its result is what the status shows.
      ASSERT_TRUE(world.index->set_requires_personal_credential(scope, true));
      auto status = run(notes_folder_status(scope, app));
      ASSERT_TRUE(status) << status.error().display();
      EXPECT_TRUE(status->enabled);
      EXPECT_EQ(status->folder, g.name);
      EXPECT_EQ(status->last_synced_at, text::rfc3339_utc(world.context.now()));
      EXPECT_EQ(status->notes_sent, 2u);
    } else if (consents.contains(scope)) {
      EXPECT_EQ(consents.at(scope).last_synced_at, std::nullopt) << "no sync was recorded";
      EXPECT_EQ(pb::load_state(cursor(g)).size(), 0u);
    }
    // The next case starts from an empty vault, an unlocked personal brain and no scripts.
    world.runtime->clear_scripts();
    script_vault(Json::array());
    ASSERT_TRUE(world.index->set_requires_personal_credential(scope, true));
    ASSERT_TRUE(auth::store_personal_credential(scope, testing::kPersonalCredential));
    if (pb::active_consent(state, scope)) {
      ASSERT_TRUE(run(notes_folder_disable(scope, false, app)));
    }
    if (!pb::load_consents(state).empty()) {
      ASSERT_TRUE(run(notes_folder_disable(scope, true, app)));
    }
    EXPECT_TRUE(held().empty());
  }
}

TEST_F(RefreshNotes, ACycleMeetingARunningSyncOrAStop) {
  const Granted g = grant("Notes");
  for (int i = 0; i < 250; ++i) write(g.root / ("n" + std::to_string(1000 + i) + ".md"), "note");
  consent(g, true);

  // While a Sync now holds the lock, the cycle leaves the notes alone and writes nothing about them.
  world.runtime->script(standin::ScriptRule{.method = "PUT", .path = vault_path(), .status = 200,
                                            .body = R"({"status": "completed"})",
                                            .delay = std::chrono::milliseconds(1000), .times = 1});
  auto manual = std::async(std::launch::async, [&] { return run(notes_folder_sync_now(scope, app)); });
  ASSERT_TRUE(world.runtime->wait_for_requests(vault_path(), 1, std::chrono::seconds(20)));
  long next = 0;
  EXPECT_TRUE(cycle(seconds(900), next).empty());
  EXPECT_EQ(next, 900);
  auto done = manual.get();
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(done->notes_sent, 250u);
  EXPECT_EQ(batches().size(), 3u) << "the cycle sent nothing of its own";

  // A stop while the cycle's own sync sends ends that sync early; the cycle writes it as a notes line.
  for (int i = 0; i < 250; ++i) write(g.root / ("n" + std::to_string(1000 + i) + ".md"), "note, edited");
  world.runtime->clear_requests();
  world.runtime->script(standin::ScriptRule{.method = "PUT", .path = vault_path(), .status = 200,
                                            .body = R"({"status": "completed"})",
                                            .delay = std::chrono::milliseconds(1500), .times = 1});
  auto looping = std::async(std::launch::async, [&] {
    long wait = 0;
    return cycle(seconds(900), wait);
  });
  ASSERT_TRUE(world.runtime->wait_for_requests(vault_path(), 1, std::chrono::seconds(20)));
  auto stopped = run(notes_folder_disable(scope, false, app));
  ASSERT_TRUE(stopped) << stopped.error().display();
  EXPECT_FALSE(stopped->enabled);
  EXPECT_EQ(looping.get(), std::vector<std::string>{line(
                               "runtime error: push failed on batch 2/3 (100 of 250 items pushed before failure): stopped")});
  EXPECT_EQ(batches().size(), 1u);
}

}  // namespace
}  // namespace velmoria::commands
