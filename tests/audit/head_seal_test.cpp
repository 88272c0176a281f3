// The head of the log is sealed with a key kept in the keyring: rows removed from the end with both
// heads moved back, a log deleted with the file beside it, or a head written while the keyring was
// locked never verify as intact; a log from before seals verifies, then gains its seal.
#include "audit/head_seal.h"

#include <map>

#include "audit/chain.h"
#include "audit_fixture.h"
#include "commands/audit/audit.h"
#include "core/atomic_file.h"
#include "core/child_process.h"
#include "core/state_file.h"
#include "../support/app_home.h"
#include "support/file_text.h"
#include "support/headless_process.h"

#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace velmoria::audit::testing {
namespace {

// A keyring holding the key and the logs' kept heads, that can be locked.
struct FakeKeyring {
  std::mutex mutex;  // the writer's timer keeps heads from a thread of its own
  std::optional<std::string> key;
  std::map<std::string, std::string> heads;
  bool locked = false;
  bool absent = false;  // no keyring on this system at all
  int writes = 0;
};

class HeadSealTest : public AuditTest {
 protected:
  HeadSealTest() { install(); }
  ~HeadSealTest() override { install_head_keyring(std::nullopt); }

  // As at a start of the process: the writer reads the key afresh.
  void install() {
    install_head_keyring(HeadKeyring{
        [k = keyring_]() -> Expected<std::optional<std::string>, HeadKeyError> {
          if (k->absent) return std::unexpected(HeadKeyError{"no Secret Service", true});
          if (k->locked) return std::unexpected(HeadKeyError{"the collection is locked", false});
          return k->key;
        },
        [k = keyring_](std::string_view key) -> Expected<void, std::string> {
          if (k->locked || k->absent) return std::unexpected(std::string("the keyring cannot be written"));
          k->key = std::string(key);
          ++k->writes;
          return {};
        },
        [k = keyring_](std::string_view log) -> Expected<std::optional<std::string>, HeadKeyError> {
          std::lock_guard lock(k->mutex);
          if (k->locked || k->absent) return std::unexpected(HeadKeyError{"the collection is locked", k->absent});
          auto it = k->heads.find(std::string(log));
          if (it == k->heads.end()) return std::optional<std::string>{};
          return std::optional<std::string>(it->second);
        },
        [k = keyring_](std::string_view log, std::string_view head) -> Expected<void, std::string> {
          std::lock_guard lock(k->mutex);
          if (k->locked || k->absent) return std::unexpected(std::string("the keyring cannot be written"));
          k->heads[std::string(log)] = std::string(head);
          return {};
        }});
  }

  // A whole copy of the log as it is now, to put back later with restore_copy.
  std::filesystem::path copy_log(const std::string& name) {
    const std::filesystem::path copy = home_ / (name + ".db");
    auto db = Database::open(db_path());
    EXPECT_TRUE(db.has_value());
    if (db) {
      EXPECT_TRUE(db->exec(("VACUUM INTO '" + copy.string() + "'").c_str()).has_value());
    }
    return copy;
  }
  void remove_log() {
    for (const char* suffix : {"", "-wal", "-shm", ".anchor"}) std::filesystem::remove(db_path().native() + suffix);
  }
  void restore_copy(const std::filesystem::path& copy) {
    remove_log();
    std::filesystem::copy_file(copy, db_path());
  }

  std::vector<AuditEntry> rows(int n) {
    std::vector<AuditEntry> out;
    for (int i = 0; i < n; ++i) out.push_back(write(ActionType::Ship, {{"n", i}}));
    return out;
  }

  ChainReport verify_sealed() {
    auto store = open_store();
    return verify_chain(store, VerifyRuns{}, read_head_key().value());
  }

  // What the member's "check the log" answers: true, false, or the error's display.
  std::string command_answer() {
    auto answer = commands::verify_audit_chain(context_);
    if (!answer) return answer.error().display();
    return *answer ? "true" : "false";
  }

  // Another client cuts the log after row `keep` and moves both heads back to it.
  void cut_end_and_move_heads(const std::vector<AuditEntry>& written, std::size_t keep) {
    tamper(fmt::format("DELETE FROM audit_log WHERE rowid > {}; UPDATE audit_head SET rows = {}, last_hash = '{}'",
                       keep, keep, written[keep - 1].rolling_hash));
    ASSERT_TRUE(save_state(anchor_path(db_path()), AuditAnchor{keep, written[keep - 1].rolling_hash}));
  }

  std::shared_ptr<FakeKeyring> keyring_ = std::make_shared<FakeKeyring>();
};

TEST_F(HeadSealTest, RowsCutFromTheEndWithBothHeadsMovedBackAreFound) {
  const auto written = rows(5);
  EXPECT_EQ(keyring_->writes, 1) << "the key is made once, at the first row";
  EXPECT_EQ(command_answer(), "true");
  cut_end_and_move_heads(written, 3);

  // The heads alone agree with the cut log: only the seal tells.
  {
    auto store = open_store();
    EXPECT_TRUE(verify_chain(store).intact);
  }
  auto report = verify_sealed();
  EXPECT_FALSE(report.intact);
  EXPECT_TRUE(report.sealed);
  EXPECT_NE(report.describe().find("does not carry its seal"), std::string::npos) << report.describe();
  EXPECT_EQ(command_answer(), "false");
}

// A sealed log many read batches long, verified while rows are written: the rows are read in
// short transactions, and the last of them with the sealed head in one, so every verification
// finds the chain intact, ending at the head as it stood then.
TEST_F(HeadSealTest, AVerificationBesideAWriterEndsAtTheSealedHeadOfItsLastRows) {
  std::vector<ActionRow> batch(kScanRows, ActionRow{ActionType::McpCall, std::nullopt, {{"n", 0}}, false});
  for (int i = 0; i < 20; ++i)
    for (const auto& answer : log_actions(context_, batch, Durability::process)) ASSERT_TRUE(answer.has_value());
  const std::uint64_t before = 20 * kScanRows;

  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  std::thread writer([&] {
    while (!stop.load())
      if (log_action(context_, ActionType::McpCall, std::nullopt, {{"n", 1}}, false, Durability::process)) ++written;
  });
  std::vector<ChainReport> reports;
  for (int i = 0; i < 4; ++i) {
    auto store = open_store();
    reports.push_back(verify_chain(store, VerifyRuns{.checkers = 0}, read_head_key().value()));
  }
  stop.store(true);
  writer.join();
  EXPECT_GT(written.load(), 0);
  for (const auto& report : reports) {
    EXPECT_TRUE(report.intact) << report.describe();
    EXPECT_TRUE(report.sealed);
    EXPECT_GE(report.rows_checked, before);
  }
  EXPECT_EQ(command_answer(), "true");
}

TEST_F(HeadSealTest, ASealThatIsNotTheKeysOrRowsPastTheHeadAreFound) {
  struct Case {
    const char* what;
    std::string sql;
    const char* reason;
  } cases[] = {
      {"seal replaced", "UPDATE audit_head_seal SET mac = '" + std::string(64, 'a') + "'", "does not carry its seal"},
      {"seal removed", "DELETE FROM audit_head_seal", "not sealed"},
      {"seal emptied", "UPDATE audit_head_seal SET mac = NULL", "not sealed"},
      {"head removed", "DROP TRIGGER audit_head_no_delete; DELETE FROM audit_head", "no sealed head"},
  };
  int fresh = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_data_folder("data-" + std::to_string(++fresh));
    keyring_->key.reset();
    install();
    rows(3);
    ASSERT_TRUE(verify_sealed().intact);
    tamper(c.sql);
    auto report = verify_sealed();
    EXPECT_FALSE(report.intact);
    EXPECT_NE(report.describe().find(c.reason), std::string::npos) << report.describe();
  }

  // A row chained correctly onto the sealed head by another client lies past it.
  use_data_folder("appended");
  keyring_->key.reset();
  install();
  const auto written = rows(2);
  const std::string id = "00000000-0000-4000-8000-00000000000a";
  const std::string hash =
      compute_rolling_hash(written[1].rolling_hash, id, written[1].timestamp_utc, "ship", std::nullopt, "{}", false);
  tamper("INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, "
         "rolling_hash) VALUES ('" + id + "', '" + written[1].timestamp_utc + "', 'ship', NULL, '{}', 0, '" + hash + "')");
  auto report = verify_sealed();
  EXPECT_FALSE(report.intact);
  EXPECT_NE(report.describe().find("holds 3 rows but its sealed head records 2"), std::string::npos)
      << report.describe();
}

TEST_F(HeadSealTest, ALogDeletedWithItsHeadFileIsMissingWhileANewInstallIsIntact) {
  // A new install: no key and no log yet; an empty log is intact.
  EXPECT_EQ(command_answer(), "true");
  EXPECT_FALSE(keyring_->key) << "checking makes no key";

  rows(4);
  for (const char* suffix : {"", "-wal", "-shm", ".anchor"})
    std::filesystem::remove(db_path().native() + suffix);
  const std::string missing = command_answer();
  EXPECT_TRUE(missing.starts_with("audit log error: The audit log is missing")) << missing;
  EXPECT_NE(missing.find("Restore audit.db"), std::string::npos) << missing;
  EXPECT_FALSE(std::filesystem::exists(db_path())) << "checking does not start a new log in its place";

  // The next row starts a new log whose first row says where it stands; that log is sealed.
  const AuditEntry after = write(ActionType::Ship, {{"n", "after"}});
  auto stored = open_store().list_raw().value();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].action_type, "audit_integrity");
  // This process still knew the old head; the seal tells that a sealed log stood here.
  EXPECT_EQ(stored[0].payload["event"], "head_anchor_not_in_log");
  EXPECT_EQ(stored[0].payload["head_seal"], "sealed_log_missing");
  EXPECT_EQ(stored[1].id, after.id);
  EXPECT_EQ(command_answer(), "false") << "the new log records that the sealed one vanished";
  EXPECT_EQ(verify_sealed().break_recorded_at, stored[0].timestamp_utc);
}

TEST_F(HeadSealTest, ALockedKeyringIsASentenceAndItsUnsealedHeadIsToldOnceUnlocked) {
  rows(2);
  keyring_->locked = true;
  const std::string locked = command_answer();
  EXPECT_TRUE(locked.starts_with("audit log error: The audit log cannot be checked while the keyring is locked"))
      << locked;
  EXPECT_NE(locked.find("Unlock the keyring"), std::string::npos);

  // A process started while the keyring is locked still writes its rows, unsealed.
  install();
  const AuditEntry unsealed = write(ActionType::Ship, {{"n", "while locked"}});
  EXPECT_FALSE(unsealed.id.empty());
  keyring_->locked = false;
  EXPECT_EQ(command_answer(), "false");
  auto report = verify_sealed();
  EXPECT_NE(report.describe().find("not sealed"), std::string::npos) << report.describe();

  // The next start that has the key says so in the log, then seals the head again.
  install();
  write(ActionType::Ship, {{"n", "unlocked"}});
  auto stored = open_store().list_raw().value();
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[3].payload["event"], "head_left_unsealed") << "a note, not a break";
  EXPECT_EQ(command_answer(), "true");
  EXPECT_EQ(keyring_->writes, 1) << "the key that was there is kept";
}

TEST_F(HeadSealTest, WithNoKeyringAtAllOnlyALogThatWasSealedNeedsOne) {
  keyring_->absent = true;
  EXPECT_EQ(command_answer(), "true") << "a new install";
  rows(2);  // written unsealed: no key can be kept
  EXPECT_EQ(command_answer(), "true") << "checked as a log from before seals";

  // A log sealed while a keyring was there does need it.
  use_data_folder("sealed");
  keyring_->absent = false;
  install();
  rows(2);
  keyring_->absent = true;
  const std::string answer = command_answer();
  EXPECT_TRUE(answer.starts_with("audit log error: The audit log cannot be checked while the keyring is locked"))
      << answer;
}

TEST_F(HeadSealTest, ALogFromBeforeSealsVerifiesThenGainsItsSeal) {
  install_head_keyring(std::nullopt);  // a version that did not seal
  const auto old_rows = rows(3);
  tamper("DROP TABLE audit_head_seal");  // the shape such a version left
  {
    auto store = AuditStore::connect(db_path()).value();
    EXPECT_FALSE(store.stored_seal().value()) << "no seal yet";
  }
  install();
  EXPECT_EQ(command_answer(), "true");
  EXPECT_FALSE(keyring_->key) << "verifying changes nothing";

  const AuditEntry next = write(ActionType::Ship, {{"n", "next"}});
  EXPECT_TRUE(keyring_->key) << "the key was made by the first write";
  auto stored = open_store().list_raw().value();
  ASSERT_EQ(stored.size(), 4u) << "no notice: nothing could have been sealed before";
  EXPECT_EQ(stored[3].id, next.id);
  auto report = verify_sealed();
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_TRUE(report.sealed);

  // From now on the old file-only heads no longer suffice.
  cut_end_and_move_heads(std::vector<AuditEntry>{old_rows[0], old_rows[1], old_rows[2], next}, 3);
  EXPECT_EQ(command_answer(), "false");
}

TEST_F(HeadSealTest, ASealedLogWhoseKeyIsGoneOrNotAKeyCannotBeCheckedAndTheWriterSaysSo) {
  struct Case {
    const char* what;
    std::optional<std::string> keyring_holds;
    const char* recorded;
  } cases[] = {
      {"key deleted", std::nullopt, "nothing"},
      {"key replaced", std::string("not a key at all"), "not_a_key"},
  };
  int fresh = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_data_folder("gone-" + std::to_string(++fresh));
    keyring_->key.reset();
    install();
    const auto written = rows(8);
    cut_end_and_move_heads(written, 3);
    keyring_->key = c.keyring_holds;
    install();  // a new start finds the keyring as it is now

    const std::string answer = command_answer();
    EXPECT_TRUE(answer.starts_with("audit log error: The audit log cannot be checked: it was sealed with a key"))
        << answer;
    EXPECT_EQ(keyring_->key, c.keyring_holds) << "checking makes no key";

    // The next write records the missing key before it makes a new one and seals the head again.
    write(ActionType::Ship, {{"n", "after"}});
    auto stored = open_store().list_raw().value();
    ASSERT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored[3].action_type, "audit_integrity");
    // This process still knew the longer head, so the row names the cut too.
    EXPECT_EQ(stored[3].payload.value("head_seal", stored[3].payload["event"]), "head_key_missing");
    EXPECT_EQ(stored[3].payload["keyring_held"], c.recorded);
    ASSERT_TRUE(keyring_->key);
    EXPECT_NE(keyring_->key, c.keyring_holds);
    EXPECT_EQ(command_answer(), "false");
  }
}

TEST_F(HeadSealTest, ABreakTheWriterFoundKeepsTheLogFromVerifyingWhateverIsWrittenAfter) {
  const auto written = rows(6);
  cut_end_and_move_heads(written, 4);
  clock_->advance(std::chrono::hours(30));
  write(ActionType::Ship, {{"n", "first after"}});
  auto stored = open_store().list_raw().value();
  ASSERT_EQ(stored.size(), 6u);
  ASSERT_EQ(stored[4].action_type, "audit_integrity");
  for (int i = 0; i < 5; ++i) {
    clock_->advance(std::chrono::minutes(1));
    write(ActionType::Ship, {{"n", i}});
  }
  auto report = verify_sealed();
  EXPECT_TRUE(report.intact) << "the chain itself is whole again: " << report.describe();
  EXPECT_EQ(report.break_recorded_at, stored[4].timestamp_utc) << "named at the row that found it";
  EXPECT_EQ(report.break_recorded, stored[4].payload["event"]);
  EXPECT_EQ(command_answer(), "false");
}

TEST_F(HeadSealTest, AWholeCopyOfTheLogFromBeforeTheKeptHeadIsFound) {
  rows(3);
  keep_log_heads();  // as at an exit: the keyring keeps the head of 3 rows
  const std::filesystem::path copy = home_ / "copy.db";
  {
    auto db = Database::open(db_path());
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec(("VACUUM INTO '" + copy.string() + "'").c_str()).has_value());
  }
  // Rows written within the window after the kept head: the copy from before them still passes.
  rows(2);
  EXPECT_EQ(command_answer(), "true");
  keep_log_heads();
  {
    std::lock_guard lock(keyring_->mutex);
    ASSERT_EQ(keyring_->heads.size(), 1u);
    EXPECT_NE(keyring_->heads.begin()->second.find("\"rows\":5"), std::string::npos) << keyring_->heads.begin()->second;
  }
  EXPECT_EQ(command_answer(), "true");

  // The whole older copy put back, anchor file and all: its seal is the key's, but it ends before
  // the head the keyring kept.
  for (const char* suffix : {"", "-wal", "-shm", ".anchor"}) std::filesystem::remove(db_path().native() + suffix);
  std::filesystem::copy_file(copy, db_path());
  install();  // a new start
  EXPECT_EQ(command_answer(), "false");
  // The next start's first write records it, so the evidence outlives the kept head's next move.
  write(ActionType::Ship, {{"n", "on the copy"}});
  auto stored = open_store().list_raw().value();
  ASSERT_EQ(stored.size(), 5u);
  EXPECT_EQ(stored[3].payload["event"], "head_anchor_not_in_log");
  EXPECT_EQ(stored[3].payload["anchor_rows"], 5);
  keep_log_heads();
  EXPECT_EQ(command_answer(), "false");
}

// Two processes whose first writes meet on a keyring without a key: the one that holds the log's
// write lock makes the key, the other reads it once the lock is its turn, so every head is sealed
// with the one key and no write finds a seal it cannot check.
TEST_F(HeadSealTest, TwoProcessesStartingOnAFreshKeyringMakeOneKey) {
  const auto keyring = home_ / "keyring-file";
  constexpr int kRows = 30;
  std::vector<std::string> failures(2);
  {
    std::vector<std::jthread> children;
    for (int n = 0; n < 2; ++n)
      children.emplace_back([&, n] {
        ChildOptions options;
        options.env = velmoria::testing::child_environment(home_.path(), {"ASAN_OPTIONS=detect_leaks=0"});
        options.timeout = std::chrono::seconds(60);
        auto ran = run_child({VELMORIA_AUDIT_APPEND_CHILD, "sealed", std::to_string(kRows), keyring.string()}, options);
        if (!ran) failures[n] = ran.error().display();
        else if (ran->exit_code != 0) failures[n] = ran->stderr_text;
      });
  }
  EXPECT_EQ(failures, (std::vector<std::string>{"", ""}));
  auto key = read_file(keyring);
  ASSERT_TRUE(key);
  auto stored = open_store().list_raw().value();
  std::vector<Json> notices;
  for (const auto& row : stored)
    if (row.action_type == "audit_integrity") notices.push_back(row.payload);
  EXPECT_EQ(stored.size(), 2u * kRows);
  EXPECT_TRUE(notices.empty()) << Json(notices).dump();
  keyring_->key = *key;
  install();
  EXPECT_EQ(command_answer(), "true");
}

// The keyring keeps the head of rows written shortly before the process is killed: a head that
// waits for its window is written when the window closes, not at a next write that never comes.
TEST_F(HeadSealTest, AHeadThatWaitsForItsWindowIsKeptBeforeAKillWithoutAnotherWrite) {
  constexpr int kRows = 6;
  for (const char* durability : {"disk", "process"}) {
    SCOPED_TRACE(durability);
    const auto home = home_ / (std::string("killed-") + durability);  // a log and a keyring of its own
    const auto folder = home / "keyring";
    std::filesystem::create_directories(folder);
    auto child = velmoria::testing::HeadlessProcess::start(
        {VELMORIA_AUDIT_APPEND_CHILD, "kept", durability, std::to_string(kRows), folder.string()},
        velmoria::testing::child_environment(home, {"ASAN_OPTIONS=detect_leaks=0"}), home_ / "child-stderr.txt");
    ASSERT_TRUE(child);
    auto line = child->next_line(60s);
    ASSERT_EQ(line, std::optional<std::string>("written")) << velmoria::testing::file_text(home_ / "child-stderr.txt");
    // The rows after the first came within one window of 200 ms; no row follows them.
    const std::string whole = fmt::format("\"rows\":{}", kRows);
    std::string kept;
    for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
      kept = velmoria::testing::file_text(folder / "head");
      if (kept.find(whole) != std::string::npos) break;
      std::this_thread::sleep_for(20ms);
    }
    child->kill(SIGKILL);
    EXPECT_NE(kept.find(whole), std::string::npos) << kept;
  }
}

// The kept head is the log's whatever its folder is called: "<data>/.", "<data>/x/.." or a link to
// the folder all name one log, so an older copy restored is found under every spelling.
TEST_F(HeadSealTest, EverySpellingOfTheDataFolderReadsTheOneKeptHead) {
  const struct {
    const char* what;
    const char* writes;  // the data folder as the writing process spells it ("@" for a link to it)
    const char* checks;  // and as the checking one does
  } cases[] = {
      {"plain, then with a dot", "", "/."},
      {"with a dot, then plain", "/.", ""},
      {"through a folder and back, then plain", "/x/..", ""},
      {"plain, then through a link", "", "@"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_data_folder("spelt-" + std::to_string(++n));
    std::filesystem::create_directories(data_ / "x");
    const auto link = home_ / ("link-" + std::to_string(n));
    std::filesystem::create_directory_symlink(data_, link);
    auto spelt = [&](std::string_view how) { return how == "@" ? link.string() : data_.string() + std::string(how); };
    keyring_->key.reset();
    env_->set("XDG_DATA_HOME", spelt(c.writes));
    install();
    rows(3);
    keep_log_heads();
    const auto copy = copy_log("before-" + std::to_string(n));
    rows(2);
    keep_log_heads();
    restore_copy(copy);
    env_->set("XDG_DATA_HOME", spelt(c.checks));
    install();  // a new start, with the other spelling
    EXPECT_EQ(command_answer(), "false");
  }

  // A head an older version kept under the path as it was spelt is still read.
  use_data_folder("kept-by-an-older-version");
  keyring_->key.reset();
  env_->set("XDG_DATA_HOME", data_.string() + "/.");
  install();
  rows(3);
  const auto copy = copy_log("older");
  rows(2);
  keep_log_heads();
  {
    std::lock_guard lock(keyring_->mutex);
    auto it = keyring_->heads.find(kept_head_name(db_path()));
    ASSERT_NE(it, keyring_->heads.end());
    const std::string head = it->second;
    keyring_->heads.erase(it);
    keyring_->heads[(data_ / "." / db_path().parent_path().filename() / "audit.db").string()] = head;
  }
  restore_copy(copy);
  install();
  EXPECT_EQ(command_answer(), "false") << "the head kept under the old name is read";
}

// Whoever removes the key with the log does not make the place look like a new install: the head
// the keyring keeps tells that a sealed log stood there.
TEST_F(HeadSealTest, AKeptHeadWithoutItsLogIsAMissingLogWhetherOrNotTheKeyIsThere) {
  struct Case {
    const char* what;
    bool key_removed;
    bool empty_file_left;  // a reader opened the path after the log went
  } cases[] = {
      {"log, head file and key removed", true, false},
      {"log and head file removed, an empty file in their place, key removed", true, true},
      {"log and head file removed, an empty file in their place, key kept", false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    use_data_folder("gone-with-key-" + std::to_string(++n));
    keyring_->key.reset();
    install();
    rows(4);
    keep_log_heads();
    remove_log();
    if (c.key_removed) keyring_->key.reset();
    if (c.empty_file_left) (void)open_store();
    install();  // a new start
    const std::string answer = command_answer();
    EXPECT_TRUE(answer.starts_with("audit log error: The audit log is missing")) << answer;
  }
}

}  // namespace
}  // namespace velmoria::audit::testing
