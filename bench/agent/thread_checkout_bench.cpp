// What a thread's checkout costs beyond git itself: thread_worktree_ensure (the folder already
// granted, so no question is asked) against `git worktree add -b` by hand, on a generated
// repository of 5,000 files. Each made checkout is removed outside the timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>

#include <fmt/format.h>

#include "commands/agent/thread_worktree.h"
#include "bench/support/generated_tree.h"
#include "core/child_process.h"

namespace {

namespace fs = std::filesystem;
using velmoria::commands::AuthorizedFolder;
using velmoria::commands::CheckoutGate;

// HOME points into the temporary folder and GIT_CONFIG_NOSYSTEM is set, so neither the user's nor
// the machine's git configuration affects the timings. The identity then has to come from these
// variables, because the commit needs one.
std::vector<std::string> git_env(const fs::path& home) {
  return {"PATH=/usr/bin:/bin", "HOME=" + home.string(), "GIT_AUTHOR_NAME=Bench", "GIT_AUTHOR_EMAIL=b@example.com",
          "GIT_COMMITTER_NAME=Bench", "GIT_COMMITTER_EMAIL=b@example.com", "GIT_CONFIG_NOSYSTEM=1"};
}

bool git(const fs::path& home, const fs::path& folder, std::vector<std::string> args) {
  std::vector<std::string> argv = {"git", "-C", folder.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  velmoria::ChildOptions options;
  options.env = git_env(home);
  options.timeout = std::chrono::seconds(120);
  auto ran = velmoria::run_child(argv, options);
  return ran && ran->succeeded();
}

// A stored grant: the folder is taken as it stands.
class GrantedGate final : public CheckoutGate {
 public:
  velmoria::Expected<AuthorizedFolder, std::string> authorize(const fs::path& folder) override {
    return AuthorizedFolder{fs::canonical(folder)};
  }
  void record_checkout(const fs::path&, const AuthorizedFolder&) override {}
};

struct Repository {
  Repository() {
    std::string pattern = (fs::temp_directory_path() / "velmoria-bench-checkout-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) std::abort();
    home = pattern;
    repo = home / "repo";
    velmoria::bench::write_generated_tree(repo);
    // The short-circuit keeps the order init, add, commit. The commit has to exist before the
    // first checkout, since HEAD names nothing until then.
    if (!git(home, repo, {"init", "-q", "-b", "main"}) || !git(home, repo, {"add", "."}) ||
        !git(home, repo, {"commit", "-q", "-m", "generated"}))
      std::abort();
    setting = velmoria::ship::GitSetting{home / "app-data", "/usr/bin:/bin"};
  }
  ~Repository() {
    std::error_code ec;
    fs::remove_all(home, ec);
  }
  // The worktree goes first, because git refuses to delete a branch that is still checked out in
  // one. Both must go: the library may call a benchmark function several times, and each call
  // counts from 0 again, so by-hand-0 has to be free for reuse.
  void remove(const fs::path& checkout, const std::string& branch) {
    if (!git(home, repo, {"worktree", "remove", "--force", checkout.string()}) ||
        !git(home, repo, {"branch", "-D", branch}))
      std::abort();
  }
  fs::path home, repo;
  velmoria::ship::GitSetting setting;
};

// Built on the first call, which both benchmarks make before their loops, so generating the tree
// is not timed.
Repository& repository() {
  static Repository r;
  return r;
}

void BM_GitWorktreeAdd(benchmark::State& state) {
  Repository& r = repository();
  int n = 0;
  for (auto _ : state) {
    const std::string branch = fmt::format("by-hand-{}", n);
    // The increment waits for this second use, so branch and folder share a number: with n at 3
    // both are by-hand-3, and n becomes 4.
    const fs::path checkout = r.home / fmt::format("by-hand-{}", n++);
    if (!git(r.home, r.repo, {"worktree", "add", "-b", branch, checkout.string(), "HEAD"})) state.SkipWithError("git worktree add failed");
    state.PauseTiming();
    r.remove(checkout, branch);
    state.ResumeTiming();
  }
}

void BM_ThreadWorktreeEnsure(benchmark::State& state) {
  Repository& r = repository();
  GrantedGate gate;
  int n = 0;
  for (auto _ : state) {
    auto made = velmoria::commands::thread_worktree::ensure(r.setting, gate, r.repo.string(), fmt::format("thread-{}", n++));
    // An error and an empty result both end the loop here, since the removal below reads through
    // both layers.
    if (!made || !*made) {
      state.SkipWithError("ensure failed");
      break;
    }
    state.PauseTiming();
    r.remove((*made)->root, (*made)->branch);
    state.ResumeTiming();
  }
}

// Real time is used because git works in a child process, whose CPU time the default measure
// leaves out.
BENCHMARK(BM_GitWorktreeAdd)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ThreadWorktreeEnsure)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
