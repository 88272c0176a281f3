// What a program probe costs when the stand-in plays the program: `claude --version` from start
// to exit, against /bin/true (the cheapest program there is), both through run_child with the
// same options. The application runs "--version" once per installed program on every detection.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include "core/child_process.h"
#include "standins/clis/cli_standins.h"

namespace {

using velmoria::ChildOptions;
using velmoria::run_child;

// One home for the whole run: the programs installed once, no scenario (the default answers).
struct Home {
  Home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmoria-bench-clis-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    velmoria::standin::clis::CliStandins clis(path);
    if (!clis.install(path / "bin")) std::abort();
    options.env = std::vector<std::string>{"HOME=" + path.string(), "PATH=/usr/bin:/bin"};
  }
  ~Home() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
  ChildOptions options;
};

Home& home() {
  static Home h;
  return h;
}

void run_or_fail(benchmark::State& state, const std::vector<std::string>& argv) {
  auto result = run_child(argv, home().options);
  if (!result || result->exit_code != 0) state.SkipWithError("the program did not exit cleanly");
}

void BM_StandinClaudeVersion(benchmark::State& state) {
  const std::vector<std::string> argv = {(home().path / "bin" / "claude").string(), "--version"};
  for (auto _ : state) run_or_fail(state, argv);
}

void BM_BinTrue(benchmark::State& state) {
  const std::vector<std::string> argv = {"/bin/true"};
  for (auto _ : state) run_or_fail(state, argv);
}

BENCHMARK(BM_BinTrue)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_StandinClaudeVersion)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
