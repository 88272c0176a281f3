// What the bash tool's record of a command's changes costs as the changes grow: one command that
// creates N empty files with long names (5k, 10k, 20k, 40k) in a fresh workspace, through the real
// jail, against the same command run in the jail alone; with the tool's bounds, and with them
// lifted (up to 80k) so that every file is recorded. Counters: the whole call in seconds, the back
// end's memory growth over the call (peak resident set, reset before the call, less the resident
// set before it, the allocator's free memory given back first) in MiB, and the changes recorded.
// The workspace lies outside /tmp, which the jail replaces with its own; each iteration makes and
// removes its own, outside the timing. Then the cost of each further command of a run in a
// workspace of 99,000 and 100,000 files (past the snapshot's bound), with one walk a command and,
// for comparison, with two.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "agent/tools/bash_tool.h"
#include "shell/sandbox/profile.h"
#include "shell/sandbox/workspace_jail.h"

namespace {

namespace fs = std::filesystem;
using namespace velmoria;

// One home for the run, in the folder the bench is started from.
struct Home {
  Home() {
    std::string pattern = (fs::current_path() / "velmoria-bench-bash-record-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    auto env = std::make_shared<MapEnvironment>();
    env->set("HOME", path.string());
    env->set("XDG_CACHE_HOME", (path / "cache").string());
    context = std::make_unique<Context>(env, std::make_shared<SystemClock>());
    jail = shell::AgentJail::from(*context, "/usr/bin:/bin");
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path fresh_workspace() const {
    fs::path folder = path / fmt::format("project-{}", ++made);
    fs::create_directories(folder);
    return folder;
  }
  fs::path path;
  std::unique_ptr<Context> context;
  shell::AgentJail jail;
  mutable int made = 0;
};

Home& home() {
  static Home h;
  return h;
}

// N empty files whose names are about 90 bytes long.
std::string create_command(std::int64_t files) {
  return fmt::format(
      "seq -f 'generated-module-with-a-rather-long-descriptive-name-as-package-managers-write-them-%06g.js' {} | "
      "xargs touch",
      files);
}

// "VmRSS" or "VmHWM" of this process, in KiB.
long status_kib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  return 0;
}

void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// One call of the tool, timed; the timing paused after it. A call that fails ends the bench.
double timed_call(benchmark::State& state, const agent::Bash& bash, const std::string& command,
                  const agent::Workspace& workspace) {
  auto start = std::chrono::steady_clock::now();
  auto ran = bash.run_detailed({{"cmd", command}}, agent::ToolContext::of(workspace));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.PauseTiming();
  if (!ran || ran->is_error) state.SkipWithError(ran ? ran->text.c_str() : ran.error().display().c_str());
  return seconds;
}

void run_bash(benchmark::State& state, const agent::RecordBounds& bounds) {
  if (!shell::jail_available()) {
    state.SkipWithError("no bubblewrap jail on this machine");
    return;
  }
  const std::string command = create_command(state.range(0));
  agent::Bash bash(agent::BashRunner{home().jail, *home().context}, {}, agent::kBashTimeLimit, bounds);
  double seconds = 0, growth_mib = 0, recorded = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path folder = home().fresh_workspace();
    auto workspace = agent::Workspace::create(folder).value();
    // Memory the allocator kept from earlier iterations would hide the call's own growth.
    ::malloc_trim(0);
    reset_peak();
    const long rss_before = status_kib("VmRSS");
    state.ResumeTiming();
    seconds += timed_call(state, bash, command, workspace);
    growth_mib += static_cast<double>(status_kib("VmHWM") - rss_before) / 1024.0;
    recorded += static_cast<double>(workspace.changes().size());
    workspace.take_changes();
    std::error_code ec;
    fs::remove_all(folder, ec);
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["call_s"] = seconds / n;
  state.counters["memory_mib"] = growth_mib / n;
  state.counters["recorded"] = recorded / n;
}

// With the tool's own bounds: past 10,000 changes nothing is recorded and the answer says so.
void BM_BashCreatesFiles(benchmark::State& state) { run_bash(state, {}); }

// With the bounds lifted, every file recorded: how the record itself grows with the changes.
void BM_BashRecordsEveryFile(benchmark::State& state) {
  constexpr std::size_t kLifted = std::size_t{1} << 30;
  run_bash(state, agent::RecordBounds{kLifted, kLifted, kLifted, kLifted});
}

// A workspace of N files (a thousand a folder, made once a size and kept for its runs) and one
// small command in it, called again and again as an agent's run does.
const fs::path& large_workspace(std::int64_t files) {
  static std::map<std::int64_t, fs::path> made;
  auto [at, fresh] = made.try_emplace(files);
  if (!fresh) return at->second;
  at->second = home().path / fmt::format("large-{}", files);
  fs::create_directories(at->second);
  for (std::int64_t i = 0; i < files; ++i) {
    const fs::path folder = at->second / fmt::format("pkg-{:03d}", i / 1000);
    if (i % 1000 == 0) fs::create_directories(folder);
    std::ofstream(folder / fmt::format("module-{:04d}.js", i % 1000)) << "x";
  }
  return at->second;
}

// Each call's cost in a large workspace: with the last command's snapshot as the next one's before
// (one walk a command), or with it let go before each call (two walks, as each command once did).
void run_in_large_workspace(benchmark::State& state, bool keep_snapshot) {
  if (!shell::jail_available()) {
    state.SkipWithError("no bubblewrap jail on this machine");
    return;
  }
  const fs::path& folder = large_workspace(state.range(0));
  agent::Bash bash(agent::BashRunner{home().jail, *home().context});
  auto workspace = agent::Workspace::create(folder).value();
  // The run's first command walks twice whichever way: not timed.
  (void)bash.run_detailed({{"cmd", "echo 0 > changed.txt"}}, agent::ToolContext::of(workspace));
  double seconds = 0, recorded = 0;
  int call = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (!keep_snapshot) workspace.take_last_snapshot();
    const std::string command = fmt::format("echo {} > changed.txt", ++call);
    state.ResumeTiming();
    seconds += timed_call(state, bash, command, workspace);
    recorded += static_cast<double>(workspace.changes().size());
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["call_s"] = seconds / n;
  state.counters["recorded"] = recorded / n;  // 0 past the snapshot's bound: the answer says why
}

void BM_BashInALargeWorkspace(benchmark::State& state) { run_in_large_workspace(state, true); }
void BM_BashInALargeWorkspaceWalkingTwice(benchmark::State& state) { run_in_large_workspace(state, false); }

// The floor there: the same command in the jail alone.
void BM_JailAloneInALargeWorkspace(benchmark::State& state) {
  if (!shell::jail_available()) {
    state.SkipWithError("no bubblewrap jail on this machine");
    return;
  }
  const fs::path& folder = large_workspace(state.range(0));
  const auto never = [] { return false; };
  double seconds = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto ran = shell::exec_in_workspace_jail("echo 1 > changed.txt", folder, std::chrono::seconds(600), never,
                                             home().jail, *home().context);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!ran || ran->exit_code != 0) state.SkipWithError(ran ? ran->stderr_text.c_str() : ran.error().display().c_str());
  }
  state.counters["call_s"] = seconds / static_cast<double>(state.iterations());
}

// The floor: the same command in the jail, nothing snapshotted or recorded.
void BM_JailAlone(benchmark::State& state) {
  if (!shell::jail_available()) {
    state.SkipWithError("no bubblewrap jail on this machine");
    return;
  }
  const std::string command = create_command(state.range(0));
  const auto never = [] { return false; };
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::path folder = home().fresh_workspace();
    state.ResumeTiming();
    auto start = std::chrono::steady_clock::now();
    auto ran = shell::exec_in_workspace_jail(command, folder, std::chrono::seconds(600), never, home().jail,
                                             *home().context);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    if (!ran || ran->exit_code != 0)
      state.SkipWithError(ran ? ran->stderr_text.c_str() : ran.error().display().c_str());
    std::error_code ec;
    fs::remove_all(folder, ec);
    state.ResumeTiming();
  }
  state.counters["call_s"] = seconds / static_cast<double>(state.iterations());
}

BENCHMARK(BM_JailAlone)->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BashCreatesFiles)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
// 99,000 files are within the snapshot's bound of 100,000 files and folders; 100,000 are past it.
BENCHMARK(BM_JailAloneInALargeWorkspace)->Arg(0)->Arg(99000)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BashInALargeWorkspace)->Arg(0)->Arg(99000)->Arg(100000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BashInALargeWorkspaceWalkingTwice)
    ->Arg(0)
    ->Arg(99000)
    ->Arg(100000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BashRecordsEveryFile)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Arg(80000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

}  // namespace
