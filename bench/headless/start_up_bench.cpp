// A one-line script through velmoria-headless beside the same line through the bare parse-and-reply
// loop (bare_line_loop.cpp), each a whole process started as a shell starts it: started, fed the
// line, its reply read, exited and reaped.
// Pairs alternate which side goes first, so a change in the machine's load falls on both. Each
// pair's figures go to standard error; the counters are each side's median and their ratio.
// The driver gets a home of its own (made by a first run, not timed), no session bus, and a
// runtime URL at a closed loopback port, as a script run on its own would.
// VELMORIA_BENCH_HEADLESS names another build of the driver to measure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/spawn.h"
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

// One run of `argv` on the line, started as a member's shell starts a program (posix_spawn, no
// keeper between): its wall time in ms from the start to its reaped exit, or none when it failed
// or answered otherwise. Both sides are started and read the same way.
std::optional<double> one_run(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return std::nullopt;
  }
  const int null_err = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const auto start = std::chrono::steady_clock::now();
  auto spawned = spawn_program(argv[0], argv, env, std::nullopt, SpawnStreams{in[0], out[1], null_err}, SpawnGroup::Ours);
  ::close(in[0]);
  ::close(out[1]);
  ::close(null_err);
  bool fed = false;
  std::string reply;
  if (spawned) {
    // One line fits the pipe: the write never waits on the program.
    fed = ::write(in[1], kLine.data(), kLine.size()) == static_cast<ssize_t>(kLine.size());
    ::close(in[1]);
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(out[0], chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      reply.append(chunk, static_cast<std::size_t>(n));
    }
  } else {
    ::close(in[1]);
  }
  ::close(out[0]);
  if (!spawned) return std::nullopt;
  int status = 0;
  while (::waitpid(*spawned, &status, 0) < 0 && errno == EINTR) {
  }
  const auto took = std::chrono::steady_clock::now() - start;
  if (!fed || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply != kReply) return std::nullopt;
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
