// What the agent jail adds to a command: `true` in the workspace jail (the build cache admitted and
// leased, the profile read, bubblewrap and our launcher started) against `true` through run_child,
// and against bubblewrap started with the fewest arguments it takes (the system bound read-only,
// nothing else), alone and with every namespace unshared: the floor any jail of ours stands on.
// With spares, back to back a command may find the next spare still starting; spaced as an agent's
// commands are, the ready spare is what is timed.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/child_process.h"
#include "shell/sandbox/jail_spares.h"
#include "shell/sandbox/profile.h"
#include "shell/sandbox/workspace_jail.h"

namespace {

namespace fs = std::filesystem;

// One home for the whole run, with its cache folder and a workspace.
struct Home {
  Home() {
    std::string pattern = (fs::temp_directory_path() / "velmoria-bench-jail-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
    fs::create_directories(path / "project");
    auto env = std::make_shared<velmoria::MapEnvironment>();
    env->set("HOME", path.string());
    env->set("XDG_CACHE_HOME", (path / "cache").string());
    context = std::make_unique<velmoria::Context>(env, std::make_shared<velmoria::SystemClock>());
    jail = velmoria::shell::AgentJail::from(*context, "/usr/bin:/bin");
    spared_jail = jail;
    spared_jail.spares = std::make_shared<velmoria::shell::JailSpares>();
  }
  ~Home() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
  std::unique_ptr<velmoria::Context> context;
  velmoria::shell::AgentJail jail;         // every command starts its own
  velmoria::shell::AgentJail spared_jail;  // commands run in spares
};

Home& home() {
  static Home h;
  return h;
}

void BM_TrueViaRunChild(benchmark::State& state) {
  velmoria::ChildOptions options;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  for (auto _ : state) {
    auto ran = velmoria::run_child({"/bin/true"}, options);
    if (!ran || ran->exit_code != 0) state.SkipWithError("true did not exit cleanly");
  }
}

// Back to back, in spares.
void BM_JailedTrue(benchmark::State& state) {
  if (!velmoria::shell::jail_available()) {
    state.SkipWithError("no bubblewrap jail on this machine");
    return;
  }
  const auto never = [] { return false; };
  for (auto _ : state) {
    auto ran = velmoria::shell::exec_in_workspace_jail("true", home().path / "project", std::chrono::seconds(30), never,
                                                       home().spared_jail, *home().context);
    if (!ran || ran->exit_code != 0) state.SkipWithError(ran ? "jailed true failed" : ran.error().display().c_str());
  }
}

// A 30 ms pause, outside the timing, before each command. Argument 0: every command starts its own
// jail; 1: in spares.
void BM_JailedTrueSpaced(benchmark::State& state) {
  if (!velmoria::shell::jail_available()) {
    state.SkipWithError("no bubblewrap jail on this machine");
    return;
  }
  const auto never = [] { return false; };
  const velmoria::shell::AgentJail& jail = state.range(0) == 1 ? home().spared_jail : home().jail;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    state.ResumeTiming();
    auto ran = velmoria::shell::exec_in_workspace_jail("true", home().path / "project", std::chrono::seconds(30), never,
                                                       jail, *home().context);
    if (!ran || ran->exit_code != 0) state.SkipWithError(ran ? "jailed true failed" : ran.error().display().c_str());
  }
}

// A workspace's first command, spaced, in spares as the application runs them: no spare of that
// workspace is ready, and the spares for its next commands start beside it. A fresh workspace for
// each command (made outside the timing).
void BM_FirstJailedTrueInSpares(benchmark::State& state) {
  if (!velmoria::shell::jail_available()) {
    state.SkipWithError("no bubblewrap jail on this machine");
    return;
  }
  const auto never = [] { return false; };
  std::size_t made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path workspace = home().path / ("first-" + std::to_string(made++));
    fs::create_directories(workspace);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    state.ResumeTiming();
    auto ran = velmoria::shell::exec_in_workspace_jail("true", workspace, std::chrono::seconds(30), never,
                                                       home().spared_jail, *home().context);
    if (!ran || ran->exit_code != 0) state.SkipWithError(ran ? "jailed true failed" : ran.error().display().c_str());
  }
}

// A workspace's first command as the application runs it: a run starts in a workspace none of whose
// spares is left (it asks for one, as an agent run that may run commands does), the run's first
// model call takes the argument's milliseconds, then the command comes. Only the command is timed.
// Eight workspaces in turn: each one's spares have gone to the later ones' (at most four are kept)
// by the time it comes again, and the caches stay as few as a member's workspaces.
void BM_FirstJailedTrueAfterRunStart(benchmark::State& state) {
  if (!velmoria::shell::jail_available()) {
    state.SkipWithError("no bubblewrap jail on this machine");
    return;
  }
  const auto never = [] { return false; };
  const std::size_t served = home().spared_jail.spares->handed_over();
  std::size_t made = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path workspace = home().path / ("run-" + std::to_string(made++ % 8));
    fs::create_directories(workspace);
    velmoria::shell::prepare_workspace_jail(workspace, home().spared_jail, *home().context);
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    state.ResumeTiming();
    auto ran = velmoria::shell::exec_in_workspace_jail("true", workspace, std::chrono::seconds(30), never,
                                                       home().spared_jail, *home().context);
    if (!ran || ran->exit_code != 0) state.SkipWithError(ran ? "jailed true failed" : ran.error().display().c_str());
  }
  // The share of the commands a spare took (1: every one).
  state.counters["in_spare"] = static_cast<double>(home().spared_jail.spares->handed_over() - served) /
                               static_cast<double>(std::max<std::size_t>(made, 1));
}

// Argument 0: `bwrap --ro-bind / / true`; 1: the same with --unshare-all (a network namespace too).
void BM_BareBwrapTrue(benchmark::State& state) {
  if (!velmoria::shell::jail_available()) {
    state.SkipWithError("no bubblewrap jail on this machine");
    return;
  }
  std::vector<std::string> argv{"/usr/bin/bwrap", "--ro-bind", "/", "/"};
  if (state.range(0) == 1) argv.insert(argv.end(), {"--unshare-all", "--die-with-parent"});
  argv.push_back("/bin/true");
  velmoria::ChildOptions options;
  options.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
  for (auto _ : state) {
    auto ran = velmoria::run_child(argv, options);
    if (!ran || ran->exit_code != 0) state.SkipWithError("bare bwrap true did not exit cleanly");
  }
}

BENCHMARK(BM_TrueViaRunChild)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JailedTrue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JailedTrueSpaced)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstJailedTrueInSpares)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FirstJailedTrueAfterRunStart)->Arg(30)->Arg(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareBwrapTrue)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
