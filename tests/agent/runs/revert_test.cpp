// Undo of a recorded file: each case records a run's change over a real folder, lets the member (or
// an intruder) touch the folder, then reverts and checks the answer, the disk and the audit row.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "agent/runs/recorded_changes.h"
#include "audit/audit_store.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/temp_dir.h"

namespace velmoria::agent {
namespace {

namespace fs = std::filesystem;

// Creates missing parent folders and replaces any earlier text, so the cases use it both to set up
// a file and to edit it later. The stream opens the path normally and would follow a link at it.
void put(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Checks the last path component without following it, so a link counts as no text even when its
// target is a file; links in parent folders are still followed. No value means there is no regular
// file, which differs from "" for an empty one.
std::optional<std::string> text_of(const fs::path& file) {
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(file, ec))) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Both texts are known. Undo compares the file with `after` before it puts `before` back, so a
// case that expects success must leave `after` on disk.
FileChange edited(std::string path, std::string before, std::string after) {
  return FileChange{std::move(path), std::move(before), std::move(after), false, false};
}
// No prior text with both flags false means the file did not exist before the run, so undo removes
// it. The same missing text with the first flag true means it was never captured, and undo
// refuses.
FileChange created(std::string path, std::string after) { return FileChange{std::move(path), std::nullopt, std::move(after), false, false}; }
// The last flag marks a deletion. With prior text, undo creates the file again; without it there
// is nothing to put back, and undo succeeds without touching the disk or writing an audit row.
FileChange removed(std::string path, std::optional<std::string> before) {
  return FileChange{std::move(path), std::move(before), "", false, true};
}

// `root` and `outside` are built from `dir`, so `dir` must stay declared before them. `outside`
// lies beside `root`, where a followed link or a climbing path would land, and it exists only once
// a case puts a file there.
struct World {
  testing::TempDir dir{"velmoria-revert"};
  fs::path root = dir / "w";
  fs::path outside = dir / "outside";
  std::vector<Json> audit_rows;
  bool audit_fails = false;
  // Called from the audit callback after the row is stored. This lets a case change the folder
  // between the checks that precede the audit and the change on disk that follows it.
  std::function<void()> during_audit;
};

// A null function means the step is skipped. `error` and `operation` are independent: an undo may
// be audited and still fail, or succeed with nothing to audit.
struct Case {
  const char* name;
  std::function<void(World&)> before_run;  // the folder as the run found and left it
  std::vector<FileChange> changes;
  std::function<void(World&)> after_run;  // what happened since
  std::string path;
  std::string error;                       // "" for success; else the whole display text
  std::optional<std::string> operation;    // the audited operation, none when nothing was audited
  std::function<void(World&)> check;       // the disk afterwards
};

TEST(RevertRecordedFile, EveryCase) {
  const std::string changed_since =
      "runtime error: `a.txt` changed after the run finished, so it was left alone. Undoing it now would throw away "
      "that newer edit.";
  const Case cases[] = {
      {"an edited file gets its old text back with its mode",
       [](World& w) { put(w.root / "a.txt", "new"); fs::permissions(w.root / "a.txt", fs::perms(0640)); },
       {edited("a.txt", "old", "new")}, nullptr, "a.txt", "", "restore",
       [](World& w) {
         EXPECT_EQ(text_of(w.root / "a.txt"), "old");
         // 0640 differs from the 0644 a new file gets under the common umask 022, so a restore
         // that wrote a fresh file without carrying the mode over would show here.
         EXPECT_EQ(fs::status(w.root / "a.txt").permissions(), fs::perms(0640));
         EXPECT_EQ(std::distance(fs::directory_iterator(w.root), {}), 1) << "a temporary file was left behind";
       }},
      {"a created file is removed", [](World& w) { put(w.root / "sub/new.md", "hi"); }, {created("sub/new.md", "hi")},
       nullptr, "sub/new.md", "", "remove",
       [](World& w) {
         EXPECT_FALSE(fs::exists(w.root / "sub/new.md"));
         // Undo takes away the file alone: `sub` stays, although `new.md` was all it held.
         EXPECT_TRUE(fs::is_directory(w.root / "sub"));
       }},
      {"a created file removed by another undo while this one is recorded is success",
       [](World& w) { put(w.root / "new.md", "hi"); }, {created("new.md", "hi")},
       [](World& w) { w.during_audit = [&w] { fs::remove(w.root / "new.md"); }; }, "new.md", "", "remove",
       [](World& w) { EXPECT_FALSE(fs::exists(w.root / "new.md")); }},
      {"a created file already gone is nothing to do", nullptr, {created("new.md", "hi")}, nullptr, "new.md", "",
       std::nullopt, [](World& w) { EXPECT_FALSE(fs::exists(w.root / "new.md")); }},
      {"a created file whose folder is gone is nothing to do", nullptr, {created("gone/new.md", "hi")}, nullptr,
       "gone/new.md", "", std::nullopt, nullptr},
      {"a file edited after the run is left alone", [](World& w) { put(w.root / "a.txt", "new"); },
       {edited("a.txt", "old", "new")}, [](World& w) { put(w.root / "a.txt", "newer"); }, "a.txt", changed_since,
       std::nullopt, [](World& w) { EXPECT_EQ(text_of(w.root / "a.txt"), "newer"); }},
      {"a created file edited after the run is left alone", [](World& w) { put(w.root / "a.txt", "hi"); },
       {created("a.txt", "hi")}, [](World& w) { put(w.root / "a.txt", "hi!"); }, "a.txt", changed_since,
       std::nullopt, [](World& w) { EXPECT_EQ(text_of(w.root / "a.txt"), "hi!"); }},
      {"an edited file removed after the run is left alone", [](World& w) { put(w.root / "a.txt", "new"); },
       {edited("a.txt", "old", "new")}, [](World& w) { fs::remove(w.root / "a.txt"); }, "a.txt", changed_since,
       std::nullopt, [](World& w) { EXPECT_FALSE(fs::exists(w.root / "a.txt")); }},
      {"a file the run left empty and that is gone now is put back",
       [](World& w) { put(w.root / "a.txt", ""); }, {edited("a.txt", "old", "")},
       [](World& w) { fs::remove(w.root / "a.txt"); }, "a.txt", "", "restore",
       [](World& w) { EXPECT_EQ(text_of(w.root / "a.txt"), "old"); }},
      {"a change whose prior text was never captured is refused", [](World& w) { put(w.root / "a.txt", "x"); },
       {FileChange{"a.txt", std::nullopt, "x", true, false}}, nullptr, "a.txt",
       "runtime error: `a.txt` can't be undone: its content from before the run was never captured, so there is "
       "nothing safe to put back.",
       std::nullopt, [](World& w) { EXPECT_EQ(text_of(w.root / "a.txt"), "x"); }},
      {"a deleted file whose folder is gone cannot be put back", nullptr, {removed("d/a.txt", "old")}, nullptr,
       "d/a.txt", "runtime error: `d/a.txt` can't be put back: the folder it was in no longer exists.", std::nullopt,
       [](World& w) { EXPECT_FALSE(fs::exists(w.root / "d")); }},
      {"a deleted file is created again in its folder",
       [](World& w) { fs::create_directories(w.root / "d"); }, {removed("d/a.txt", "old")}, nullptr, "d/a.txt", "",
       "restore", [](World& w) { EXPECT_EQ(text_of(w.root / "d/a.txt"), "old"); }},
      {"a deleted file that is there again is left alone", nullptr, {removed("a.txt", "old")},
       [](World& w) { put(w.root / "a.txt", "mine"); }, "a.txt",
       "runtime error: `a.txt` is there again after the run deleted it, so it was left alone.", std::nullopt,
       [](World& w) { EXPECT_EQ(text_of(w.root / "a.txt"), "mine"); }},
      {"a deleted file without prior text is nothing to do", nullptr, {removed("a.txt", std::nullopt)}, nullptr,
       "a.txt", "", std::nullopt, [](World& w) { EXPECT_FALSE(fs::exists(w.root / "a.txt")); }},
      {"a path the run did not change", [](World& w) { put(w.root / "a.txt", "new"); },
       {edited("a.txt", "old", "new")}, nullptr, "b.txt",
       "runtime error: `b.txt` can no longer be undone from here: undo only covers what a recent run changed since "
       "the app last started.",
       std::nullopt, nullptr},
      {"the run folder replaced by another at its path",
       [](World& w) { put(w.root / "a.txt", "new"); }, {edited("a.txt", "old", "new")},
       [](World& w) {
         fs::rename(w.root, w.dir / "moved");
         // The new folder has the same path and the same file text as the recorded one, so only
         // the pinned identity can tell them apart.
         put(w.root / "a.txt", "new");
       },
       "a.txt", "shell error: cannot revert `a.txt`: the folder this run worked in has been moved or replaced since",
       std::nullopt,
       [](World& w) {
         // Both copies are checked, since a write through the path would change the first and a
         // write through a kept handle the second.
         EXPECT_EQ(text_of(w.root / "a.txt"), "new");
         EXPECT_EQ(text_of(w.dir / "moved/a.txt"), "new");
       }},
      {"the run folder replaced by a link to itself moved elsewhere",
       [](World& w) { put(w.root / "a.txt", "new"); }, {edited("a.txt", "old", "new")},
       [](World& w) {
         // The link leads back to the very folder that was pinned, so the identity matches and the
         // undo goes ahead; how the path gets there does not matter.
         fs::rename(w.root, w.dir / "moved");
         fs::create_directory_symlink(w.dir / "moved", w.root);
       },
       "a.txt", "", "restore", [](World& w) { EXPECT_EQ(text_of(w.dir / "moved/a.txt"), "old"); }},
      {"a folder on the way swapped for a link is never followed",
       [](World& w) { put(w.root / "sub/a.txt", "new"); }, {edited("sub/a.txt", "old", "new")},
       [](World& w) {
         fs::remove_all(w.root / "sub");
         // The outside file holds exactly the text the run left, so comparing contents would not
         // stop the undo. Only the refusal to pass through the link `sub` does.
         put(w.outside / "a.txt", "new");
         fs::create_directory_symlink(w.outside, w.root / "sub");
       },
       "sub/a.txt", "shell error: cannot revert `sub/a.txt`: sub: Too many levels of symbolic links", std::nullopt,
       [](World& w) { EXPECT_EQ(text_of(w.outside / "a.txt"), "new"); }},
      {"a leaf swapped for a link is never followed", [](World& w) { put(w.root / "a.txt", "new"); },
       {edited("a.txt", "old", "new")},
       [](World& w) {
         fs::remove(w.root / "a.txt");
         put(w.outside / "a.txt", "new");
         fs::create_symlink(w.outside / "a.txt", w.root / "a.txt");
       },
       "a.txt", "shell error: cannot revert `a.txt`: Too many levels of symbolic links", std::nullopt,
       [](World& w) { EXPECT_EQ(text_of(w.outside / "a.txt"), "new"); }},
      {"a leaf swapped for a link while the undo is being recorded stays untouched",
       [](World& w) { put(w.root / "a.txt", "new"); }, {edited("a.txt", "old", "new")},
       [](World& w) {
         // The swap comes after the text check has passed and the row is stored, so the case
         // expects an audited `restore` together with an error. It shows that the earlier check is
         // not relied on when the file is written.
         w.during_audit = [&w] {
           fs::remove(w.root / "a.txt");
           put(w.outside / "a.txt", "new");
           fs::create_symlink(w.outside / "a.txt", w.root / "a.txt");
         };
       },
       "a.txt", "shell error: cannot revert `a.txt`: Too many levels of symbolic links", "restore",
       [](World& w) {
         EXPECT_EQ(text_of(w.outside / "a.txt"), "new");
         // The link must survive too: replacing it with a regular file holding the old text would
         // leave the outside file intact but still change what the intruder put there.
         EXPECT_TRUE(fs::is_symlink(w.root / "a.txt"));
       }},
      {"a FIFO at the path is refused without blocking",
       [](World& w) { put(w.root / "a.txt", "new"); }, {edited("a.txt", "old", "new")},
       [](World& w) {
         fs::remove(w.root / "a.txt");
         // Opening a FIFO for reading normally blocks until a writer appears, and none does here,
         // so a plain open would hang the test. A failed assertion in this lambda leaves only the
         // lambda, not the test.
         ASSERT_EQ(::mkfifo((w.root / "a.txt").c_str(), 0600), 0);
       },
       "a.txt", "shell error: cannot revert `a.txt`: it is not a regular file", std::nullopt, nullptr},
      {"a folder at the path is refused", [](World& w) { put(w.root / "a.txt", "new"); },
       {edited("a.txt", "old", "new")},
       [](World& w) {
         fs::remove(w.root / "a.txt");
         fs::create_directory(w.root / "a.txt");
       },
       "a.txt", "shell error: cannot revert `a.txt`: it is not a regular file", std::nullopt,
       [](World& w) { EXPECT_TRUE(fs::is_directory(w.root / "a.txt")); }},
      {"a path climbing out of the folder is refused", nullptr, {edited("../outside/a.txt", "old", "new")},
       [](World& w) { put(w.outside / "a.txt", "new"); }, "../outside/a.txt",
       "shell error: cannot revert `../outside/a.txt`: path escapes the workspace root: ../outside/a.txt",
       std::nullopt, [](World& w) { EXPECT_EQ(text_of(w.outside / "a.txt"), "new"); }},
      {"an absolute path is refused", nullptr, {edited("/etc/hostname", "old", "new")}, nullptr, "/etc/hostname",
       "shell error: cannot revert `/etc/hostname`: absolute paths are not allowed; use a path relative to the "
       "workspace root",
       std::nullopt, nullptr},
      {"the root itself names no file", nullptr, {edited(".", "old", "new")}, nullptr, ".",
       "shell error: cannot revert `.`: the path names no file", std::nullopt, nullptr},
      {"an undo that cannot be audited changes nothing", [](World& w) { put(w.root / "a.txt", "new"); },
       {edited("a.txt", "old", "new")}, [](World& w) { w.audit_fails = true; }, "a.txt",
       "audit log error: undo was not run because it could not be recorded: disk full", std::nullopt,
       [](World& w) { EXPECT_EQ(text_of(w.root / "a.txt"), "new"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    fs::create_directories(w.root);
    if (c.before_run) c.before_run(w);
    // The pin needs an existing folder, hence the creation above, and it must be taken before
    // `after_run`, so that a folder swapped in later is compared with the one the run worked in.
    auto pin = PinnedRoot::pin(w.root);
    ASSERT_TRUE(pin);
    RecordedRunChanges records;
    records.record("run-1", *pin, c.changes);
    if (c.after_run) c.after_run(w);
    // A failing audit returns before the row is kept, so that case expects no operation. Otherwise
    // the row is stored first and the folder is disturbed second, which leaves a row even when the
    // undo then fails.
    const RevertAudit audit = [&w](const Json& payload) -> Expected<void, std::string> {
      if (w.audit_fails) return std::unexpected(std::string("disk full"));
      w.audit_rows.push_back(payload);
      if (w.during_audit) w.during_audit();
      return {};
    };
    auto result = revert_recorded_file(records, audit, "run-1", c.path);
    // Success is mapped to an empty string, so a case with an empty `error` fails with the full
    // display text if the undo is refused.
    EXPECT_EQ(result ? std::string() : result.error().display(), c.error);
    if (c.operation) {
      ASSERT_EQ(w.audit_rows.size(), 1u);
      // Comparing the dumped payload catches extra keys as well as wrong values. The workspace
      // root is the path as recorded, even where that path has since become a link to the moved
      // folder.
      EXPECT_EQ(w.audit_rows[0].dump(),
                Json({{"operation", *c.operation}, {"run_id", "run-1"}, {"workspace_root", w.root.string()},
                      {"path", c.path}})
                    .dump());
    } else {
      EXPECT_TRUE(w.audit_rows.empty());
    }
    if (c.check) c.check(w);
  }
}

TEST(RevertRecordedFile, ASecondRevertMeetsWhatTheFirstDid) {
  World w;
  put(w.root / "edited.txt", "new");
  put(w.root / "created.txt", "hi");
  auto pin = PinnedRoot::pin(w.root);
  ASSERT_TRUE(pin);
  RecordedRunChanges records;
  // `gone.txt` is recorded as deleted and never written here, so its first undo creates it with
  // "x".
  records.record("r", *pin, {edited("edited.txt", "old", "new"), created("created.txt", "hi"), removed("gone.txt", "x")});
  const RevertAudit audit = [](const Json&) -> Expected<void, std::string> { return {}; };
  // A successful undo does not use up its record: the calls below find the same entries and are
  // judged by what is on disk now.
  for (const char* path : {"edited.txt", "created.txt", "gone.txt"}) EXPECT_TRUE(revert_recorded_file(records, audit, "r", path)) << path;
  // The file now holds "old" while the record expects "new", so the restored text is taken for a
  // later edit.
  EXPECT_FALSE(revert_recorded_file(records, audit, "r", "edited.txt"));  // now differs from what the run left
  EXPECT_TRUE(revert_recorded_file(records, audit, "r", "created.txt"));  // already gone
  // The first undo put the file back, and its presence alone is enough for a refusal, even though
  // it holds the very text that would be restored.
  auto again = revert_recorded_file(records, audit, "r", "gone.txt");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().display().find("is there again"), std::string::npos);
  EXPECT_EQ(text_of(w.root / "gone.txt"), "x");
}

TEST(RecordedRunChangesKeeping, TheNewest32RunsAndOneRecordPerRunId) {
  World w;
  fs::create_directories(w.root);
  auto pin = PinnedRoot::pin(w.root);
  ASSERT_TRUE(pin);
  RecordedRunChanges records;
  // The loop records run-0 to run-32, one more than is kept, so the oldest, run-0, drops out and
  // run-1 becomes the front.
  for (int i = 0; i < 33; ++i) records.record("run-" + std::to_string(i), *pin, {created("f", "x")});
  auto ids = records.run_ids();
  ASSERT_EQ(ids.size(), 32u);
  EXPECT_EQ(ids.front(), "run-1");
  EXPECT_FALSE(records.find("run-0", "f"));
  const RevertAudit audit = [](const Json&) -> Expected<void, std::string> { return {}; };
  // An evicted run gets the same sentence as a path the run never changed, so the caller cannot
  // tell the two apart.
  auto evicted = revert_recorded_file(records, audit, "run-0", "f");
  ASSERT_FALSE(evicted);
  EXPECT_NE(evicted.error().display().find("can no longer be undone from here"), std::string::npos);

  // Recording a known id replaces its entry, so the count stays at 32 and no other run is pushed
  // out. The entry moves to the back as the newest, and its old changes are not merged: `f` is
  // gone and only `g` is found.
  records.record("run-5", *pin, {created("g", "y")});
  ids = records.run_ids();
  EXPECT_EQ(ids.size(), 32u);
  EXPECT_EQ(ids.back(), "run-5");
  EXPECT_FALSE(records.find("run-5", "f"));
  EXPECT_TRUE(records.find("run-5", "g"));
  // A run without changes still drops the older record under its id.
  records.record("run-5", *pin, {});
  EXPECT_FALSE(records.find("run-5", "g"));
  // The empty record is not kept as an entry of its own, so 32 runs become 31.
  EXPECT_EQ(records.run_ids().size(), 31u);
}

// ---- through the dispatcher -----------------------------------------------------------------------

class RevertCommand : public ::testing::Test {
 protected:
  Reply call(const std::string& json) { return testing::call_command(backend_, "agent_revert_file", Json::parse(json)); }

  // The order of these members matters: the environment needs the home path, the context the
  // environment, and the backend the context. Destruction runs in reverse, so the backend ends
  // before its home folder goes away.
  testing::TempDir home_{"velmoria-revert-command"};
  std::shared_ptr<MapEnvironment> env_ = testing::home_environment(home_.path());
  Context context_{env_, std::make_shared<SystemClock>()};
  Backend backend_{context_, nullptr, testing::test_backend_options()};
  testing::TempDir work_{"velmoria-revert-work"};
};

TEST_F(RevertCommand, AnswersNullOnSuccessTheSentenceOtherwiseAndAuditsFirst) {
  put(work_ / "notes/hello.md", "hello");
  auto pin = PinnedRoot::pin(work_.path());
  ASSERT_TRUE(pin);
  // The change goes into the store held by the backend's own app, because that is where the
  // command looks it up; a separate store would leave the command with nothing to undo.
  backend_.app().state<RecordedRunChanges>()->record("run-9", *pin, {created("notes/hello.md", "hello")});

  struct Step {
    std::string args;
    std::string reply;
  };
  // The order counts: the third call removes the file, and the identical fourth finds it gone and
  // answers `null` as well. The first two must leave the file and the record intact.
  const Step steps[] = {
      {R"({"runId":"run-9"})",
       R"("invalid args `path` for command `agent_revert_file`: command agent_revert_file missing required key path")"},
      {R"({"runId":"other","path":"notes/hello.md"})",
       R"("runtime error: `notes/hello.md` can no longer be undone from here: undo only covers what a recent run changed since the app last started.")"},
      {R"({"runId":"run-9","path":"notes/hello.md"})", "null"},
      {R"({"runId":"run-9","path":"notes/hello.md"})", "null"},
  };
  for (const auto& step : steps) EXPECT_EQ(call(step.args).json, step.reply) << step.args;
  EXPECT_FALSE(fs::exists(work_ / "notes/hello.md"));

  // The log is read back from the database file of the same context, so the check covers what was
  // really stored and not just what the command replied.
  auto db = audit::audit_db_path(context_);
  ASSERT_TRUE(db);
  auto store = audit::AuditStore::open(*db);
  ASSERT_TRUE(store);
  auto rows = store->list_raw();
  ASSERT_TRUE(rows);
  std::vector<audit::RawAuditRow> reverts;
  for (const auto& row : *rows)
    if (row.source_workflow == "agent_revert") reverts.push_back(row);
  // Four calls leave one row: the two refused ones and the repeat with nothing to do add none.
  ASSERT_EQ(reverts.size(), 1u);
  EXPECT_EQ(reverts[0].action_type, "fs_write");
  EXPECT_TRUE(reverts[0].user_confirmed);
  EXPECT_EQ(reverts[0].payload.at("operation"), "remove");
  EXPECT_EQ(reverts[0].payload.at("path"), "notes/hello.md");
  EXPECT_EQ(reverts[0].payload.at("run_id"), "run-9");
}

}  // namespace
}  // namespace velmoria::agent
