// Replies per second of the headless driver with 20,000 mixed requests in flight: the program is
// started and answers one request first (so start-up is not counted), then the whole load is
// written at once while the replies are read; the clock stops when every id has been answered.
// VELMORIA_BENCH_HEADLESS names another build of the program to measure (to compare two builds).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <thread>
#include <unordered_set>

#include "support/app_home.h"
#include "support/headless_load.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

constexpr std::size_t kInFlight = 20000;

std::string program() {
  const char* other = std::getenv("VELMORIA_BENCH_HEADLESS");
  return other && *other ? other : VELMORIA_HEADLESS_PATH;
}

// Arg 1: the mixed load of the driver's tests; arg 0: only commands that need no blocking-pool work,
// so the driver's own path weighs more.
void BM_DriverRepliesWith20000InFlight(benchmark::State& state) {
  const auto load =
      testing::mixed_driver_load(kInFlight, 0, state.range(0) ? testing::Pools::used : testing::Pools::unused);
  std::size_t replies = 0;
  for (auto _ : state) {
    testing::TempDir home("velmoria-driver-bench");
    auto driver = testing::HeadlessProcess::start(
        {program()}, testing::child_environment(home.path(), {"VELMORIA_RUNTIME_URL=http://127.0.0.1:9"}),
        home / "stderr.txt");
    if (!driver) {
      state.SkipWithError("velmoria-headless did not start");
      return;
    }
    driver->send(R"({"id":"ready","cmd":"peek_pending_deep_link_nav"})" "\n");
    if (!driver->next_line(std::chrono::seconds(60))) {
      state.SkipWithError("velmoria-headless did not answer");
      return;
    }
    auto start = std::chrono::steady_clock::now();
    std::thread writer([&] {
      driver->send(load.input);
      driver->close_input();
    });
    // Distinct ids: a build that writes a reply twice must not finish early by it.
    std::unordered_set<std::string> seen;
    while (seen.size() < kInFlight) {
      auto line = driver->next_line(std::chrono::seconds(60));
      if (!line) break;
      if (!line->starts_with(R"({"id":)")) continue;
      auto end = std::min(line->find(R"(,"ok":)"), line->find(R"(,"err":)"));
      if (end != std::string::npos) seen.insert(line->substr(6, end - 6));
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    writer.join();
    driver->wait(std::chrono::seconds(60));
    replies += seen.size();
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(replies));
  state.counters["replies_per_run"] = static_cast<double>(replies) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DriverRepliesWith20000InFlight)->Arg(1)->Arg(0)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmoria
