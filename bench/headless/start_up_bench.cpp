// A one-line script through velmoria-headless beside the same line through the bare parse-and-reply
// loop (bare_line_loop.cpp), each a whole process: started, fed the line, its reply read, exited.
// Pairs alternate which side goes first, so a change in the machine's load falls on both. Each
// pair's figures go to standard error; the counters are each side's median and their ratio.
// The driver gets a home of its own (made by a first run, not timed), no session bus, and a
// runtime URL at a closed loopback port, as a script run on its own would.
// VELMORIA_BENCH_HEADLESS names another build of the driver to measure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/child_process.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

constexpr std::string_view kLine = R"({"id":"1","cmd":"peek_pending_deep_link_nav"})" "\n";
constexpr std::string_view kReply = R"({"id":"1","ok":null})" "\n";

std::string driver_program() {
  const char* other = std::getenv("VELMORIA_BENCH_HEADLESS");
  return other && *other ? other : VELMORIA_HEADLESS_PATH;
}

// One run of `argv` on the line; its wall time in ms, or none when it failed or answered otherwise.
std::optional<double> one_run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  ChildOptions options;
  options.env = env;
  options.stdin_bytes = std::string(kLine);
  options.stderr_to_null = true;
  options.timeout = std::chrono::seconds(30);
  const auto start = std::chrono::steady_clock::now();
  auto result = run_child(argv, options);
  const auto took = std::chrono::steady_clock::now() - start;
  if (!result || !result->succeeded() || result->stdout_text != kReply) return std::nullopt;
  return std::chrono::duration<double, std::milli>(took).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_OneLineScriptBesideBareLoop(benchmark::State& state) {
  testing::TempDir home("velmoria-start-up-bench");
  const auto env = testing::child_environment(home.path(), {"VELMORIA_RUNTIME_URL=http://127.0.0.1:9"});
  const std::vector<std::string> ours = {driver_program()};
  const std::vector<std::string> bare = {VELMORIA_BARE_LINE_LOOP_PATH, "peek_pending_deep_link_nav=null"};
  // The home's first making is not what a script pays on later runs.
  if (!one_run(ours, env) || !one_run(bare, env)) {
    state.SkipWithError("a program did not answer its line");
    return;
  }
  std::vector<double> ours_ms, bare_ms;
  for (auto _ : state) {
    const bool ours_first = ours_ms.size() % 2 == 0;
    std::optional<double> a, b;
    if (ours_first) {
      a = one_run(ours, env);
      b = one_run(bare, env);
    } else {
      b = one_run(bare, env);
      a = one_run(ours, env);
    }
    if (!a || !b) {
      state.SkipWithError("a program did not answer its line");
      return;
    }
    state.SetIterationTime((*a + *b) / 1000);
    ours_ms.push_back(*a);
    bare_ms.push_back(*b);
    fmt::print(stderr, "pair {:2} ({} first): driver {:.2f} ms, bare {:.2f} ms\n", ours_ms.size(),
               ours_first ? "driver" : "bare", *a, *b);
  }
  if (ours_ms.empty()) return;
  state.counters["driver_median_ms"] = median(ours_ms);
  state.counters["bare_median_ms"] = median(bare_ms);
  state.counters["ratio"] = median(ours_ms) / median(bare_ms);
}

BENCHMARK(BM_OneLineScriptBesideBareLoop)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmoria
