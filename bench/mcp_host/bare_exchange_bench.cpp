// The bare peer of the host's call, in the same program: the same `echo` lines to the same
// published server with no client at all (BareEchoSession), alone and followed by one durable
// insert (the floor of a call whose row is on the disk before it answers), back to back, so that a
// run under `strace -f -c` counts each side's system calls on their own. The log-shaped insert is
// the same floor with the log's own tables and indexes: what the disk costs the host's row with none
// of the host's work.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "bench/support/durable_insert.h"
#include "everything_server.h"

namespace {

using namespace velmoria;

void run_bare(benchmark::State& state, std::optional<bench::InsertShape> durable_insert) {
  auto server = bench::everything_server();
  if (!server) {
    state.SkipWithError(bench::kServerMissing);
    return;
  }
  auto session = bench::BareEchoSession::start(*server);
  if (!session) {
    state.SkipWithError(session.error().c_str());
    return;
  }
  char pattern[] = "/tmp/velmoria-bench-bare-XXXXXX";
  std::optional<std::filesystem::path> folder;
  std::optional<bench::DurableInsert> insert;
  if (durable_insert) {
    if (!::mkdtemp(pattern)) {
      state.SkipWithError("no temporary folder");
      return;
    }
    folder = pattern;
    insert.emplace(*folder / "floor.db", 600, *durable_insert);
  }
  for (auto _ : state) {
    auto answer = session->echo();
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    if (insert) {
      if (auto failed = insert->write()) {
        state.SkipWithError(failed->c_str());
        break;
      }
    }
    benchmark::DoNotOptimize(*answer);
  }
  insert.reset();
  if (folder) {
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
  }
}

void BM_BareJsonRpcEchoStdio(benchmark::State& state) { run_bare(state, std::nullopt); }
BENCHMARK(BM_BareJsonRpcEchoStdio)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

void BM_BareJsonRpcEchoStdioAndDurableInsert(benchmark::State& state) {
  run_bare(state, bench::InsertShape::one_key);
}
BENCHMARK(BM_BareJsonRpcEchoStdioAndDurableInsert)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

void BM_BareJsonRpcEchoStdioAndLogShapedInsert(benchmark::State& state) {
  run_bare(state, bench::InsertShape::log_shaped);
}
BENCHMARK(BM_BareJsonRpcEchoStdioAndLogShapedInsert)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

}  // namespace

namespace {

// The floor of the log's own format: its table and indexes, the chain, the head in the same commit.
void BM_BareJsonRpcEchoStdioAndChainedInsert(benchmark::State& state) { run_bare(state, bench::InsertShape::chained); }
BENCHMARK(BM_BareJsonRpcEchoStdioAndChainedInsert)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

}  // namespace
