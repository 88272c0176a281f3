// A row is in the log by the time log_action answers it, even when the process is killed the moment
// after, and on the disk when it asks to be; callers writing at the same time share one commit; a
// write that throws leaves nobody waiting; and the head copied beside the log tells a log deleted
// or replaced across a restart.
#include <signal.h>

#include <atomic>
#include <fstream>
#include <future>
#include <set>
#include <stdexcept>
#include <thread>

#include "audit/chain.h"
#include "audit_fixture.h"
#include "wal_sync_counter.h"
#include "support/app_home.h"
#include "support/file_text.h"
#include "support/headless_process.h"

namespace velmoria::audit::testing {
namespace {

std::uint32_t big_endian(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Transactions committed into the write-ahead log since it last started over: the frames whose
// header records the database's size, which only a transaction's last frame does.
std::size_t wal_commits(const std::filesystem::path& wal) {
  const std::string bytes = velmoria::testing::file_text(wal);
  if (bytes.size() < 32) return 0;
  const std::size_t page = big_endian(bytes, 8);
  std::size_t commits = 0;
  for (std::size_t at = 32; at + 24 + page <= bytes.size(); at += 24 + page) {
    if (bytes.compare(at + 8, 8, bytes, 16, 8) != 0) break;  // a frame left from before the restart
    if (big_endian(bytes, at + 4) != 0) ++commits;
  }
  return commits;
}

// Runs the appending child until it has answered `rows` rows, then kills it mid-commit.
std::vector<std::string> append_then_kill(const velmoria::testing::TempDir& home, std::size_t rows,
                                          const char* durability = "disk") {
  auto child = velmoria::testing::HeadlessProcess::start({VELMORIA_AUDIT_APPEND_CHILD, durability},
                                                         velmoria::testing::child_environment(home.path()),
                                                         home / "child-stderr.txt");
  EXPECT_TRUE(child);
  std::vector<std::string> answered;
  while (child && answered.size() < rows) {
    auto line = child->next_line(30s);
    if (!line) break;
    answered.push_back(*line);
  }
  if (child) child->kill(SIGKILL);  // in the middle of the next commits
  EXPECT_EQ(answered.size(), rows) << velmoria::testing::file_text(home / "child-stderr.txt");
  return answered;
}

TEST_F(AuditTest, EveryAnsweredRowSurvivesTheProcessBeingKilled) {
  for (const char* durability : {"disk", "process", "queued"}) {
    SCOPED_TRACE(durability);
    std::vector<std::string> answered = append_then_kill(home_, 300, durability);  // into data/, as here
    ASSERT_EQ(answered.size(), 300u);

    auto store = open_store();
    std::set<std::string> stored;
    const auto rows = store.list_raw().value();
    for (const auto& row : rows) stored.insert(row.id);
    for (const auto& id : answered) EXPECT_TRUE(stored.contains(id)) << id;
    auto report = verify_chain(store);
    EXPECT_TRUE(report.intact) << report.describe();
    EXPECT_TRUE(report.anchored);
    EXPECT_EQ(report.rows_checked, stored.size());
    std::filesystem::remove_all(home_ / "data");
  }
}

TEST_F(AuditTest, RowsReachTheDiskWhenTheirDurabilityAsks) {
  WalSyncCounter syncs;  // every sync SQLite asks of a write-ahead log from here on
  write(ActionType::Ship, {{"n", "first"}});  // the connection, the schema, the first head copy

  // Rows for the process alone: no sync of their own; only a head copy (at most one a second) syncs.
  syncs.reset();
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(log_action(context_, ActionType::McpCall, std::nullopt, {{"n", i}}, false, Durability::process));
  const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  EXPECT_LE(syncs.count(), static_cast<std::size_t>(whole_seconds.count()));

  // Rows for the disk: each commit synced.
  syncs.reset();
  for (int i = 0; i < 5; ++i) write(ActionType::Ship, {{"n", i}});
  EXPECT_GE(syncs.count(), 5u);

  // Rows of frequent calls too: each is on the disk by the time its id is answered.
  for (int i = 0; i < 5; ++i) {
    syncs.reset();
    ASSERT_TRUE(queue_action(context_, ActionType::McpCall, std::string("mcp_host"), {{"n", i}}, false));
    EXPECT_GE(syncs.count(), 1u) << "row " << i;
  }

  // The head goes beside the log only once the rows it names are on the disk: a copy ahead of a
  // log that a power cut took rows from would read as rows deleted.
  ASSERT_TRUE(log_action(context_, ActionType::McpCall, std::nullopt, {{"n", "unsynced"}}, false, Durability::process));
  std::this_thread::sleep_for(1100ms);  // past the copy's once a second
  syncs.reset();
  auto last = log_action(context_, ActionType::McpCall, std::nullopt, {{"n", "copied"}}, false, Durability::process);
  ASSERT_TRUE(last.has_value());
  auto outside = read_anchor(db_path());
  ASSERT_TRUE(outside && *outside);
  EXPECT_EQ((*outside)->last_hash, last->rolling_hash) << "the head was copied beside the log";
  EXPECT_GE(syncs.count(), 1u) << "the rows it names were synced first";

  auto store = open_store();
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
}

TEST_F(AuditTest, WritersWaitingTogetherShareOneCommit) {
  write(ActionType::Ship, {{"n", 0}});
  const auto wal = std::filesystem::path(db_path().string() + "-wal");
  const std::size_t before = wal_commits(wal);
  ASSERT_GT(before, 0u);

  constexpr int kWriters = 16;
  std::atomic<int> written = 0;
  std::vector<std::jthread> writers;
  {
    // Another client holds the write lock while every writer arrives, then lets go.
    auto holder = Database::open(db_path()).value();
    ASSERT_TRUE(holder.exec("BEGIN IMMEDIATE").has_value());
    for (int i = 0; i < kWriters; ++i)
      writers.emplace_back([&, i] {
        if (log_action(context_, ActionType::Ship, std::nullopt, {{"n", i + 1}}, false)) ++written;
      });
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(holder.exec("ROLLBACK").has_value());
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(written, kWriters);
  EXPECT_EQ(count_rows(), kWriters + 1);
  // The first writer's own row, then everyone who queued behind it in one transaction.
  EXPECT_LE(wal_commits(wal) - before, 3u);
  auto store = open_store();
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_EQ(store.stored_head().value()->rows, static_cast<std::uint64_t>(kWriters + 1));
}

TEST_F(AuditTest, RowsHandedInTogetherGoInOneSyncedCommitInTheirOrder) {
  WalSyncCounter syncs;
  write(ActionType::Ship, {{"n", 0}});
  const auto wal = std::filesystem::path(db_path().string() + "-wal");
  const std::size_t before = wal_commits(wal);

  std::vector<ActionRow> rows;
  for (int i = 1; i <= 5; ++i)
    rows.push_back({ActionType::AgentToolCall, std::string("agent_run:list_dir"), Json{{"n", i}}, i == 3});
  syncs.reset();
  const auto answers = log_actions(context_, rows);
  EXPECT_EQ(wal_commits(wal) - before, 1u);
  EXPECT_GE(syncs.count(), 1u) << "answered once the commit is on the disk";

  auto store = open_store();
  const auto stored = store.list_raw().value();
  ASSERT_EQ(answers.size(), 5u);
  ASSERT_EQ(stored.size(), 6u);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    ASSERT_TRUE(answers[i].has_value()) << answers[i].error().display();
    const auto& row = stored[i + 1];
    EXPECT_EQ(row.id, *answers[i]);
    EXPECT_EQ(row.payload, (Json{{"n", i + 1}}));
    EXPECT_EQ(row.action_type, "agent_tool_call");
    EXPECT_EQ(row.source_workflow, "agent_run:list_dir");
    EXPECT_EQ(row.user_confirmed, i == 2);
  }
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_EQ(store.stored_head().value()->rows, 6u);

  // Rows that cannot be written fail each on its own answer, each told in the log.
  LogCapture log;
  for (const auto& answer : log_actions(Context(std::make_shared<MapEnvironment>(), clock_), rows))
    EXPECT_EQ(answer ? "written" : answer.error().display(), "could not resolve OS-standard app data directory");
  use_data_folder("elsewhere");
  std::ofstream(data_) << "not a folder";  // where the product folder should be
  for (const auto& answer : log_actions(context_, rows))
    EXPECT_EQ(answer ? "written" : answer.error().display(), "io: Not a directory");
  EXPECT_EQ(log.take().size(), 10u);
}

TEST_F(AuditTest, AWriteThatThrowsFailsItsGroupAndLeavesNoWriterWaiting) {
  // A keyring that throws when the writer asks it for the key, under the log's write lock.
  ASSERT_TRUE(audit_db_path(context_));
  HeadKeyring throwing;
  throwing.read = []() -> Expected<std::optional<std::string>, HeadKeyError> { throw std::runtime_error("keyring threw"); };
  install_head_keyring(throwing);

  constexpr int kWriters = 8;
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < kWriters; ++i) {
    auto done = std::make_shared<std::promise<std::string>>();
    answers.push_back(done->get_future());
    // Detached: a writer left hanging must not hang the test with it.
    std::thread([this, i, done] {
      try {
        auto row = log_action(context_, ActionType::Ship, std::nullopt, {{"n", i}}, false);
        done->set_value(row ? std::string("written") : row.error().display());
      } catch (const std::exception& e) {
        done->set_value(std::string("threw: ") + e.what());
      }
    }).detach();
  }
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(30s), std::future_status::ready) << "a writer is still waiting";
    EXPECT_TRUE(answer.get().starts_with("io: ")) << "answered as an error, not thrown";
  }

  install_head_keyring(std::nullopt);
  EXPECT_TRUE(log_action(context_, ActionType::Ship, std::nullopt, {{"n", "after"}}, false).has_value());
}

TEST_F(AuditTest, AHeadHoldingBytesThatAreNotTextIsRecordedNotThrownOn) {
  write(ActionType::Ship, {{"n", 1}});
  std::filesystem::remove(anchor_path(db_path()));
  tamper("DROP TRIGGER audit_head_no_delete; UPDATE audit_head SET last_hash = CAST(X'ff41' AS TEXT)");
  // Another log in between, so that the next write here comes from a fresh connection.
  const auto here = data_;
  use_data_folder("other");
  write(ActionType::Ship, {{"n", "elsewhere"}});
  data_ = here;
  env_->set("XDG_DATA_HOME", data_.string());

  LogCapture log;
  auto row = log_action(context_, ActionType::Ship, std::nullopt, {{"n", 2}}, false);
  ASSERT_TRUE(row.has_value()) << row.error().display();
  EXPECT_EQ(log.containing("does not fit the log").size(), 1u) << ::testing::PrintToString(log.all());
  auto rows = open_store().list_raw().value();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].payload["event"], "head_anchor_not_in_log");
  EXPECT_EQ(rows[2].id, row->id);
}

TEST_F(AuditTest, ALogDeletedOrReplacedWhileNoProcessHadItOpenIsToldAfterTheRestart) {
  struct Case {
    const char* name;
    bool replace;  // by another, intact log; else deleted
  } cases[] = {{"deleted", false}, {"replaced by another log", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_data_folder(c.name);
    (void)append_then_kill(home_, 20);  // the child's HOME is home_; its data folder is data/
    const auto written = home_ / "data" / "Velmoria Studio.dev" / "audit.db";
    auto outside = read_anchor(written);
    ASSERT_TRUE(outside && *outside) << "the head is copied beside the log";
    // The log the child left is gone from the folder the test writes in; only the file beside it
    // is left. Replaced: another intact log of someone else's rows lies there instead.
    ASSERT_TRUE(audit_db_path(context_));
    if (c.replace) {
      auto other = AuditStore::open(db_path());
      ASSERT_TRUE(other && other->append(*clock_, ActionType::Ship, std::nullopt, {{"n", "other"}}, false));
    }
    std::filesystem::rename(anchor_path(written), anchor_path(db_path()));
    // This process never wrote there: only the file beside the log knows its head.
    auto store = open_store();
    auto report = verify_chain(store);
    EXPECT_FALSE(report.intact);
    EXPECT_NE(report.describe().find("head anchor"), std::string::npos) << report.describe();

    auto after = log_action(context_, ActionType::Ship, std::nullopt, {{"n", "after"}}, false);
    ASSERT_TRUE(after.has_value());
    auto rows = store.list_raw().value();
    ASSERT_GE(rows.size(), 2u);
    const auto& notice = rows[rows.size() - 2];
    EXPECT_EQ(notice.action_type, "audit_integrity");
    EXPECT_EQ(notice.payload["event"], "head_anchor_not_in_log");
    EXPECT_EQ(notice.payload["anchor_last_hash"], (*outside)->last_hash);
    EXPECT_EQ(rows.back().id, after->id);
    std::filesystem::remove_all(home_ / "data");
  }
}

}  // namespace
}  // namespace velmoria::audit::testing
