// The notes-folder commands over a folder really granted to the document library and the runtime
// stand-in's vault: the life of one folder as a table of steps (what each step sends, what the
// vault then holds, the status and the audit rows), the refusals of enable, a second folder, what
// the status shows, the vault's scripted replies, and a stop while a sync prepares or sends.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <thread>

#include "commands/personal_brain/notes_folder.h"
#include "core/text/time_text.h"
#include "personal_brain/granted_notes_test.h"

namespace velmoria::commands {
namespace {
namespace fs = std::filesystem;
namespace nf = notes_folder;
namespace pb = velmoria::personal_brain;
using documents::DocumentGrantAction;

// Adds a view of what the vault kept to the base fixture's batches(), which tells what was sent.
// The tests compare both, because a request that went out is no proof that its notes were stored.
class NotesFolderFlow : public testing::GrantedNotesTest {
 protected:
  // The paths the vault holds and each one's body.
  std::map<std::string, std::string> vault() const {
    runtime::HttpRequest request;
    request.method = "GET";
    request.url = world.runtime->base_url() + "/__standin/personal_sync?tenant_id=" + scope;
    auto reply = request.send();
    std::map<std::string, std::string> out;
    if (!reply) {
      ADD_FAILURE() << reply.error().display();
      return out;
    }
    // A reply that is not JSON, or has no items, gives an empty map. An item without a body shows
    // as "?", which no expected note equals.
    const Json items = parse_json(reply->body).value_or(Json::object()).value("items", Json::object());
    for (const auto& [key, item] : items.items())
      out[key] = item.value("body", "?");
    return out;
  }
  // The world's clock moves only when a test advances it, so a sync time can be compared exactly.
  std::string now_text() const { return text::rfc3339_utc(world.context.now()); }
};

TEST_F(NotesFolderFlow, TheLifeOfOneFolder) {
  const Granted notes = grant("Notes");
  ASSERT_FALSE(notes.id.empty());
  // Three of these five files count as notes, one of them in a subfolder. The picture and the file
  // without an extension are the two left out, hence the preview of 3 and 2 below.
  write(notes.root / "a.md", "alpha");
  write(notes.root / "sub/b.txt", "beta");
  write(notes.root / "c.markdown", "gamma");
  write(notes.root / "picture.png", "png");
  write(notes.root / "README", "no extension");

  // A preview counts and changes nothing.
  auto before = run(notes_folder_status(scope, app));
  ASSERT_TRUE(before) << before.error().display();
  auto preview = run(notes_folder_preview(scope, notes.id, app));
  ASSERT_TRUE(preview) << preview.error().display();
  EXPECT_EQ(*preview, (nf::NotesFolderPreview{3, 2}));
  EXPECT_EQ(run(notes_folder_status(scope, app)).value(), *before);
  EXPECT_FALSE(before->enabled);
  EXPECT_FALSE(before->removable);
  EXPECT_TRUE(batches().empty());
  EXPECT_TRUE(audit_rows("notes_folder_enabled").empty());

  // sent, enabled and notes_sent describe the one step, while held and audits describe everything
  // up to and including it.
  struct Step {
    std::string name;
    std::function<void()> disk;  // what changes on disk first
    std::string command;         // enable, sync, stop, remove
    std::vector<Batch> sent;
    std::map<std::string, std::string> held;
    bool enabled;
    std::uint32_t notes_sent;
    std::array<std::size_t, 3> audits;  // rows so far: enabled, disabled, sync
  };
  // The vault's keys are paths relative to the granted folder, with a forward slash for the
  // subfolder.
  const std::map<std::string, std::string> three = {{"a.md", "alpha"}, {"c.markdown", "gamma"}, {"sub/b.txt", "beta"}};
  auto edited = three;
  edited["a.md"] = "alpha, edited";
  std::map<std::string, std::string> moved = {{"a.md", "alpha, edited"}, {"c.markdown", "gamma"}, {"new.txt", "new"}};
  auto regamma = moved;
  regamma["c.markdown"] = "gamma, again";
  // The steps share one folder and build on each other, so they cannot be reordered or run alone.
  // A sync that finds nothing changed sends no batch and writes no audit row, which is why the
  // sync count stays at 1 in the second step.
  const std::vector<Step> steps = {
      {"enable", [] {}, "enable", {{{"a.md", "c.markdown", "sub/b.txt"}, {}}}, three, true, 3, {1, 0, 1}},
      {"sync of an unchanged folder", [] {}, "sync", {}, three, true, 3, {1, 0, 1}},
      {"one file edited", [&] { write(notes.root / "a.md", "alpha, edited"); }, "sync", {{{"a.md"}, {}}}, edited, true, 3,
       {1, 0, 2}},
      {"one file added, one deleted",
       [&] {
         write(notes.root / "new.txt", "new");
         fs::remove(notes.root / "sub/b.txt");
       },
       "sync", {{{"new.txt"}, {"sub/b.txt"}}}, moved, true, 3, {1, 0, 3}},
      {"stop", [] {}, "stop", {}, moved, false, 0, {1, 1, 3}},
      {"enable again after an edit", [&] { write(notes.root / "c.markdown", "gamma, again"); }, "enable",
       {{{"c.markdown"}, {}}}, regamma, true, 3, {2, 1, 4}},
      {"stop and remove", [] {}, "remove", {{{}, {"a.md", "c.markdown", "new.txt"}}}, {}, false, 0, {2, 2, 4}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    // Moves the time on so that last_synced_at can match only a run made in this step. The sync of
    // an unchanged folder has to renew it too, though it sends nothing.
    world.clock->advance(std::chrono::minutes(1));
    // Leaves only this step's requests for batches() to report.
    world.runtime->clear_requests();
    s.disk();
    // Starts as an error, so a step whose command matches none of the four names fails at the
    // assertion below.
    Expected<nf::NotesFolderStatus, IpcError> status = std::unexpected(IpcError::runtime("no command"));
    if (s.command == "enable") status = run(notes_folder_enable(scope, notes.id, app));
    if (s.command == "sync") status = run(notes_folder_sync_now(scope, app));
    if (s.command == "stop") status = run(notes_folder_disable(scope, false, app));
    if (s.command == "remove") status = run(notes_folder_disable(scope, true, app));
    ASSERT_TRUE(status) << status.error().display();
    EXPECT_EQ(batches(), s.sent);
    EXPECT_EQ(vault(), s.held);
    EXPECT_EQ(status->enabled, s.enabled);
    EXPECT_FALSE(status->locked);
    // The folder's name, the sync time and the count are shown only while the folder is enabled.
    // After a stop the status counts 0 notes although the vault still holds three.
    EXPECT_EQ(status->folder, s.enabled ? std::optional<std::string>("Notes") : std::nullopt);
    EXPECT_EQ(status->last_synced_at, s.enabled ? std::optional<std::string>(now_text()) : std::nullopt);
    EXPECT_EQ(status->notes_sent, s.notes_sent);
    // Removable means stopped with notes possibly left behind: false while enabled, true after the
    // stop, false again once the removal is done.
    EXPECT_EQ(status->removable, s.command == "stop");
    EXPECT_EQ(run(notes_folder_status(scope, app)).value(), *status) << "the status command answers the same";
    EXPECT_EQ(audit_rows("notes_folder_enabled").size(), s.audits[0]);
    EXPECT_EQ(audit_rows("notes_folder_disabled").size(), s.audits[1]);
    EXPECT_EQ(audit_rows("notes_folder_sync").size(), s.audits[2]);
    const auto consents = pb::load_consents(state);
    // A removal forgets the consent and deletes the cursor file. A stop keeps both and only marks
    // the consent inactive.
    if (s.command == "remove") {
      EXPECT_TRUE(consents.empty());
      EXPECT_FALSE(fs::exists(cursor(notes)));
    } else {
      ASSERT_EQ(consents.size(), 1u);
      EXPECT_EQ(consents.at(scope).grant_id, notes.id);
      EXPECT_EQ(consents.at(scope).active, s.enabled);
      // The cursor has one entry for each note the vault holds. Because it outlives the stop,
      // enabling again sends c.markdown alone instead of all three notes.
      EXPECT_EQ(pb::load_state(cursor(notes)).size(), s.held.size()) << "the cursor is kept while stopped";
    }
  }
  EXPECT_EQ(testing::unordered(audit_rows("notes_folder_enabled").front()),
            testing::unordered(Json{{"operation", "enable"}, {"grant_id", notes.id}}));
  const auto disabled = audit_rows("notes_folder_disabled");
  ASSERT_EQ(disabled.size(), 2u);
  // Rows come oldest first. The plain stop removed nothing; the later removal counts the three
  // notes it deleted.
  EXPECT_EQ(testing::unordered(disabled[0]),
            testing::unordered(Json{{"operation", "disable"}, {"grant_id", notes.id}, {"remove_sent", false}, {"removed", 0}}));
  EXPECT_EQ(testing::unordered(disabled[1]),
            testing::unordered(Json{{"operation", "disable"}, {"grant_id", notes.id}, {"remove_sent", true}, {"removed", 3}}));
  const auto syncs = audit_rows("notes_folder_sync");
  ASSERT_EQ(syncs.size(), 4u);
  // The third row belongs to the step with one file added and one deleted, as the unchanged sync
  // wrote none. It scanned a.md, c.markdown and new.txt, and pushed only the last.
  EXPECT_EQ(testing::unordered(syncs[2]),
            testing::unordered(Json{{"operation", "sync"}, {"grant_id", notes.id}, {"scanned", 3}, {"changed", 1},
                                    {"deleted", 1}, {"pushed", 1}, {"skipped", 2}}));
}

TEST_F(NotesFolderFlow, EnableAndPreviewRefusals) {
  // before spoils one condition after the folder is granted; grant_id then chooses the id to send,
  // which is the folder's own in four of the six cases.
  struct Case {
    std::string name;
    std::function<void(const Granted&)> before;
    std::function<std::string(const Granted&)> grant_id;
    std::string error;
  };
  auto own = [](const Granted& g) { return g.id; };
  const std::string unavailable = "runtime error: the notes folder is no longer available";
  // Preview and enable refuse alike. A paused, a removed, an unknown and a malformed grant share
  // one text, so the answer does not tell which of them it was.
  const std::vector<Case> cases = {
      {"a company workspace", [&](const Granted&) { ASSERT_TRUE(world.index->set_requires_personal_credential(scope, false)); },
       own, "runtime error: notes folder sync is available in a personal brain only"},
      {"a locked brain", [&](const Granted&) { lock_brain(); }, own, "runtime error: unlock your personal brain to continue"},
      {"a paused grant", [&](const Granted& g) { change(g, DocumentGrantAction::Pause); }, own, unavailable},
      {"a removed grant", [&](const Granted& g) { change(g, DocumentGrantAction::Remove); }, own, unavailable},
      {"a grant never made", [](const Granted&) {}, [](const Granted&) { return std::string(64, 'c'); }, unavailable},
      {"a grant id one digit short", [](const Granted&) {}, [](const Granted& g) { return g.id.substr(1); }, unavailable},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, because a paused or removed grant would spoil the cases after
    // it.
    const Granted g = grant("Folder " + std::to_string(n++));
    write(g.root / "a.md", "alpha");
    c.before(g);
    const std::string id = c.grant_id(g);
    EXPECT_EQ(error_of(notes_folder_preview(scope, id, app)), c.error);
    EXPECT_EQ(error_of(notes_folder_enable(scope, id, app)), c.error);
    EXPECT_TRUE(audit_rows("notes_folder_enabled").empty()) << "a refused enable writes no row";
    EXPECT_TRUE(pb::load_consents(state).empty());
    EXPECT_TRUE(batches().empty());
    // Undoes what the first two cases changed, so that the next case meets a personal, unlocked
    // brain and fails for its own reason only.
    ASSERT_TRUE(world.index->set_requires_personal_credential(scope, true));
    ASSERT_TRUE(auth::store_personal_credential(scope, testing::kPersonalCredential));
  }
}

TEST_F(NotesFolderFlow, AnotherFolderWhileOneIsActiveAndAfterItStopped) {
  const Granted first = grant("First");
  const Granted second = grant("Second");
  write(first.root / "one.md", "1");
  write(first.root / "two.md", "2");
  write(second.root / "three.txt", "3");
  ASSERT_TRUE(run(notes_folder_enable(scope, first.id, app)));
  // Drops the first folder's upload from the record, so the refused attempt can be shown to send
  // nothing.
  world.runtime->clear_requests();

  // The refused attempt is recorded too: the row is written once the lock is held, before the
  // consent is examined.
  EXPECT_EQ(error_of(notes_folder_enable(scope, second.id, app)),
            "runtime error: stop the current notes folder before choosing another");
  const auto enabled_rows = audit_rows("notes_folder_enabled");
  ASSERT_EQ(enabled_rows.size(), 2u);
  EXPECT_EQ(enabled_rows.back().value("grant_id", ""), second.id);
  EXPECT_TRUE(batches().empty());
  auto status = run(notes_folder_status(scope, app)).value();
  EXPECT_TRUE(status.enabled);
  EXPECT_EQ(status.folder, "First");

  // Stopped without removal, the first folder's notes leave the brain before the second is synced.
  ASSERT_TRUE(run(notes_folder_disable(scope, false, app)));
  // Choosing another folder is allowed now that the first is stopped, and this one call does both
  // the clean-up and the new sync.
  auto switched = run(notes_folder_enable(scope, second.id, app));
  ASSERT_TRUE(switched) << switched.error().display();
  // The order matters: the first folder's two notes are deleted in a batch of their own before the
  // second folder's note goes out.
  EXPECT_EQ(batches(), (std::vector<Batch>{{{}, {"one.md", "two.md"}}, {{"three.txt"}, {}}}));
  EXPECT_EQ(vault(), (std::map<std::string, std::string>{{"three.txt", "3"}}));
  // The first folder's cursor goes with its notes; kept, it would still list notes the vault no
  // longer has.
  EXPECT_FALSE(fs::exists(cursor(first)));
  EXPECT_EQ(switched->folder, "Second");
  EXPECT_EQ(switched->notes_sent, 1u);
  const auto consents = pb::load_consents(state);
  ASSERT_EQ(consents.size(), 1u);
  EXPECT_EQ(consents.at(scope).grant_id, second.id);
  // Three rows: the first folder, the refused attempt and the accepted one.
  EXPECT_EQ(audit_rows("notes_folder_enabled").size(), 3u);

  // Enabling the active folder again syncs it and keeps one consent.
  world.runtime->clear_requests();
  write(second.root / "four.md", "4");
  auto again = run(notes_folder_enable(scope, second.id, app));
  ASSERT_TRUE(again) << again.error().display();
  // three.txt is already in the cursor, so only the new file is sent. The status still counts both
  // notes, not just those of this run.
  EXPECT_EQ(batches(), (std::vector<Batch>{{{"four.md"}, {}}}));
  EXPECT_EQ(again->notes_sent, 2u);
  EXPECT_EQ(pb::load_consents(state).size(), 1u);
}

TEST_F(NotesFolderFlow, TheStatusShowsTheGrantsNameNeverItsPath) {
  const Granted g = grant("Caf\u00E9 notes");
  EXPECT_EQ(g.name, "Caf\u00E9 notes");
  write(g.root / "a.md", "alpha");
  ASSERT_TRUE(run(notes_folder_enable(scope, g.id, app)));
  struct Case {
    std::string name;
    std::function<void()> change;
    std::optional<std::string> folder;
    bool locked;
    std::string sync;  // what Sync now answers
  };
  // The cases run in order on one grant: the resume undoes the pause and the unlock undoes the
  // lock. A paused grant hides the name, while a locked brain still shows it and only sets the
  // locked flag.
  const std::vector<Case> cases = {
      {"granted", [] {}, "Caf\u00E9 notes", false, "<succeeded>"},
      {"grant paused", [&] { change(g, DocumentGrantAction::Pause); }, std::nullopt, false,
       "runtime error: the notes folder is no longer available"},
      {"grant resumed", [&] { change(g, DocumentGrantAction::Resume); }, "Caf\u00E9 notes", false, "<succeeded>"},
      {"brain locked", [&] { lock_brain(); }, "Caf\u00E9 notes", true, "runtime error: unlock your personal brain to continue"},
      {"brain unlocked", [&] { ASSERT_TRUE(auth::store_personal_credential(scope, testing::kPersonalCredential)); },
       "Caf\u00E9 notes", false, "<succeeded>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    auto status = run(notes_folder_status(scope, app));
    ASSERT_TRUE(status) << status.error().display();
    // Neither a paused grant nor a locked brain withdraws the consent, and the count of notes sent
    // stands as well. That is why the sync works again afterwards without another enable.
    EXPECT_TRUE(status->enabled);
    EXPECT_EQ(status->folder, c.folder);
    EXPECT_EQ(status->locked, c.locked);
    EXPECT_EQ(status->notes_sent, 1u);
    // Searches the whole answer as JSON, so a path in a field other than the folder name would be
    // found too.
    const std::string shown = write_json(*status).dump();
    EXPECT_EQ(shown.find(g.root.string()), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Documents"), std::string::npos) << shown;
    EXPECT_EQ(error_of(notes_folder_sync_now(scope, app)), c.sync);
  }
}

TEST_F(NotesFolderFlow, TheVaultsScriptedReplies) {
  const Granted g = grant("Notes");
  write(g.root / "a.md", "alpha");
  write(g.root / "b.md", "beta");
  struct Case {
    Json reply;
    std::string error;
  };
  // Both notes fit in one batch, so a failure there is batch 1 of 1 with none of the 2 items
  // pushed.
  const std::string head = "runtime error: push failed on batch 1/1 (0 of 2 items pushed before failure): ";
  // Status 200 alone is not success, since the body must report the batch as completed. A failure
  // reason or detail is repeated only when it looks like a code: quota_exceeded is shown, "Not A
  // Code" and "has spaces" are dropped. A body that is not JSON gives the status unknown.
  const std::vector<Case> cases = {
      {Json{{"status", 200}, {"body", Json{{"status", "failed"}, {"failure_reason", "quota_exceeded"}}}},
       head + "runtime did not complete the batch: failed: quota_exceeded"},
      {Json{{"status", 200}, {"body", Json{{"status", "partial"}, {"failure_reason", nullptr}}}},
       head + "runtime did not complete the batch: partial"},
      {Json{{"status", 200}, {"body", Json{{"status", "failed"}, {"failure_reason", "Not A Code"}}}},
       head + "runtime did not complete the batch: failed"},
      {Json{{"status", 200}, {"body", "not json"}}, head + "runtime did not complete the batch: unknown"},
      {Json{{"status", 422}, {"body", Json{{"detail", "bad_item"}}}}, head + "runtime returned 422: bad_item"},
      {Json{{"status", 409}, {"body", Json{{"detail", "has spaces"}}}}, head + "runtime returned 409"},
      {Json{{"status", 503}, {"body", "unavailable"}}, head + "runtime returned 503"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply.dump());
    // Scripts a single reply, so the retry further down gets the vault's ordinary answer.
    script_vault(Json::array({c.reply}));
    // A failed first sync answers its error; the consent stays active so that the next sync retries.
    EXPECT_EQ(error_of(notes_folder_enable(scope, g.id, app)), c.error);
    auto failed = run(notes_folder_status(scope, app)).value();
    EXPECT_TRUE(failed.enabled);
    EXPECT_EQ(failed.last_synced_at, std::nullopt);
    EXPECT_EQ(failed.notes_sent, 0u);
    EXPECT_TRUE(vault().empty());
    EXPECT_TRUE(pb::load_state(cursor(g)).empty()) << "an incomplete batch is not recorded";
    // The cursor is still empty, so the retry sends both notes again.
    auto retried = run(notes_folder_sync_now(scope, app));
    ASSERT_TRUE(retried) << retried.error().display();
    EXPECT_EQ(retried->notes_sent, 2u);
    EXPECT_EQ(vault().size(), 2u);
    // Clears the vault and the consent, so that the next case starts with a first sync again.
    ASSERT_TRUE(run(notes_folder_disable(scope, true, app)));
    EXPECT_TRUE(vault().empty());
  }
}

TEST_F(NotesFolderFlow, AStopWhilePreparingAndWhileSending) {
  const Granted g = grant("Many");
  // 250 notes make three batches, of 100, 100 and 50. Counting from 1000 keeps the names the same
  // length, so their text order is also their number order.
  for (int i = 0; i < 250; ++i) write(g.root / ("n" + std::to_string(1000 + i) + ".md"), "note");
  ASSERT_TRUE(run(notes_folder_enable(scope, g.id, app)));
  const auto synced_at = run(notes_folder_status(scope, app)).value().last_synced_at;
  ASSERT_TRUE(synced_at);
  // Edits all 250, so the next sync has three full requests' worth of work and cannot end early
  // for want of changes.
  for (int i = 0; i < 250; ++i) write(g.root / ("n" + std::to_string(1000 + i) + ".md"), "note, edited");
  // With the time moved on, a stopped run that was wrongly recorded would show as a new
  // last_synced_at.
  world.clock->advance(std::chrono::minutes(1));
  world.runtime->clear_requests();

  // Raised before the sync reads its first file: nothing is sent and the last run stands.
  nf::stop_flag().store(true);
  EXPECT_EQ(error_of(notes_folder_sync_now(scope, app)), "runtime error: stopped");
  // Lowered by hand, as no disable is running to do it. Left up, it would stop the next sync as
  // well.
  nf::stop_flag().store(false);
  EXPECT_TRUE(batches().empty());
  EXPECT_EQ(run(notes_folder_status(scope, app)).value().last_synced_at, synced_at);

  // Raised by a stop while the first of three requests is on its way: that one completes, no
  // other is sent, a second Sync now is refused meanwhile, and the stop answers once the sync ended.
  world.runtime->script(standin::ScriptRule{.method = "PUT", .path = vault_path(), .status = 200,
                                            .body = R"({"status": "completed"})",
                                            .delay = std::chrono::milliseconds(1500), .times = 1});
  // Runs on a thread of its own because the command returns only when the sync has ended.
  auto syncing = std::async(std::launch::async, [&] { return error_of(notes_folder_sync_now(scope, app)); });
  // Waits until the first upload has reached the runtime. A stop raised earlier could fall into
  // the preparation and give the plain "stopped" text instead of the batch one.
  ASSERT_TRUE(world.runtime->wait_for_requests(vault_path(), 1, std::chrono::seconds(20)));
  EXPECT_EQ(error_of(notes_folder_sync_now(scope, app)), "runtime error: notes are already syncing");
  auto stopping = std::async(std::launch::async, [&] { return run(notes_folder_disable(scope, false, app)); });
  // Polls for at most 500 times 5 ms, about 2.5 seconds, and goes on as soon as the signal is up.
  for (int i = 0; i < 500 && !nf::stop_flag().load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(nf::stop_flag().load());
  EXPECT_EQ(batches().size(), 1u) << "the stop was raised while the first request was open";
  // The signal is noticed between requests: batch 1 completed with its 100 notes, and batch 2 is
  // named as the one that was not sent.
  EXPECT_EQ(syncing.get(), "runtime error: push failed on batch 2/3 (100 of 250 items pushed before failure): stopped");
  auto stopped = stopping.get();
  ASSERT_TRUE(stopped) << stopped.error().display();
  EXPECT_FALSE(stopped->enabled);
  EXPECT_TRUE(stopped->removable);
  // The disable lowers the signal before it answers, so a later sync is not stopped by it.
  EXPECT_FALSE(nf::stop_flag().load());
  EXPECT_EQ(batches().size(), 1u);
  // An interrupted sync drops no note from the cursor, so a later removal still knows all 250.
  EXPECT_EQ(pb::load_state(cursor(g)).size(), 250u);
  EXPECT_EQ(audit_rows("notes_folder_disabled").size(), 1u);
}

// The state files are named by grant, never by scope: an id no workspace can have is simply not a
// personal brain.
TEST_F(NotesFolderFlow, AnInvalidScopeIdIsNotAPersonalBrain) {
  // The grant is real and has a note in it, so the refusals below can come only from the scope id.
  const Granted g = grant("Notes");
  write(g.root / "a.md", "alpha");
  // An empty id, a path upwards, a space, 129 characters, a letter outside ASCII and a slash. The
  // elements are spelled out as strings because a braced list in a range-for needs a single
  // element type.
  for (const std::string& bad : {std::string(), std::string("../up"), std::string("a b"), std::string(129, 'x'),
                                std::string("caf\u00E9"), std::string("a/b")}) {
    SCOPED_TRACE(bad);
    const std::string refused = "runtime error: notes folder sync is available in a personal brain only";
    EXPECT_EQ(error_of(notes_folder_status(bad, app)), refused);
    EXPECT_EQ(error_of(notes_folder_preview(bad, g.id, app)), refused);
    EXPECT_EQ(error_of(notes_folder_enable(bad, g.id, app)), refused);
    EXPECT_EQ(error_of(notes_folder_sync_now(bad, app)), refused);
    EXPECT_EQ(error_of(notes_folder_disable(bad, true, app)), refused);
  }
  // Not even an empty consent file is left behind by the refused commands.
  EXPECT_FALSE(fs::exists(state / pb::kConsentFileName));
  EXPECT_TRUE(batches().empty());
  EXPECT_TRUE(audit_rows("notes_folder_enabled").empty());
}

TEST_F(NotesFolderFlow, AFailedRemovalKeepsTheStoppedFolderForARetry) {
  const Granted first = grant("First");
  const Granted second = grant("Second");
  write(first.root / "one.md", "1");
  write(first.root / "two.md", "2");
  write(second.root / "three.md", "3");
  const std::map<std::string, std::string> sent = {{"one.md", "1"}, {"two.md", "2"}};
  struct Case {
    std::string name;
    std::function<Expected<nf::NotesFolderStatus, IpcError>()> remove;
  };
  // Two ways to the same deletion: asking for it outright, or choosing another folder, which first
  // clears out the stopped one. Both must survive a failure and succeed when simply called again.
  const std::vector<Case> cases = {
      {"stop and remove", [&] { return run(notes_folder_disable(scope, true, app)); }},
      {"choose another folder", [&] { return run(notes_folder_enable(scope, second.id, app)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first case ends with an empty vault and no consent, so the second can enable the same
    // folder from the start.
    ASSERT_TRUE(run(notes_folder_enable(scope, first.id, app)));
    ASSERT_TRUE(run(notes_folder_disable(scope, false, app)));
    // A locked brain cannot remove: refused, and the stopped consent stands.
    lock_brain();
    EXPECT_EQ(error_of(notes_folder_disable(scope, true, app)), "runtime error: unlock your personal brain to continue");
    ASSERT_TRUE(auth::store_personal_credential(scope, testing::kPersonalCredential));
    // Counted after the stop and the locked refusal, so that a difference later on comes from the
    // removal alone.
    const auto rows = audit_rows("notes_folder_disabled").size();
    // A removal sends deletions only, so its failure counts no changed items.
    script_vault(Json::array({Json{{"status", 503}, {"body", "unavailable"}}}));
    auto failed = c.remove();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().display(),
              "runtime error: push failed on batch 1/1 (0 of 0 items pushed before failure): runtime returned 503");
    EXPECT_EQ(vault(), sent);
    auto status = run(notes_folder_status(scope, app)).value();
    EXPECT_FALSE(status.enabled);
    EXPECT_TRUE(status.removable);
    const auto consents = pb::load_consents(state);
    ASSERT_EQ(consents.size(), 1u);
    // In the second case this also shows that the choice did not take effect: the consent still
    // names the first folder, not the one asked for.
    EXPECT_EQ(consents.at(scope).grant_id, first.id);
    EXPECT_FALSE(consents.at(scope).active);
    // The retry takes what it has to delete from these entries; without them the two notes would
    // stay in the vault.
    EXPECT_EQ(pb::load_state(cursor(first)).size(), 2u) << "what was not deleted is still recorded";
    EXPECT_EQ(audit_rows("notes_folder_disabled").size(), rows) << "no row before a removal succeeded";
    // The retry removes everything; a removal then forgets the folder, a choice syncs the other one.
    auto retried = c.remove();
    ASSERT_TRUE(retried) << retried.error().display();
    // Both ways end with the first folder's cursor gone, though only the removal leaves no consent
    // at all.
    EXPECT_FALSE(fs::exists(cursor(first)));
    if (c.name == "stop and remove") {
      EXPECT_TRUE(vault().empty());
      EXPECT_FALSE(retried->removable);
      EXPECT_TRUE(pb::load_consents(state).empty());
      EXPECT_EQ(audit_rows("notes_folder_disabled").size(), rows + 1);
    } else {
      EXPECT_EQ(vault(), (std::map<std::string, std::string>{{"three.md", "3"}}));
      EXPECT_EQ(retried->folder, "Second");
    }
  }
}

}  // namespace
}  // namespace velmoria::commands
