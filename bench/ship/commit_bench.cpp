// What shipping a commit costs beyond git itself: ship_commit_in (the repository check, the whole
// configuration check, the path rules, then add, the staged check and commit --only) of 50 changed
// files in a generated 5,000-file repository, against a bash script that runs the same git argv
// directly. The argv are those the flow ran on a steady-state commit, recorded once through a
// logging git placed first on its PATH; both sides then run /usr/bin/git with the same
// environment. Each iteration changes the same 50 files outside the timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "bench/support/generated_tree.h"
#include "core/child_process.h"
#include "ship/ship_flow.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 50;

std::vector<std::string> git_env(const fs::path& home) {
  return {"PATH=/usr/bin:/bin", "HOME=" + home.string(), "LC_ALL=C", "GIT_TERMINAL_PROMPT=0", "GIT_CONFIG_NOSYSTEM=1"};
}

bool run(const fs::path& home, std::vector<std::string> argv) {
  velmoria::ChildOptions options;
  options.env = git_env(home);
  options.timeout = std::chrono::seconds(120);
  auto ran = velmoria::run_child(argv, options);
  return ran && ran->succeeded();
}

struct Repository {
  fs::path home, repo, wrapper_bin, log;
  std::vector<std::string> paths;
  int round = 0;

  Repository() {
    std::string pattern = (fs::temp_directory_path() / "velmoria-bench-ship-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    home = pattern;
    repo = home / "repo";
    velmoria::bench::write_generated_tree(repo);
    const std::string git_c = repo.string();
    if (!run(home, {"git", "-C", git_c, "init", "-q", "-b", "main"}) ||
        !run(home, {"git", "-C", git_c, "config", "user.name", "Bench"}) ||
        !run(home, {"git", "-C", git_c, "config", "user.email", "bench@example.com"}) ||
        !run(home, {"git", "-C", git_c, "add", "."}) || !run(home, {"git", "-C", git_c, "commit", "-q", "-m", "generated"}))
      std::abort();
    // One file in each of 50 folders: a spread a real change has.
    for (int d = 0; d < kFiles; ++d) paths.push_back(fmt::format("dir{:02d}/file{:03d}.txt", d, (d * 7) % 100));
    wrapper_bin = home / "logging-bin";
    log = home / "git-argv.log";
    fs::create_directories(wrapper_bin);
    std::ofstream(wrapper_bin / "git") << "#!/bin/bash\nprintf '%q ' /usr/bin/git \"$@\" >> " << log.string()
                                       << "\necho >> " << log.string() << "\nexec /usr/bin/git \"$@\"\n";
    fs::permissions(wrapper_bin / "git", fs::perms::owner_all);
  }
  ~Repository() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  void change() {
    ++round;
    for (const auto& p : paths) std::ofstream(repo / p) << "round " << round << "\n";
  }
  velmoria::ship::GitSetting setting(const std::string& path) const { return velmoria::ship::GitSetting{home / "app-data", path}; }
};

Repository& repository() {
  static Repository r;
  return r;
}

void BM_ShipCommit50(benchmark::State& state) {
  Repository& r = repository();
  const auto setting = r.setting("/usr/bin:/bin");
  for (auto _ : state) {
    state.PauseTiming();
    r.change();
    state.ResumeTiming();
    auto made = velmoria::ship::ship_commit_in(setting, r.repo, "ship/bench", "Bench commit", r.paths);
    if (!made) {
      state.SkipWithError(made.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(made);
  }
}
BENCHMARK(BM_ShipCommit50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The argv of one steady-state commit (the branch already made), as a bash script.
fs::path recorded_script() {
  Repository& r = repository();
  static fs::path script = [&] {
    r.change();
    if (!velmoria::ship::ship_commit_in(r.setting("/usr/bin:/bin"), r.repo, "ship/bench", "Bench commit", r.paths)) std::abort();
    r.change();
    std::error_code ec;
    fs::remove(r.log, ec);
    if (!velmoria::ship::ship_commit_in(r.setting((r.wrapper_bin.string() + ":/usr/bin:/bin")), r.repo, "ship/bench",
                                        "Bench commit", r.paths))
      std::abort();
    std::ifstream in(r.log);
    std::string body((std::istreambuf_iterator<char>(in)), {});
    const fs::path path = r.home / "same-argv.sh";
    std::ofstream(path) << "#!/bin/bash\nset -e\nexec </dev/null\n" << body;
    return path;
  }();
  return script;
}

void BM_SameGitArgvScript50(benchmark::State& state) {
  Repository& r = repository();
  const fs::path script = recorded_script();
  for (auto _ : state) {
    state.PauseTiming();
    r.change();
    state.ResumeTiming();
    if (!run(r.home, {"/bin/bash", script.string()})) {
      state.SkipWithError("the recorded git argv failed");
      break;
    }
  }
}
BENCHMARK(BM_SameGitArgvScript50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
