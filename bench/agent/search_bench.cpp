// The agent's grep tool against `grep -rn` on one generated tree: 10,000 text files of about 4 KiB
// (about 40 MiB) in 100 folders, plus a node_modules folder both sides skip. Two patterns: a rare
// literal and an alternation. Both sides run in the same process and cache state (a warm-up pass
// first); the system grep runs with the same exclusions in C.UTF-8, and is started as a child for
// every iteration, as the tool itself would be. Each pattern matches well under the tool's 300-line
// cap, so both sides read the whole tree. `rg` is measured beside them when it is installed.
// The paired benchmarks alternate the tool with `rg` (and with `grep -rn`) call by call, so both
// sides see the same load; their counters are each side's mean and the ratio, tool over the other.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "agent/tools/search.h"
#include "bench/support/paired.h"
#include "core/child_process.h"

namespace {

namespace fs = std::filesystem;
using namespace velmoria;

constexpr const char* kRareLiteral = "velmoria_rare_needle";
constexpr const char* kAlternation = "(ERROR|FATAL)_[0-9]+";

struct Tree {
  Tree() {
    std::string pattern = (fs::temp_directory_path() / "velmoria-bench-search-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    root = pattern;
    const std::string filler =
        "the quick brown fox jumps over the lazy dog while the build runs and the tests pass quietly\n";
    std::size_t rare = 0, alternation = 0;
    for (int d = 0; d < 100; ++d) {
      fs::path folder = root / fmt::format("pkg{:02d}", d) / "src";
      fs::create_directories(folder);
      for (int f = 0; f < 100; ++f) {
        const int n = d * 100 + f;
        std::string text;
        text.reserve(4200);
        for (int line = 0; line < 44; ++line) {
          text += fmt::format("{:05d}:{:02d} ", n, line);
          text += filler;
        }
        if (n % 97 == 0) {
          text += fmt::format("ERROR_{} failed in module {}\n", n, d);
          ++alternation;
        }
        if (n % 131 == 0) {
          text += fmt::format("FATAL_{} stopped\n", n);
          ++alternation;
        }
        if (n % 2500 == 7) {
          text += fmt::format("marker {} here\n", kRareLiteral);
          ++rare;
        }
        std::ofstream(folder / fmt::format("file{:03d}.txt", f), std::ios::binary) << text;
      }
    }
    // Skipped by both sides; it would add matches if either searched it.
    fs::create_directories(root / "node_modules" / "dep");
    for (int f = 0; f < 200; ++f)
      std::ofstream(root / "node_modules" / "dep" / fmt::format("m{}.js", f)) << kRareLiteral << " ERROR_1\n";
    workspace.emplace(agent::Workspace::create(root).value());
    if (rare == 0 || alternation == 0 || alternation > 250) std::abort();
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path root;
  std::optional<agent::Workspace> workspace;
};

Tree& tree() {
  static Tree generated;
  return generated;
}

const char* pattern_of(std::int64_t which) { return which == 0 ? kRareLiteral : kAlternation; }

std::size_t tool_grep(const char* pattern) {
  agent::Grep grep;
  auto result = grep.run_detailed(Json{{"pattern", pattern}}, agent::ToolContext::of(*tree().workspace));
  if (!result || result->is_error) std::abort();
  return result->text.size();
}

std::optional<std::string> run_program(std::vector<std::string> argv) {
  ChildOptions options;
  options.env = {"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
  options.cwd = tree().root;
  options.timeout = std::chrono::seconds(120);
  auto ran = run_child(argv, options);
  if (!ran || !ran->exit_code || *ran->exit_code > 1) return std::nullopt;
  return ran->stdout_text;
}

std::vector<std::string> system_grep_argv(const char* pattern) {
  return {"grep", "-rnE", "--exclude-dir=.git", "--exclude-dir=dist", "--exclude-dir=.next", "--exclude-dir=target",
          "--exclude-dir=node_modules", pattern, "."};
}

std::vector<std::string> ripgrep_argv(const char* pattern) {
  return {"rg", "-n", "--no-heading", "--no-ignore", "--hidden", "-g", "!.git", "-g", "!dist", "-g", "!.next",
          "-g", "!target", "-g", "!node_modules", "-e", pattern, "."};
}

void BM_ToolGrep(benchmark::State& state) {
  const char* pattern = pattern_of(state.range(0));
  tool_grep(pattern);  // warm-up
  for (auto _ : state) benchmark::DoNotOptimize(tool_grep(pattern));
}

void BM_SystemGrep(benchmark::State& state) {
  const char* pattern = pattern_of(state.range(0));
  if (!run_program(system_grep_argv(pattern))) return state.SkipWithError("grep did not run");
  for (auto _ : state) benchmark::DoNotOptimize(run_program(system_grep_argv(pattern)));
}

void BM_Ripgrep(benchmark::State& state) {
  const char* pattern = pattern_of(state.range(0));
  if (::access("/usr/bin/rg", X_OK) != 0 || !run_program(ripgrep_argv(pattern)))
    return state.SkipWithError("rg is not installed");
  for (auto _ : state) benchmark::DoNotOptimize(run_program(ripgrep_argv(pattern)));
}

// The tool's answer, checked the same in every pair: it must not change from one call to the next.
bench::SideFailure tool_side(const char* pattern, const std::string& first) {
  agent::Grep grep;
  auto result = grep.run_detailed(Json{{"pattern", pattern}}, agent::ToolContext::of(*tree().workspace));
  if (!result || result->is_error) return std::string("the tool failed");
  if (result->text != first) return std::string("the tool's answer changed between calls");
  return std::nullopt;
}

void run_against(benchmark::State& state, std::vector<std::string> (*argv_of)(const char*), const char* theirs) {
  const char* pattern = pattern_of(state.range(0));
  agent::Grep grep;
  auto first = grep.run_detailed(Json{{"pattern", pattern}}, agent::ToolContext::of(*tree().workspace));
  if (!first || first->is_error) return state.SkipWithError("the tool failed");
  if (!run_program(argv_of(pattern))) return state.SkipWithError("the other side did not run");
  bench::run_paired(
      state, [&]() { return tool_side(pattern, first->text); },
      [&]() -> bench::SideFailure {
        if (!run_program(argv_of(pattern))) return std::string("the other side failed");
        return std::nullopt;
      },
      {"tool_ms", theirs});
}

void BM_Paired_ToolOverRipgrep(benchmark::State& state) {
  if (::access("/usr/bin/rg", X_OK) != 0) return state.SkipWithError("rg is not installed");
  run_against(state, ripgrep_argv, "rg_ms");
}

void BM_Paired_ToolOverGrep(benchmark::State& state) { run_against(state, system_grep_argv, "grep_ms"); }

BENCHMARK(BM_Paired_ToolOverRipgrep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired_ToolOverGrep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ToolGrep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SystemGrep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Ripgrep)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
