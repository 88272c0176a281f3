// The footprint walk over a cache of 100,000 files (1,000 folders of 100), and the start-up cost
// of arming crash capture. The tree is made once under $VELMORIA_BENCH_TREE (default: a folder in
// the system temporary folder) and kept for the compare script's `du -s`.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/context.h"
#include "crash/crash_capture.h"
#include "reliability/footprint.h"

namespace {
namespace fs = std::filesystem;

fs::path tree() {
  static const fs::path root = [] {
    const char* given = std::getenv("VELMORIA_BENCH_TREE");
    fs::path path = given ? fs::path(given) : fs::temp_directory_path() / "velmoria-footprint-bench";
    if (!fs::exists(path / "complete")) {
      for (int d = 0; d < 1000; ++d) {
        fs::path folder = path / "cache" / std::to_string(d);
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f) std::ofstream(folder / std::to_string(f)) << std::string(static_cast<std::size_t>(f * 7), 'x');
      }
      std::ofstream(path / "complete") << "100000 files";
    }
    return path;
  }();
  return root;
}

void BM_DirSize100k(benchmark::State& state) {
  fs::path cache = tree() / "cache";
  for (auto _ : state) benchmark::DoNotOptimize(velmoria::reliability::dir_size_bytes(cache));
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_DirSize100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CacheListing100k(benchmark::State& state) {
  fs::path cache = tree() / "cache";
  for (auto _ : state) benchmark::DoNotOptimize(velmoria::reliability::cache_entries_oldest_first(cache).size());
}
BENCHMARK(BM_CacheListing100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Arming runs once per process; each measured run is a fresh child so the one-shot state holds.
// The child reports how long arm() took (microseconds) through a pipe, then leaves cleanly.
void BM_CrashArm(benchmark::State& state) {
  fs::path home = fs::temp_directory_path() / "velmoria-crash-arm-bench";
  double total_us = 0;
  for (auto _ : state) {
    int channel[2];
    if (pipe(channel) != 0) state.SkipWithError("no pipe");
    pid_t child = fork();
    if (child == 0) {
      auto env = std::make_shared<velmoria::MapEnvironment>();
      env->set("HOME", home.string());
      velmoria::Context context(env, std::make_shared<velmoria::SystemClock>());
      auto start = std::chrono::steady_clock::now();
      velmoria::crash::arm(context, "0.0.0");
      long us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      if (auto pending = velmoria::crash::pending_path()) fs::remove(*pending);
      [[maybe_unused]] auto n = write(channel[1], &us, sizeof us);
      _exit(0);
    }
    close(channel[1]);
    long us = 0;
    [[maybe_unused]] auto n = read(channel[0], &us, sizeof us);
    close(channel[0]);
    waitpid(child, nullptr, 0);
    total_us += static_cast<double>(us);
  }
  state.counters["arm_us"] = total_us / static_cast<double>(state.iterations());
  fs::remove_all(home);
}
BENCHMARK(BM_CrashArm)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
