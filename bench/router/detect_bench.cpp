// Detection over the five stand-in programs, each of whose --version takes 200 ms: detect_all
// (the runs at once) against the same probes one after another.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/context.h"
#include "router/detect.h"
#include "standins/clis/cli_standins.h"

namespace {
namespace fs = std::filesystem;
using namespace velmoria;

constexpr int kDelayMs = 200;

// The programs installed once in a temporary home, with the delaying scenario.
struct World {
  fs::path home;
  std::shared_ptr<MapEnvironment> env = std::make_shared<MapEnvironment>();
  std::unique_ptr<Context> context;
  std::unique_ptr<standin::clis::CliStandins> clis;

  World() {
    std::string pattern = (fs::temp_directory_path() / "velmoria-detect-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    home = pattern;
    clis = std::make_unique<standin::clis::CliStandins>(home);
    if (!clis->install(home / "bin")) std::abort();
    Json scenario = {{"rules", {{{"args", {"--version"}}, {"play", {{{"delay_ms", kDelayMs}}, {{"builtin", true}}}}}}}};
    if (!clis->scenario(scenario)) std::abort();
    env->set("HOME", home.string());
    env->set("PATH", (home / "bin").string());  // no SHELL: the PATH is this folder alone
    context = std::make_unique<Context>(env, std::make_shared<SystemClock>());
  }
  ~World() {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
};

World& world() {
  static World w;
  return w;
}

// Ports nothing listens on: both servers answer "not running" at once.
constexpr router::LocalPorts kClosed{1, 2};

void BM_DetectAll_FiveProgramsAtOnce(benchmark::State& state) {
  router::DefaultProbeEnv env(*world().context);
  for (auto _ : state) {
    auto rows = router::detect_all_with(env, kClosed);
    if (rows.size() != 5) state.SkipWithError("not all five programs found");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_DetectAll_FiveProgramsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

void BM_DetectAll_FiveProgramsInSequence(benchmark::State& state) {
  router::DefaultProbeEnv env(*world().context);
  for (auto _ : state) {
    std::vector<router::DetectedCli> rows;
    for (auto kind : router::kCliKinds) {
      auto path = env.which(router::program_name(kind));
      if (!path) continue;
      router::DetectedCli row;
      row.kind = kind;
      row.path = *path;
      if (auto output = env.version_output(*path)) row.version = router::extract_version(*output);
      if (kind == router::CliKind::Ollama) row.daemon_running = env.daemon_alive(kClosed.ollama);
      if (kind == router::CliKind::LmStudio) row.daemon_running = env.daemon_alive(kClosed.lmstudio);
      rows.push_back(std::move(row));
    }
    if (rows.size() != 5) state.SkipWithError("not all five programs found");
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_DetectAll_FiveProgramsInSequence)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
