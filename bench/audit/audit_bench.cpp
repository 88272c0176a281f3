// The audit log at one million rows: appending (log_action, as every writer calls it, and append
// on an open store) beside raw SQLite inserts of the same rows with the same durability (the
// write-ahead log the store uses, synchronous FULL, one transaction per row); the same with eight
// writers at once, where log_action commits the rows queued meanwhile together and the raw inserts
// take turns on one connection; and verifying the chain at 10k, 100k and 1M rows beside reading
// the same rows and hashing the same bytes. An append also redacts its payload and moves the head
// and its seal (under a key in an in-memory keyring) in the same transaction, which the raw
// inserts do not pay.
//
// The million-row log (about 500 MB) is built once per run and copied for each append benchmark, so
// every append starts from the same file; it is removed at exit. VELMORIA_BENCH_DIR picks the file
// system (default: the temporary folder); on a RAM file system the fsyncs cost nothing and the
// figures show the work of our own. BM_OpenStore shows what a connection per write would add.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "audit/audit_store.h"
#include "audit/canonical_json.h"
#include "audit/chain.h"
#include "audit/head_seal.h"
#include "bench/support/paired.h"
#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "core/text/uuid.h"

namespace {

namespace fs = std::filesystem;
using namespace velmoria;
using namespace velmoria::audit;

constexpr std::int64_t kRows = 1'000'000;

// A row as log_action stores it; the raw side binds the same four texts.
constexpr const char* kInsertRow =
    "INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, rolling_hash) "
    "VALUES (?1, ?2, 'router_invoke', NULL, ?3, 0, ?4)";

Json sample_payload(std::int64_t i) {
  return {{"provider", "anthropic-api"}, {"model", "claude-sonnet"}, {"category", "chat"},
          {"latency_ms", 200 + i % 900},  {"tokens_in", 1000 + i % 4000}, {"tokens_out", 300 + i % 700},
          {"outcome", "ok:done"},         {"is_fallback", i % 17 == 0},  {"tenant_id", "velmoria-dev"}};
}

void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    std::abort();
  }
}

std::int64_t row_count(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return -1;
  }
  sqlite3_stmt* q = nullptr;
  std::int64_t n = -1;
  if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM audit_log", -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
    n = sqlite3_column_int64(q, 0);
  sqlite3_finalize(q);
  sqlite3_close(db);
  return n;
}

fs::path bench_dir() {
  const char* dir = std::getenv("VELMORIA_BENCH_DIR");
  return dir && *dir ? fs::path(dir) : fs::temp_directory_path();
}

// Removes the built log (with its write-ahead log and index) when the program ends.
struct BuiltLog {
  fs::path path;
  BuiltLog() = default;
  BuiltLog(const BuiltLog&) = delete;
  BuiltLog& operator=(const BuiltLog&) = delete;
  ~BuiltLog() {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix, ignored);
  }
};

// A chained log of `rows` model-call rows, exactly as log_action would have written them.
fs::path build_log(std::int64_t rows) {
  fs::path p = bench_dir() / fmt::format("velmoria-bench-audit-{}-{}.db", rows, text::uuid_v4());
  (void)AuditStore::open(p).value();  // the real schema
  sqlite3* db = nullptr;
  check(sqlite3_open(p.c_str(), &db), db, "open");
  check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, kInsertRow, -1, &insert, nullptr), db, "prepare");
  std::optional<std::string> previous;
  auto t = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
  for (std::int64_t i = 0; i < rows; ++i) {
    std::string id = text::uuid_v4();
    std::string ts = text::rfc3339_utc(t + std::chrono::milliseconds(i * 7));
    std::string payload = canonical_text(canonicalize_value(sample_payload(i))).value();
    std::string hash = compute_rolling_hash(previous, id, ts, "router_invoke", std::nullopt, payload, false);
    sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, ts.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 3, payload.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 4, hash.c_str(), -1, SQLITE_TRANSIENT);
    check(sqlite3_step(insert), db, "insert");
    sqlite3_reset(insert);
    previous = std::move(hash);
  }
  sqlite3_finalize(insert);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
  if (row_count(p) != rows) std::abort();
  return p;
}

// Built once per size and run.
const fs::path& log_of(std::int64_t rows) {
  static std::map<std::int64_t, std::unique_ptr<BuiltLog>> built;
  auto& slot = built[rows];
  if (!slot) {
    slot = std::make_unique<BuiltLog>();
    slot->path = build_log(rows);
  }
  return slot->path;
}

const fs::path& million_row_log() { return log_of(kRows); }

// A keyring of one item in memory, new for each copy of the log, so that every append seals the
// head as the application's does (its first makes the key).
void install_memory_head_keyring() {
  auto key = std::make_shared<std::optional<std::string>>();
  auto heads = std::make_shared<std::map<std::string, std::string, std::less<>>>();
  install_head_keyring(HeadKeyring{
      [key]() -> Expected<std::optional<std::string>, HeadKeyError> { return *key; },
      [key](std::string_view k) -> Expected<void, std::string> {
        *key = std::string(k);
        return {};
      },
      [heads](std::string_view log) -> Expected<std::optional<std::string>, HeadKeyError> {
        const auto found = heads->find(log);
        if (found == heads->end()) return std::optional<std::string>();
        return std::optional<std::string>(found->second);
      },
      [heads](std::string_view log, std::string_view head) -> Expected<void, std::string> {
        (*heads)[std::string(log)] = std::string(head);
        return {};
      }});
}

// A private copy of the million-row log at <dir>/Velmoria Studio.dev/audit.db.
struct Scratch {
  fs::path dir = bench_dir() / ("velmoria-bench-audit-" + text::uuid_v4());
  fs::path db = dir / "Velmoria Studio.dev" / "audit.db";
  Scratch() {
    fs::create_directories(db.parent_path());
    fs::copy_file(million_row_log(), db);
    // On the disk before the timing starts: otherwise the first checkpoint's sync, on either side,
    // writes back the whole 500 MB copy inside a timed row.
    int fd = ::open(db.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
    install_memory_head_keyring();
  }
  ~Scratch() { fs::remove_all(dir); }
};

void BM_LogAction(benchmark::State& state) {
  Scratch scratch;
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", scratch.dir.string());
  env->set("XDG_DATA_HOME", scratch.dir.string());
  Context context(env, std::make_shared<SystemClock>());
  std::int64_t i = 0;
  for (auto _ : state) {
    auto entry = log_action(context, ActionType::RouterInvoke, std::nullopt, sample_payload(i++), false);
    if (!entry) state.SkipWithError(entry.error().display().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAction)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

void BM_StoreAppend(benchmark::State& state) {
  Scratch scratch;
  auto store = AuditStore::open(scratch.db).value();
  SystemClock clock;
  std::int64_t i = 0;
  for (auto _ : state) {
    auto entry = store.append(clock, ActionType::RouterInvoke, std::nullopt, sample_payload(i++), false);
    if (!entry) state.SkipWithError(entry.error().display().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StoreAppend)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// A raw connection with the store's durability: the write-ahead log, synchronous FULL for rows
// bound for the disk, NORMAL for rows that need only survive the process.
sqlite3* open_raw(const fs::path& path, Durability durability = Durability::disk) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  const char* pragmas = durability == Durability::disk ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL"
                                                       : "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL";
  check(sqlite3_exec(db, pragmas, nullptr, nullptr, nullptr), db, "pragmas");
  return db;
}

// One raw row in its own transaction, with everything the chain needs already in hand.
void raw_insert(sqlite3* db, sqlite3_stmt* insert, const std::string& ts, const std::string& payload) {
  std::string id = text::uuid_v4();
  std::string hash = text::sha256_hex(id);
  check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db, "begin");
  sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(insert, 2, ts.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(insert, 3, payload.c_str(), -1, SQLITE_STATIC);
  sqlite3_bind_text(insert, 4, hash.c_str(), -1, SQLITE_TRANSIENT);
  check(sqlite3_step(insert), db, "insert");
  sqlite3_reset(insert);
  check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
}

// The same row shape and durability, one writer.
void BM_RawSqliteInsert(benchmark::State& state) {
  Scratch scratch;
  sqlite3* db = open_raw(scratch.db);
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, kInsertRow, -1, &insert, nullptr), db, "prepare");
  const std::string payload = canonical_text(canonicalize_value(sample_payload(7))).value();
  const std::string ts = text::rfc3339_utc(std::chrono::system_clock::now());
  for (auto _ : state) raw_insert(db, insert, ts, payload);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

// log_action and the raw insert alternated row by row, each on its own copy of the log on the
// same disk, so that both see the same disk and load; the counters are each side's mean. The
// argument picks the durability of both sides: 0 synced to the disk, 1 for the process alone.
void BM_Paired_LogActionOverRawInsert(benchmark::State& state) {
  const Durability durability = state.range(0) == 0 ? Durability::disk : Durability::process;
  Scratch ours, theirs;
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", ours.dir.string());
  env->set("XDG_DATA_HOME", ours.dir.string());
  Context context(env, std::make_shared<SystemClock>());
  sqlite3* db = open_raw(theirs.db, durability);
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db, kInsertRow, -1, &insert, nullptr), db, "prepare");
  const std::string payload = canonical_text(canonicalize_value(sample_payload(7))).value();
  const std::string ts = text::rfc3339_utc(std::chrono::system_clock::now());
  std::int64_t i = 0;
  // One row each before the timing, as the raw side's connection is opened before it: log_action
  // opens its connection at its first row (closing the one an earlier benchmark left on a removed
  // log, and counting the million rows once to learn the head).
  auto first = log_action(context, ActionType::RouterInvoke, std::nullopt, sample_payload(i++), false, durability);
  if (!first) state.SkipWithError(first.error().display().c_str());
  raw_insert(db, insert, ts, payload);
  if (first) bench::run_paired(
      state,
      [&]() -> bench::SideFailure {
        auto entry =
            log_action(context, ActionType::RouterInvoke, std::nullopt, sample_payload(i++), false, durability);
        if (!entry) return entry.error().display();
        return std::nullopt;
      },
      [&]() -> bench::SideFailure {
        raw_insert(db, insert, ts, payload);
        return std::nullopt;
      },
      {"log_action_ms", "raw_insert_ms", /*swap_order=*/true});
  sqlite3_finalize(insert);
  sqlite3_close(db);
}
BENCHMARK(BM_Paired_LogActionOverRawInsert)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(1000)->Arg(0)->Arg(1);

// Several writers at once. Thread 0 sets the log up before the threads' loops start and takes it
// down after they have all ended (the benchmark library holds every thread at both points).
// items_per_second is rows per second across all writers.
constexpr int kRowsPerWriter = 400;

struct SharedLog {
  std::unique_ptr<Scratch> scratch;
  std::unique_ptr<Context> context;  // log_action's
  sqlite3* db = nullptr;             // the raw side's one connection, taken in turns
  sqlite3_stmt* insert = nullptr;
  std::mutex turn;
};
SharedLog g_shared;

void BM_LogActionConcurrent(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_shared.scratch = std::make_unique<Scratch>();
    auto env = std::make_shared<MapEnvironment>();
    env->set("HOME", g_shared.scratch->dir.string());
    env->set("XDG_DATA_HOME", g_shared.scratch->dir.string());
    g_shared.context = std::make_unique<Context>(env, std::make_shared<SystemClock>());
  }
  std::int64_t i = static_cast<std::int64_t>(state.thread_index()) * kRowsPerWriter;
  for (auto _ : state) {
    auto entry = log_action(*g_shared.context, ActionType::RouterInvoke, std::nullopt, sample_payload(i++), false);
    if (!entry) state.SkipWithError(entry.error().display().c_str());
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    if (row_count(g_shared.scratch->db) != kRows + static_cast<std::int64_t>(state.threads()) * kRowsPerWriter)
      state.SkipWithError("a row of the writers is missing");
    g_shared.context.reset();
    g_shared.scratch.reset();
  }
}
BENCHMARK(BM_LogActionConcurrent)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kRowsPerWriter)
    ->Threads(1)->Threads(8);

// The raw inserts of as many writers, each row its own transaction and sync on one connection.
void BM_RawSqliteInsertConcurrent(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_shared.scratch = std::make_unique<Scratch>();
    g_shared.db = open_raw(g_shared.scratch->db);
    check(sqlite3_prepare_v2(g_shared.db, kInsertRow, -1, &g_shared.insert, nullptr), g_shared.db, "prepare");
  }
  const std::string payload = canonical_text(canonicalize_value(sample_payload(7))).value();
  const std::string ts = text::rfc3339_utc(std::chrono::system_clock::now());
  for (auto _ : state) {
    std::lock_guard lock(g_shared.turn);
    raw_insert(g_shared.db, g_shared.insert, ts, payload);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    sqlite3_finalize(g_shared.insert);
    sqlite3_close(g_shared.db);
    g_shared.insert = nullptr;
    g_shared.db = nullptr;
    g_shared.scratch.reset();
  }
}
BENCHMARK(BM_RawSqliteInsertConcurrent)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kRowsPerWriter)
    ->Threads(1)->Threads(8);

// Verification at 10k, 100k and 1M rows: the time per row should not grow with the log.
void BM_VerifyChain(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  auto store = AuditStore::open(log_of(rows)).value();
  for (auto _ : state) {
    auto report = verify_chain(store);
    if (!report.intact || static_cast<std::int64_t>(report.rows_checked) != rows) state.SkipWithError(report.describe().c_str());
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_VerifyChain)->Unit(benchmark::kMillisecond)->Arg(10'000)->Iterations(50);
BENCHMARK(BM_VerifyChain)->Unit(benchmark::kMillisecond)->Arg(100'000)->Iterations(10);
BENCHMARK(BM_VerifyChain)->Unit(benchmark::kMillisecond)->Arg(kRows)->Iterations(3);

// The floor under verification: read the same columns in the same order and hash the same bytes.
// Answers the bytes hashed.
std::int64_t read_and_hash(const fs::path& path) {
  std::int64_t bytes = 0;
  sqlite3* db = nullptr;
  check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
  sqlite3_stmt* q = nullptr;
  check(sqlite3_prepare_v2(db,
                           "SELECT id, timestamp_utc, action_type, source_workflow, payload, user_confirmed, "
                           "rolling_hash FROM audit_log ORDER BY rowid",
                           -1, &q, nullptr),
        db, "prepare");
  std::string previous = "genesis";
  text::Sha256 h;
  while (sqlite3_step(q) == SQLITE_ROW) {
    auto col = [&](int i) {
      return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(q, i)),
                              static_cast<std::size_t>(sqlite3_column_bytes(q, i)));
    };
    h.update(previous).update("|").update(col(0)).update("|").update(col(1)).update("|").update(col(2));
    h.update("|").update(col(3)).update("|").update(col(4)).update("|").update(sqlite3_column_int64(q, 5) ? "1" : "0");
    bytes += static_cast<std::int64_t>(previous.size() + col(0).size() + col(1).size() + col(4).size() + 40);
    benchmark::DoNotOptimize(h.finish_hex());
    previous.assign(col(6));
  }
  sqlite3_finalize(q);
  sqlite3_close(db);
  return bytes;
}

void BM_ReadAndHash(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  const fs::path& path = log_of(rows);
  std::int64_t bytes = 0;
  for (auto _ : state) bytes += read_and_hash(path);
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadAndHash)->Unit(benchmark::kMillisecond)->Arg(10'000)->Iterations(50);
BENCHMARK(BM_ReadAndHash)->Unit(benchmark::kMillisecond)->Arg(100'000)->Iterations(10);
BENCHMARK(BM_ReadAndHash)->Unit(benchmark::kMillisecond)->Arg(kRows)->Iterations(3);

// Verification and the read and hash alternated at each size, each going first every other time
// (the one that goes first warms the page cache for the other); the counters are each side's mean.
void BM_Paired_VerifyOverReadAndHash(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  auto store = AuditStore::open(log_of(rows)).value();
  bench::run_paired(
      state,
      [&]() -> bench::SideFailure {
        auto report = verify_chain(store);
        if (!report.intact || static_cast<std::int64_t>(report.rows_checked) != rows) return report.describe();
        return std::nullopt;
      },
      [&]() -> bench::SideFailure {
        benchmark::DoNotOptimize(read_and_hash(log_of(rows)));
        return std::nullopt;
      },
      {"verify_ms", "read_hash_ms", /*swap_order=*/true});
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Paired_VerifyOverReadAndHash)->Unit(benchmark::kMillisecond)->Arg(10'000)->Iterations(50);
BENCHMARK(BM_Paired_VerifyOverReadAndHash)->Unit(benchmark::kMillisecond)->Arg(100'000)->Iterations(10);
BENCHMARK(BM_Paired_VerifyOverReadAndHash)->Unit(benchmark::kMillisecond)->Arg(kRows)->Iterations(3);

// What a write would pay to open its own connection and run the schema script, which log_action
// avoids by keeping its connection between writes.
void BM_OpenStore(benchmark::State& state) {
  Scratch scratch;
  for (auto _ : state) {
    auto store = AuditStore::open(scratch.db);
    if (!store) state.SkipWithError(store.error().display().c_str());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpenStore)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
