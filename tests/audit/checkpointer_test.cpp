// The store's checkpoints on a thread of their own: the log stays bounded, the thread ends with
// the store, and nothing answered is lost on the way.
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "audit/chain.h"
#include "audit/checkpointer.h"
#include "audit_fixture.h"

namespace velmoria::audit::testing {
namespace {

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

std::uintmax_t wal_size(const std::filesystem::path& db) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(db.string() + "-wal", ec);
  return ec ? 0 : size;
}

std::vector<PreparedRow> one_row(int n) {
  std::vector<PreparedRow> rows;
  rows.push_back(prepare_row(ActionType::McpCall, std::nullopt, {{"n", n}}, false).value());
  return rows;
}

// Enough commits of one row that their pages, never checkpointed, would be several times the
// hard bound of the log.
constexpr int kStream = 3 * kCheckpointHardPages / 4;

TEST_F(AuditTest, TheLogStaysBoundedUnderASteadyStreamOfRows) {
  auto store = open_store();
  ASSERT_TRUE(store.append_batch(context_.clock(), one_row(-1), Durability::process));
  ASSERT_NE(store.checkpointer(), nullptr);
  auto page = store.database().prepare("PRAGMA page_size").value();
  ASSERT_TRUE(page.step().value());
  const auto page_size = static_cast<std::uintmax_t>(page.column_int64(0));

  std::uintmax_t largest = 0;
  for (int i = 0; i < kStream; ++i) {
    auto written = store.append_batch(context_.clock(), one_row(i), Durability::process);
    ASSERT_TRUE(written) << written.error().display();
    largest = std::max(largest, wal_size(db_path()));
  }
  EXPECT_GT(store.checkpointer()->checkpoints(), 0);
  // Bounded: within twice the hard bound, which leaves room for a checkpointer a loaded machine
  // runs late. Without the thread, or with passive checkpoints only, the log grows to three to four
  // times the hard bound over this stream.
  EXPECT_LE(largest, 2 * kCheckpointHardPages * page_size)
      << "a log of " << largest / page_size << " pages";
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_EQ(report.rows_checked, static_cast<std::uint64_t>(kStream + 1));
}

// A checkpointer thread that runs late (held here, as a loaded machine holds it) leaves the bound
// to the writer: below the hard bound and its step the writer never checkpoints (its commits keep
// their one sync), past it every commit copies the log, so the log stays within a commit of it.
TEST_F(AuditTest, AWriterWhoseCheckpointerRunsLateBoundsTheLogItself) {
  auto store = open_store();
  ASSERT_TRUE(store.append_batch(context_.clock(), one_row(-1), Durability::process));
  ASSERT_NE(store.checkpointer(), nullptr);
  const Checkpointer& checkpointer = *store.checkpointer();
  auto page = store.database().prepare("PRAGMA page_size").value();
  ASSERT_TRUE(page.step().value());
  const auto frame_size = static_cast<std::uintmax_t>(page.column_int64(0)) + 24;
  // The store hands its thread out read-only; holding it is this test's doing alone.
  const_cast<Checkpointer&>(checkpointer).hold(true);
  const int before = checkpointer.checkpoints();

  // Let through: up to the bound the log grows and nobody copies it.
  constexpr int kBound = kCheckpointHardPages + kCheckpointStep;
  int written = 1;
  int pages_per_commit = 0;
  for (int last = checkpointer.log_pages(); checkpointer.log_pages() < kBound - 16 && written < 4 * kBound; ++written) {
    ASSERT_TRUE(store.append_batch(context_.clock(), one_row(written), Durability::process));
    pages_per_commit = std::max(pages_per_commit, checkpointer.log_pages() - last);
    last = checkpointer.log_pages();
  }
  ASSERT_GE(checkpointer.log_pages(), kBound - 16);
  EXPECT_EQ(checkpointer.writer_checkpoints(), 0);
  EXPECT_EQ(checkpointer.checkpoints(), before);

  // Stopped: past the bound, the writer's own checkpoints start the log over, again and again.
  std::uintmax_t largest = 0;
  for (int i = 0; i < kStream; ++i, ++written) {
    ASSERT_TRUE(store.append_batch(context_.clock(), one_row(written), Durability::process));
    largest = std::max(largest, wal_size(db_path()));
  }
  EXPECT_GE(checkpointer.writer_checkpoints(), 2);
  EXPECT_EQ(checkpointer.checkpoints(), before);
  EXPECT_LE(largest, 32 + (kBound + 2 * pages_per_commit) * frame_size) << "a log of " << largest / frame_size << " pages";
  const_cast<Checkpointer&>(checkpointer).hold(false);
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_EQ(report.rows_checked, static_cast<std::uint64_t>(written));
}

// Each checkpoint syncs the database file beside the writer's own syncs: a stream of commits is
// checkpointed once per step of new pages, not after every commit, and what is left once the
// writer falls quiet is copied then, so that its next commit starts the log over.
TEST_F(AuditTest, AStreamIsCheckpointedInStepsAndTheRestOnceTheWriterIsQuiet) {
  auto store = open_store();
  ASSERT_TRUE(store.append_batch(context_.clock(), one_row(-1), Durability::process));
  ASSERT_NE(store.checkpointer(), nullptr);
  auto page = store.database().prepare("PRAGMA page_size").value();
  ASSERT_TRUE(page.step().value());
  const auto frame_size = static_cast<std::uintmax_t>(page.column_int64(0)) + 24;

  // Pages a commit writes, from the log's growth before any checkpoint.
  constexpr int kMeasured = 50;
  const auto log_before = wal_size(db_path());
  for (int i = 0; i < kMeasured; ++i)
    ASSERT_TRUE(store.append_batch(context_.clock(), one_row(i), Durability::process));
  const double pages_per_commit =
      static_cast<double>(wal_size(db_path()) - log_before) / static_cast<double>(frame_size) / kMeasured;
  ASSERT_GT(pages_per_commit, 0.5);

  for (int i = 0; i < kStream; ++i) {
    auto written = store.append_batch(context_.clock(), one_row(i), Durability::process);
    ASSERT_TRUE(written) << written.error().display();
  }
  const int in_stream = store.checkpointer()->checkpoints();
  // One per step of new pages, the hard bound's restarts and a quiet moment or two a loaded
  // machine may give the stream. A checkpoint after every commit past the threshold would be
  // hundreds.
  const int steps = static_cast<int>((kMeasured + kStream) * pages_per_commit / kCheckpointStep);
  EXPECT_GT(in_stream, 0);
  EXPECT_LE(in_stream, steps + 8) << pages_per_commit << " pages a commit";

  // The rest is copied when quiet only for a log past the threshold (below it the log is left to
  // grow, as SQLite's own checkpoints leave it): a step near the stream's end may have started the
  // log over, so the stream goes on until the log is past the threshold again.
  for (int i = 0; store.checkpointer()->log_pages() < kCheckpointPages && i < 4 * kCheckpointPages; ++i)
    ASSERT_TRUE(store.append_batch(context_.clock(), one_row(kStream + 2 + i), Durability::process));
  ASSERT_GE(store.checkpointer()->log_pages(), kCheckpointPages);

  // Quiet now, after one more commit (a few pages to copy, unless the stream's last checkpoint
  // copied everything and that commit started the log over already): the rest is copied within a
  // quiet period or two, and the next commit starts the log over, so it holds that commit's frames
  // alone.
  ASSERT_TRUE(store.append_batch(context_.clock(), one_row(kStream), Durability::process));
  // A step of the stream may still be copying when the stream ends; the quiet checkpoint comes
  // after it (or none is needed, when that step copied everything). So wait until checkpoints have
  // stopped coming for several quiet periods.
  const int before_quiet = store.checkpointer()->checkpoints();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int seen = before_quiet;
  auto settled_since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kCheckpointWhenQuiet);
    const int now = store.checkpointer()->checkpoints();
    if (now != seen) {
      seen = now;
      settled_since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - settled_since >= 20 * kCheckpointWhenQuiet) {
      break;
    }
  }
  ASSERT_TRUE(store.append_batch(context_.clock(), one_row(kStream + 1), Durability::process));
  auto log = store.database().prepare("PRAGMA wal_checkpoint(PASSIVE)").value();
  ASSERT_TRUE(log.step().value());
  EXPECT_LE(log.column_int64(1), static_cast<std::int64_t>(pages_per_commit) + 8)
      << "the log did not start over after the quiet checkpoint";
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
}

TEST_F(AuditTest, TheCheckpointerEndsWithItsStore) {
  const std::size_t before = thread_count();
  {
    auto store = open_store();
    EXPECT_EQ(store.checkpointer(), nullptr) << "a store that never writes starts no thread";
    EXPECT_EQ(thread_count(), before);
    ASSERT_TRUE(store.append_batch(context_.clock(), one_row(0), Durability::process));
    ASSERT_NE(store.checkpointer(), nullptr);
    EXPECT_EQ(thread_count(), before + 1);
    AuditStore moved(std::move(store));  // the thread goes with the connection it hooks
    ASSERT_TRUE(moved.append_batch(context_.clock(), one_row(1), Durability::process));
    EXPECT_EQ(thread_count(), before + 1);
  }
  EXPECT_EQ(thread_count(), before) << "closing the store joined its checkpointer";
}

TEST_F(AuditTest, RowsAnsweredBeforeCloseAreThereAfterReopen) {
  std::vector<std::string> answered;
  {
    auto store = open_store();
    // Past the first checkpoint, so that some rows were copied into the database by the thread
    // and the last ones are still only in the log when the store closes.
    for (int i = 0; i < kCheckpointPages / 2; ++i) {
      auto written = store.append_batch(context_.clock(), one_row(i), Durability::process);
      ASSERT_TRUE(written) << written.error().display();
      answered.push_back(written->front().id);
    }
    ASSERT_NE(store.checkpointer(), nullptr);
    EXPECT_GT(store.checkpointer()->checkpoints(), 0);
  }
  EXPECT_EQ(wal_size(db_path()), 0u) << "the close checkpointed the whole log";
  auto store = open_store();
  const auto rows = store.list_raw().value();
  ASSERT_EQ(rows.size(), answered.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].id, answered[i]);
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
}

}  // namespace
}  // namespace velmoria::audit::testing
