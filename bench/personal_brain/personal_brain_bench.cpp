// personal_memory_write as the interface invokes it (dispatch, the key checks, the blocking worker,
// the keyring read of the credential, a fresh connection to personal_memory.db, the seal, the
// IMMEDIATE insert, the answer's JSON) beside a bare SQLite open, IMMEDIATE insert of a blob of the
// same size as the sealed envelope, and close: goal within 1.5 times. And personal_todos_fetch of 20
// to-dos (dispatch, the scope check, the worker, bearer and credential reads, one GET on a fresh
// connection, the strict read) beside a bare libcurl GET of the same request: goal within 1.2 times.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <atomic>

#include "auth/personal_plane.h"
#include "bench/support/bare_http.h"
#include "bench/support/bench_backend.h"
#include "personal_brain/memory_store.h"
#include "runtime/http.h"
#include "standins/runtime/routes_personal.h"
#include "standins/runtime/standin.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";
constexpr std::string_view kCredential = "bench-personal-credential";

// The stand-in with the seed workspace's personal layer sealed and 20 to-dos in it.
struct World {
  std::unique_ptr<standin::RuntimeStandin> standin;
  std::string todos_url;
  World() {
    standin = standin::RuntimeStandin::start().value();
    standin::seal_personal_layer(standin->store(), std::string(kTenant), standin->seed().user_id, std::string(kCredential));
    todos_url = standin->base_url() + "/personal/todos";
    for (int i = 0; i < 20; ++i) {
      runtime::HttpRequest request;
      request.method = "POST";
      request.url = todos_url;
      request.timeout = std::chrono::seconds(10);
      request.set_header("Authorization", "Bearer " + standin->seed().bearer);
      request.set_header("X-Personal-Credential", std::string(kCredential));
      request.json_body(Json{{"text", fmt::format("To-do number {}: water the plants on the balcony", i)}});
      auto sent = request.send();
      if (!sent || sent->status != 200) throw std::runtime_error("the stand-in did not take a to-do");
    }
  }
};

World& world() {
  static World w;
  return w;
}

// A back end in a fresh home with the bearer and the personal credential stored.
template <class Body>
void with_backend(benchmark::State& state, const char* name, Body body) {
  World& w = world();
  bench::with_backend(state, {w.standin->base_url(), std::string(kTenant), w.standin->seed().bearer, name},
                      [&](Backend& backend, const Context& context) {
                        if (!auth::store_personal_credential(std::string(kTenant), std::string(kCredential)))
                          state.SkipWithError("bearer or credential not stored");
                        else
                          body(backend, context);
                      });
}

const std::string& memory_body() {
  static const std::string body(2000, 'm');
  return body;
}

// The size of the envelope one write seals, measured once from a real write.
std::atomic<std::size_t> g_envelope_bytes{0};

void BM_PersonalMemoryWrite(benchmark::State& state) {
  with_backend(state, "velmoria-memory-bench", [&](Backend& backend, const Context& context) {
    std::size_t n = 0;
    for (auto _ : state) {
      // A new key every time: each iteration is a real insert, never a replay.
      auto reply = bench::dispatch_and_wait(backend, "personal_memory_write",
                            Json{{"scopeId", kTenant}, {"recordType", "fact"}, {"idempotencyKey", fmt::format("k-{}", n++)},
                                 {"content", Json{{"topic", "close-out"}}}, {"body", memory_body()}});
      if (!reply.ok) {
        state.SkipWithError(reply.json.c_str());
        return;
      }
      benchmark::DoNotOptimize(reply.json);
    }
    auto path = personal_brain::personal_memory_db_path(context);
    sqlite3* db = nullptr;
    if (path && sqlite3_open_v2(path->c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* q = nullptr;
      sqlite3_prepare_v2(db, "SELECT length(envelope) FROM personal_memory_records LIMIT 1", -1, &q, nullptr);
      if (q && sqlite3_step(q) == SQLITE_ROW) g_envelope_bytes = static_cast<std::size_t>(sqlite3_column_int64(q, 0));
      sqlite3_finalize(q);
    }
    sqlite3_close(db);
  });
}
BENCHMARK(BM_PersonalMemoryWrite)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareSqliteImmediateInsert(benchmark::State& state) {
  if (g_envelope_bytes == 0) {
    state.SkipWithError("the memory write ran no insert to measure");
    return;
  }
  velmoria::testing::TempDir home("velmoria-memory-bare");
  const std::string path = (home.path() / "bare.db").string();
  const std::string blob(g_envelope_bytes, 'e');
  {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE r (id TEXT PRIMARY KEY, envelope BLOB NOT NULL)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  std::size_t n = 0;
  for (auto _ : state) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
      state.SkipWithError("open failed");
      sqlite3_close(db);
      return;
    }
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO r (id, envelope) VALUES (?1, ?2)", -1, &insert, nullptr);
    const std::string id = fmt::format("id-{}", n++);
    sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 2, blob.data(), static_cast<int>(blob.size()), SQLITE_STATIC);
    const int stepped = sqlite3_step(insert);
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (stepped != SQLITE_DONE) {
      state.SkipWithError("insert failed");
      return;
    }
  }
  state.counters["blob_bytes"] = static_cast<double>(blob.size());
}
BENCHMARK(BM_BareSqliteImmediateInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PersonalTodosFetch20(benchmark::State& state) {
  with_backend(state, "velmoria-todos-bench", [&](Backend& backend, const Context&) {
    bench::command_loop(state, backend, "personal_todos_fetch", Json{{"scopeId", kTenant}});
  });
}
BENCHMARK(BM_PersonalTodosFetch20)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareCurlTodos(benchmark::State& state) {
  bench::bare_get_loop(state, world().todos_url,
                       {bench::bearer_line(world().standin->seed().bearer), "X-Personal-Credential: " + std::string(kCredential)});
}
BENCHMARK(BM_BareCurlTodos)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
