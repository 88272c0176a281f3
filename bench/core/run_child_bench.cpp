// A program run by run_child (under its keeper) beside the same program started by spawn_program
// and supervised alike without one, from a process holding 20 MB and 300 MB of written memory: the
// keeper's start must cost the same whatever the caller's size. Alternated call by call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/child_process.h"
#include "core/spawn.h"

namespace velmoria {
namespace {

double timed(const auto& run) {
  const auto start = std::chrono::steady_clock::now();
  auto result = run();
  if (!result || result->exit_code != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_RunChildBesideSpawnAlone(benchmark::State& state) {
  std::vector<char> ballast(static_cast<std::size_t>(state.range(0)) << 20);
  std::memset(ballast.data(), 1, ballast.size());
  ChildOptions options;
  options.timeout = std::chrono::seconds(10);
  const std::vector<std::string> argv = {"/bin/true"};
  auto kept = [&] { return run_child(argv, options); };
  auto alone = [&] {
    return run_started_child(
        argv[0],
        [&](const SpawnStreams& streams) {
          return spawn_program(argv[0], argv, options.env, options.cwd, streams, SpawnGroup::Own);
        },
        options);
  };
  std::vector<double> kept_ms, alone_ms;
  for (auto _ : state) {
    const bool kept_first = kept_ms.size() % 2 == 0;
    const double a = kept_first ? timed(kept) : timed(alone);
    const double b = kept_first ? timed(alone) : timed(kept);
    if (a < 0 || b < 0) {
      state.SkipWithError("a program did not run");
      return;
    }
    kept_ms.push_back(kept_first ? a : b);
    alone_ms.push_back(kept_first ? b : a);
    state.SetIterationTime((a + b) / 1000);
  }
  if (kept_ms.empty()) return;
  std::sort(kept_ms.begin(), kept_ms.end());
  std::sort(alone_ms.begin(), alone_ms.end());
  state.counters["kept_median_ms"] = kept_ms[kept_ms.size() / 2];
  state.counters["alone_median_ms"] = alone_ms[alone_ms.size() / 2];
}
BENCHMARK(BM_RunChildBesideSpawnAlone)->Arg(20)->Arg(300)->UseManualTime()->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmoria
