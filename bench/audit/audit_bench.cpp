// The audit log at one million rows: appending (log_action, as every writer calls it, and append
// on an open store) beside raw SQLite inserts of the same rows with the same durability (the
// default rollback journal, synchronous FULL, one transaction per row); and verifying the chain
// beside reading the same rows and hashing the same bytes. An append also redacts its payload and
// then replaces the head anchor beside the database, an atomic file write with two fsyncs of its
// own, which the raw inserts do not pay.
//
// The million-row log (about 500 MB) is built once per run and copied for each append benchmark, so
// every append starts from the same file; it is removed at exit. VELMORIA_BENCH_DIR picks the file
// system (default: the temporary folder); on a RAM file system the fsyncs cost nothing and the
// figures show the work of our own. BM_OpenStore shows what a connection per write would add.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include <benchmark/benchmark.h>

#include "audit/audit_store.h"
#include "audit/canonical_json.h"
#include "audit/chain.h"
#include "core/text/sha256.h"
#include "core/text/time_text.h"
#include "core/text/uuid.h"

namespace {

namespace fs = std::filesystem;
using namespace velmoria;
using namespace velmoria::audit;

constexpr std::int64_t kRows = 1'000'000;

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

// A chained log of a million model-call rows, exactly as log_action would have written them.
fs::path bench_dir() {
  const char* dir = std::getenv("VELMORIA_BENCH_DIR");
  return dir && *dir ? fs::path(dir) : fs::temp_directory_path();
}

// Removes the built log when the program ends.
struct BuiltLog {
  fs::path path;
  ~BuiltLog() { fs::remove(path); }
};

const fs::path& million_row_log() {
  static const BuiltLog built{[] {
    fs::path p = bench_dir() / ("velmoria-bench-audit-1m-" + text::uuid_v4() + ".db");
    (void)AuditStore::open(p).value();  // the real schema
    sqlite3* db = nullptr;
    check(sqlite3_open(p.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA synchronous=OFF; BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, "
                             "user_confirmed, rolling_hash) VALUES (?1, ?2, 'router_invoke', NULL, ?3, 0, ?4)",
                             -1, &insert, nullptr),
          db, "prepare");
    std::optional<std::string> previous;
    auto t = std::chrono::system_clock::now() - std::chrono::hours(24 * 30);
    for (std::int64_t i = 0; i < kRows; ++i) {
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
    if (row_count(p) != kRows) std::abort();
    return p;
  }()};
  return built.path;
}

// A private copy of the million-row log at <dir>/Velmoria Studio.dev/audit.db.
struct Scratch {
  fs::path dir = bench_dir() / ("velmoria-bench-audit-" + text::uuid_v4());
  fs::path db = dir / "Velmoria Studio.dev" / "audit.db";
  Scratch() {
    fs::create_directories(db.parent_path());
    fs::copy_file(million_row_log(), db);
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

// The same row shape and durability, with everything the chain needs already in hand.
void BM_RawSqliteInsert(benchmark::State& state) {
  Scratch scratch;
  sqlite3* db = nullptr;
  check(sqlite3_open(scratch.db.c_str(), &db), db, "open");
  sqlite3_stmt* insert = nullptr;
  check(sqlite3_prepare_v2(db,
                           "INSERT INTO audit_log (id, timestamp_utc, action_type, source_workflow, payload, "
                           "user_confirmed, rolling_hash) VALUES (?1, ?2, 'router_invoke', NULL, ?3, 0, ?4)",
                           -1, &insert, nullptr),
        db, "prepare");
  const std::string payload = canonical_text(canonicalize_value(sample_payload(7))).value();
  const std::string ts = text::rfc3339_utc(std::chrono::system_clock::now());
  for (auto _ : state) {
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
  sqlite3_finalize(insert);
  sqlite3_close(db);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMicrosecond)->MinTime(3.0)->UseRealTime();

void BM_VerifyChain(benchmark::State& state) {
  auto store = AuditStore::open(million_row_log()).value();
  for (auto _ : state) {
    auto report = verify_chain(store);
    if (!report.intact || report.rows_checked != kRows) state.SkipWithError(report.describe().c_str());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_VerifyChain)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor under verification: read the same columns in the same order and hash the same bytes.
void BM_ReadAndHash(benchmark::State& state) {
  std::int64_t bytes = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    check(sqlite3_open_v2(million_row_log().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), db, "open");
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
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReadAndHash)->Unit(benchmark::kMillisecond)->Iterations(3);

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
