// A reader beside the writer: a snapshot held on another connection (a long export or verification
// holds one) never holds a row back, the log is bounded again once the reader lets go, and a
// verification or an export of a large log reads in short transactions, so that the log stays
// bounded while it runs and the answer is still whole.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "audit/chain.h"
#include "audit/checkpointer.h"
#include "audit_fixture.h"

namespace velmoria::audit::testing {
namespace {

using Clock = std::chrono::steady_clock;

// No row may wait longer than this for its commit, whatever a reader does.
constexpr auto kLongestRow = std::chrono::seconds(1);
// The log's bound under a stream of commits (the bound test's own): room for a checkpointer a
// loaded machine runs late.
constexpr int kBoundPages = 2 * kCheckpointHardPages;

std::uintmax_t wal_size(const std::filesystem::path& db) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(db.string() + "-wal", ec);
  return ec ? 0 : size;
}

std::vector<PreparedRow> rows_of(int first, int count) {
  std::vector<PreparedRow> rows;
  rows.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    rows.push_back(prepare_row(ActionType::McpCall, std::nullopt, {{"n", first + i}}, false).value());
  return rows;
}

// The longest time one append took, and how many were written.
struct Stream {
  Clock::duration longest{};
  int written = 0;
  int longest_log_pages = 0;
};

class ReaderBesideWriterTest : public AuditTest {
 protected:
  // One append of one row, timed.
  void append_timed(AuditStore& store, Stream& stream) {
    const auto start = Clock::now();
    auto written = store.append_batch(context_.clock(), rows_of(stream.written, 1), Durability::process);
    stream.longest = std::max(stream.longest, Clock::now() - start);
    ASSERT_TRUE(written) << written.error().display();
    ++stream.written;
    stream.longest_log_pages = std::max(stream.longest_log_pages, store.checkpointer()->log_pages());
  }

  std::uintmax_t frame_size(AuditStore& store) {
    auto page = store.database().prepare("PRAGMA page_size").value();
    EXPECT_TRUE(page.step().value());
    return static_cast<std::uintmax_t>(page.column_int64(0)) + 24;
  }
};

std::string ms(Clock::duration d) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()) + " ms";
}

TEST_F(ReaderBesideWriterTest, AReaderHoldingASnapshotHoldsNoRowBackAndTheLogIsBoundedOnceItLetsGo) {
  auto store = open_store();
  Stream stream;
  append_timed(store, stream);
  ASSERT_NE(store.checkpointer(), nullptr);
  const auto frame = frame_size(store);

  // Another connection holding a read transaction, as a long export holds one.
  auto reader = Database::open(db_path()).value();
  ASSERT_TRUE(reader.exec("BEGIN").has_value());
  {
    auto q = reader.prepare("SELECT COUNT(*) FROM audit_log").value();
    ASSERT_TRUE(q.step().value());
    EXPECT_EQ(q.column_int64(0), 1);
  }
  // Past the hard bound and past the size the log's file is cut back to: every checkpoint, the
  // thread's and the writer's own, meets the reader.
  constexpr int kMostRows = 40 * kCheckpointHardPages;
  while (store.checkpointer()->log_pages() < kLogFileKeptPages + kCheckpointStep && stream.written < kMostRows)
    ASSERT_NO_FATAL_FAILURE(append_timed(store, stream));
  ASSERT_GE(store.checkpointer()->log_pages(), kLogFileKeptPages + kCheckpointStep)
      << "the reader's snapshot did not hold the log: the test no longer shows what it is for";
  EXPECT_LT(stream.longest, kLongestRow) << "a row waited " << ms(stream.longest) << " beside the reader";
  {
    // The reader's snapshot is still the one it took: one row.
    auto q = reader.prepare("SELECT COUNT(*) FROM audit_log").value();
    ASSERT_TRUE(q.step().value());
    EXPECT_EQ(q.column_int64(0), 1);
  }
  ASSERT_TRUE(reader.exec("COMMIT").has_value());

  // Let go: within a few commits the log starts over, its file is cut back, and from then on it
  // keeps the bound under a steady stream.
  const int held_rows = stream.written;
  int restarted_after = -1;
  for (int i = 0; i < 4 * kCheckpointStep && restarted_after < 0; ++i) {
    ASSERT_NO_FATAL_FAILURE(append_timed(store, stream));
    if (store.checkpointer()->log_pages() < kCheckpointPages) restarted_after = i + 1;
  }
  ASSERT_GT(restarted_after, 0) << "the log never started over once the reader let go";
  EXPECT_LE(wal_size(db_path()), 32 + (kLogFileKeptPages + kCheckpointStep) * frame)
      << "the log's file kept the size the reader let it grow to: " << wal_size(db_path()) / frame << " pages";
  Stream after;
  after.written = stream.written;
  for (int i = 0; i < 3 * kCheckpointHardPages / 4; ++i) ASSERT_NO_FATAL_FAILURE(append_timed(store, after));
  EXPECT_LE(after.longest_log_pages, kBoundPages);
  EXPECT_LE(wal_size(db_path()), 32 + (kLogFileKeptPages + kCheckpointStep) * frame);
  EXPECT_LT(after.longest, kLongestRow) << "a row waited " << ms(after.longest);

  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_EQ(report.rows_checked, static_cast<std::uint64_t>(after.written));
  EXPECT_GT(held_rows, kCheckpointHardPages / 4);
}

// A log several batches long, verified and exported again and again on another connection while
// rows are written: each verification finds the chain intact up to a row at least as new as the
// log when it began, each export holds every row written before it began, no row waits long, and
// the log keeps its bound throughout.
TEST_F(ReaderBesideWriterTest, VerifyingAndExportingALargeLogBesideAWriterKeepTheBoundAndReadWhole) {
  constexpr int kLogRows = 60 * kScanRows;
  {
    auto store = open_store();
    for (int first = 0; first < kLogRows; first += kScanRows) {
      auto written = store.append_batch(context_.clock(), rows_of(first, kScanRows), Durability::process);
      ASSERT_TRUE(written) << written.error().display();
    }
  }
  auto store = open_store();
  Stream stream;
  stream.written = kLogRows;
  append_timed(store, stream);
  ASSERT_NE(store.checkpointer(), nullptr);

  std::atomic<bool> stop{false};
  std::atomic<int> verified{0};
  std::atomic<int> exported{0};
  std::atomic<int> written_so_far{stream.written};
  std::vector<std::string> failures;  // the reader's alone until it is joined
  std::thread readers([&] {
    auto own = AuditStore::open(db_path());
    if (!own) {
      failures.push_back(own.error().display());
      return;
    }
    while (!stop.load()) {
      const int before = written_so_far.load();
      // Checked on the reader's thread alone, so that it runs as long as a large log takes.
      auto report = verify_chain(*own, VerifyRuns{.checkers = 0});
      if (!report.intact) failures.push_back("verify: " + report.describe());
      else if (report.rows_checked < static_cast<std::uint64_t>(before))
        failures.push_back("verify read " + std::to_string(report.rows_checked) + " rows of " + std::to_string(before));
      ++verified;
      const int before_export = written_so_far.load();
      auto document = export_audit_log(*own, "csv");
      if (!document) {
        failures.push_back(document.error());
      } else {
        const auto lines = std::count(document->begin(), document->end(), '\n') - 1;  // less the header
        if (lines < before_export)
          failures.push_back("export held " + std::to_string(lines) + " rows of " + std::to_string(before_export));
      }
      ++exported;
    }
  });

  // Rows for as long as it takes the reader to go through the log a few times, and at least a
  // stream long enough to pass the hard bound several times over.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while ((verified.load() < 3 || stream.written < kLogRows + 3 * kCheckpointHardPages / 4) && Clock::now() < deadline) {
    ASSERT_NO_FATAL_FAILURE(append_timed(store, stream));
    written_so_far.store(stream.written);
  }
  stop.store(true);
  readers.join();
  for (const auto& failure : failures) ADD_FAILURE() << failure;
  EXPECT_GE(verified.load(), 3);
  EXPECT_GE(exported.load(), 3);
  EXPECT_LT(stream.longest, kLongestRow) << "a row waited " << ms(stream.longest) << " beside the reader";
  EXPECT_LE(stream.longest_log_pages, kBoundPages) << "the log grew to " << stream.longest_log_pages << " pages";
  auto report = verify_chain(store);
  EXPECT_TRUE(report.intact) << report.describe();
  EXPECT_EQ(report.rows_checked, static_cast<std::uint64_t>(stream.written));
}

// The scan resumes after the last row of each batch: every row once, in order, at every edge of
// a batch, and a visitor that stops ends it there.
TEST_F(ReaderBesideWriterTest, AScanInBatchesVisitsEveryRowOnceInOrder) {
  struct Case {
    int rows;
    int stop_at;  // 0: never
  };
  const Case cases[] = {{0, 0},
                        {1, 0},
                        {kScanRows - 1, 0},
                        {kScanRows, 0},
                        {kScanRows + 1, 0},
                        {2 * kScanRows, 0},
                        {2 * kScanRows + 1, kScanRows},
                        {2 * kScanRows + 1, kScanRows + 1}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows, stopping at " + std::to_string(c.stop_at));
    use_data_folder("scan-" + std::to_string(n++));
    auto store = open_store();
    if (c.rows > 0) {
      ASSERT_TRUE(store.append_batch(context_.clock(), rows_of(0, c.rows), Durability::process));
    }
    std::vector<std::int64_t> seen;
    std::int64_t after = 0;
    ASSERT_TRUE(store.scan_raw_after(after, [&](const RawRowView& row) {
      seen.push_back(Json::parse(row.payload_text)["n"].get<std::int64_t>());
      return c.stop_at == 0 || static_cast<int>(seen.size()) < c.stop_at;
    }));
    const int expected = c.stop_at == 0 ? c.rows : c.stop_at;
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(expected));
    for (int i = 0; i < expected; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);
    // No read transaction is left open behind the scan: a new one begins.
    EXPECT_TRUE(store.database().exec("BEGIN").has_value());
    EXPECT_TRUE(store.database().exec("COMMIT").has_value());
    // Resuming from where it stopped gives the rest.
    std::int64_t rest = 0;
    ASSERT_TRUE(store.scan_raw_after(after, [&](const RawRowView&) { return ++rest > 0; }));
    EXPECT_EQ(rest, c.rows - expected);
  }
}

}  // namespace
}  // namespace velmoria::audit::testing
