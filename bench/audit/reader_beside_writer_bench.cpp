// Rows written beside a reader: with no reader, with another connection holding one read snapshot
// from the first row to the last (as a long export would), and with a verification of the whole log
// running again and again on another connection. Each row goes through AuditStore::append_batch
// synced to the disk, as log_action's rows are, on a log of 200k rows. Figures per side: the time
// of one row at the median, the 99th percentile and the longest, and the log's length in pages (the
// longest the writer found after a commit, and its file's length once the reader is gone and a few
// more rows are written).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "audit/audit_store.h"
#include "audit/chain.h"
#include "core/text/uuid.h"

namespace {

namespace fs = std::filesystem;
using namespace velmoria;
using namespace velmoria::audit;
using Steady = std::chrono::steady_clock;

constexpr int kLogRows = 200'000;
enum Reader { none = 0, snapshot_held = 1, verify_looping = 2 };

std::vector<PreparedRow> rows_from(int first, int count) {
  std::vector<PreparedRow> rows;
  for (int i = 0; i < count; ++i)
    rows.push_back(
        prepare_row(ActionType::McpCall, std::nullopt, {{"n", first + i}, {"tool", "read_file"}}, false).value());
  return rows;
}

double at_rank(std::vector<double>& sorted, double rank) {
  return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(rank * static_cast<double>(sorted.size())))];
}

void BM_RowsBesideAReader(benchmark::State& state) {
  const auto reader = static_cast<Reader>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  const char* where = std::getenv("VELMORIA_BENCH_DIR");
  const fs::path dir = (where && *where ? fs::path(where) : fs::temp_directory_path()) /
                       ("velmoria-bench-reader-" + text::uuid_v4());
  const fs::path db = dir / "audit.db";
  fs::create_directories(dir);
  SystemClock clock;
  {
    auto store = AuditStore::open(db).value();
    for (int first = 0; first < kLogRows; first += 1000)
      if (!store.append_batch(clock, rows_from(first, 1000), Durability::process)) std::abort();
  }
  std::vector<double> ms;
  int longest_pages = 0;
  std::uintmax_t file_pages = 0;
  int verifications = 0;
  for (auto _ : state) {
    auto store = AuditStore::open(db).value();
    std::optional<Database> held;
    if (reader == snapshot_held) {
      held.emplace(Database::open(db).value());
      if (!held->exec("BEGIN")) std::abort();
      auto q = held->prepare("SELECT COUNT(*) FROM audit_log").value();
      if (!q.step().value_or(false)) std::abort();
    }
    std::atomic<bool> stop{false};
    std::atomic<int> verified{0};
    std::thread verifier;
    if (reader == verify_looping)
      verifier = std::thread([&] {
        auto own = AuditStore::open(db).value();
        while (!stop.load()) {
          if (!verify_chain(own).intact) std::abort();
          ++verified;
        }
      });
    for (int i = 0; i < rows; ++i) {
      const auto start = Steady::now();
      if (!store.append_batch(clock, rows_from(kLogRows + i, 1), Durability::disk)) std::abort();
      ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - start).count());
      if (store.checkpointer()) longest_pages = std::max(longest_pages, store.checkpointer()->log_pages());
    }
    stop.store(true);
    if (verifier.joinable()) verifier.join();
    verifications = verified.load();
    held.reset();
    // The reader gone: a few more rows, then the log's file as it is left.
    for (int i = 0; i < 300; ++i)
      if (!store.append_batch(clock, rows_from(kLogRows + rows + i, 1), Durability::disk)) std::abort();
    std::error_code ec;
    const auto size = fs::file_size(db.string() + "-wal", ec);
    file_pages = ec ? 0 : size / (4096 + 24);
  }
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = at_rank(ms, 0.50);
  state.counters["p99_ms"] = at_rank(ms, 0.99);
  state.counters["max_ms"] = ms.back();
  state.counters["log_pages_max"] = longest_pages;
  state.counters["wal_file_pages"] = static_cast<double>(file_pages);
  state.counters["verifications"] = verifications;
  fs::remove_all(dir);
}
BENCHMARK(BM_RowsBesideAReader)
    ->ArgNames({"reader", "rows"})
    ->Args({none, 6000})
    ->Args({snapshot_held, 6000})
    ->Args({verify_looping, 6000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
