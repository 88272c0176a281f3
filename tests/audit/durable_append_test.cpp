// A row is in the log, durable, by the time log_action answers it, even when the process is killed
// the moment after; and callers writing at the same time share one commit.
#include <signal.h>

#include <atomic>
#include <set>
#include <thread>

#include "audit/chain.h"
#include "audit_fixture.h"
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

TEST_F(AuditTest, EveryAnsweredRowSurvivesTheProcessBeingKilled) {
  auto child = velmoria::testing::HeadlessProcess::start({VELMORIA_AUDIT_APPEND_CHILD},
                                                         velmoria::testing::child_environment(home_.path()),
                                                         home_ / "child-stderr.txt");
  ASSERT_TRUE(child);
  std::vector<std::string> answered;
  while (answered.size() < 300) {
    auto line = child->next_line(30s);
    if (!line) break;
    answered.push_back(*line);
  }
  child->kill(SIGKILL);  // in the middle of the next commits
  ASSERT_EQ(answered.size(), 300u) << velmoria::testing::file_text(home_ / "child-stderr.txt");

  auto store = open_store();
  std::set<std::string> stored;
  const auto rows = store.list_raw().value();
  for (const auto& row : rows) stored.insert(row.id);
  for (const auto& id : answered) EXPECT_TRUE(stored.contains(id)) << id;
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_TRUE(report.anchored);
  EXPECT_EQ(report.rows_checked, stored.size());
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

}  // namespace
}  // namespace velmoria::audit::testing
