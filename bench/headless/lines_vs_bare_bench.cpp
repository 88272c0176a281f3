// 200,000 command lines through velmoria-headless beside the same lines through a bare
// parse-and-reply loop (bare_line_loop.cpp), both programs started and answering one line before
// the clock starts. Each pair times both sides one after the other, the first side alternating,
// and the two outputs must be the same bytes: every reply, its id as written, in order. Each
// pair's figures go to standard error; the counters are the means and their ratio.
// VELMORIA_BENCH_HEADLESS names another build of the driver to measure.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/spawn.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

constexpr std::size_t kLines = 200000;
constexpr std::string_view kReady = R"({"id":"ready","cmd":"peek_pending_deep_link_nav"})" "\n";
constexpr std::string_view kReadyReply = R"({"id":"ready","ok":null})" "\n";

std::string driver_program() {
  const char* other = std::getenv("VELMORIA_BENCH_HEADLESS");
  return other && *other ? other : VELMORIA_HEADLESS_PATH;
}

// Commands that answer on the reading thread from memory, one with arguments and one without;
// ids are numbers and texts, as scripts send them.
std::string command_lines() {
  std::string input;
  input.reserve(kLines * 80);
  for (std::size_t i = 0; i < kLines; ++i) {
    std::string id = i % 7 == 3 ? fmt::format("\"r-{}\"", i) : fmt::format("{}", i);
    if (i % 2 == 0)
      input += fmt::format(R"({{"id":{},"cmd":"peek_pending_deep_link_nav"}})" "\n", id);
    else
      input += fmt::format(R"({{"id":{},"cmd":"acknowledge_pending_deep_link_nav","args":{{"generation":"0"}}}})" "\n", id);
  }
  return input;
}

// A line program on two pipes, read straight off its output pipe in large reads (no line is
// split out on the reading side, so the reader costs both sides as little as it can).
class LineProgram {
 public:
  static std::unique_ptr<LineProgram> start(const std::vector<std::string>& argv, const testing::TempDir& home) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return nullptr;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return nullptr;
    }
    const int err = ::open((home / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    auto env = testing::child_environment(home.path(), {"VELMORIA_RUNTIME_URL=http://127.0.0.1:9"});
    auto spawned = err < 0 ? Expected<pid_t, IoError>(std::unexpected(IoError::from_errno("open stderr file")))
                           : spawn_program(argv[0], argv, env, std::nullopt, SpawnStreams{in[0], out[1], err},
                                           SpawnGroup::Ours);
    if (err >= 0) ::close(err);
    ::close(in[0]);
    ::close(out[1]);
    if (!spawned) {
      ::close(in[1]);
      ::close(out[0]);
      return nullptr;
    }
    auto program = std::unique_ptr<LineProgram>(new LineProgram(*spawned, in[1], out[0]));
    // Started and answering before any clock runs.
    std::string first;
    if (!program->send(kReady) || !program->read_lines(1, first) || first != kReadyReply) return nullptr;
    return program;
  }
  ~LineProgram() {
    close_input();
    if (out_ >= 0) ::close(out_);
    int status = 0;
    ::waitpid(pid_, &status, 0);  // its input ended, so it ends
  }

  bool send(std::string_view text) {
    while (!text.empty()) {
      ssize_t n = ::write(in_, text.data(), text.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }
  void close_input() {
    if (in_ >= 0) ::close(std::exchange(in_, -1));
  }

  // Appends the output to `output` until `lines` line feeds have arrived; false when it ends first.
  bool read_lines(std::size_t lines, std::string& output) {
    std::size_t seen = 0;
    char chunk[256 * 1024];
    while (seen < lines) {
      ssize_t n = ::read(out_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      seen += static_cast<std::size_t>(std::count(chunk, chunk + n, '\n'));
      output.append(chunk, static_cast<std::size_t>(n));
    }
    return seen == lines;
  }

 private:
  LineProgram(pid_t pid, int in, int out) : pid_(pid), in_(in), out_(out) {}
  pid_t pid_;
  int in_;
  int out_;
};

// One side's run: every line written from a thread while the replies are read; the time from the
// first byte written to the last reply read.
std::optional<double> timed_run(LineProgram& program, const std::string& input, std::string& output) {
  output.clear();
  output.reserve(input.size());
  const auto start = std::chrono::steady_clock::now();
  bool sent = false;
  std::thread writer([&] { sent = program.send(input); });
  const bool whole = program.read_lines(kLines, output);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  writer.join();
  if (!whole || !sent) return std::nullopt;
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

// The floor's command line. Argument 0: it builds a document of every line; 1: it reads each
// line in one pass and builds none; 2: the same, the replies to one read's lines in one write.
std::vector<std::string> bare_program(std::int64_t kind) {
  std::vector<std::string> bare = {VELMORIA_BARE_LINE_LOOP_PATH, "peek_pending_deep_link_nav=null",
                                   "acknowledge_pending_deep_link_nav=false"};
  if (kind == 2) bare.insert(bare.begin() + 1, "--per-chunk");
  if (kind >= 1) bare.insert(bare.begin() + 1, "--no-document");
  return bare;
}

void BM_CommandLinesBesideBareLoop(benchmark::State& state) {
  const std::string input = command_lines();
  const std::vector<std::string> bare = bare_program(state.range(0));
  double ours_total = 0, bare_total = 0;
  int pairs = 0;
  std::string ours_output, bare_output;
  for (auto _ : state) {
    testing::TempDir home("velmoria-lines-bench");
    auto ours = LineProgram::start({driver_program()}, home);
    auto floor = LineProgram::start(bare, home);
    if (!ours || !floor) {
      state.SkipWithError("a program did not start or did not answer its first line");
      return;
    }
    std::optional<double> ours_ms, bare_ms;
    if (pairs % 2 == 0) {
      ours_ms = timed_run(*ours, input, ours_output);
      bare_ms = timed_run(*floor, input, bare_output);
    } else {
      bare_ms = timed_run(*floor, input, bare_output);
      ours_ms = timed_run(*ours, input, ours_output);
    }
    if (!ours_ms || !bare_ms) {
      state.SkipWithError("a program stopped answering");
      return;
    }
    if (ours_output != bare_output) {
      auto [a, b] = std::mismatch(ours_output.begin(), ours_output.end(), bare_output.begin(), bare_output.end());
      auto at = static_cast<std::size_t>(a - ours_output.begin());
      auto from = ours_output.rfind('\n', at);
      from = from == std::string::npos ? 0 : from + 1;
      state.SkipWithError(("the replies differ from: " + ours_output.substr(from, 200)).c_str());
      return;
    }
    std::fprintf(stderr, "pair %d (%s first): driver %.1f ms, bare loop %.1f ms, ratio %.2f\n", pairs + 1,
                 pairs % 2 == 0 ? "driver" : "bare loop", *ours_ms, *bare_ms, *ours_ms / *bare_ms);
    ours_total += *ours_ms;
    bare_total += *bare_ms;
    ++pairs;
    state.SetIterationTime((*ours_ms + *bare_ms) / 1000);
  }
  if (pairs == 0) return;
  state.counters["driver_ms"] = ours_total / pairs;
  state.counters["bare_ms"] = bare_total / pairs;
  state.counters["driver_us_per_line"] = ours_total / pairs * 1000 / kLines;
  state.counters["bare_us_per_line"] = bare_total / pairs * 1000 / kLines;
  state.counters["ratio"] = ours_total / bare_total;
}
BENCHMARK(BM_CommandLinesBesideBareLoop)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// One side alone, so that each can be timed in a process of its own (run the bench once per
// side with --benchmark_filter): a fresh program each iteration, its output checked against the
// replies the lines ask for. Argument -1: the driver; 0-2: the floor of that kind.
void BM_OneSideAlone(benchmark::State& state) {
  const std::string input = command_lines();
  const bool driver = state.range(0) < 0;
  const std::vector<std::string> argv = driver ? std::vector<std::string>{driver_program()} : bare_program(state.range(0));
  std::string expected;
  {
    testing::TempDir home("velmoria-lines-bench");
    auto floor = LineProgram::start(bare_program(0), home);
    if (!floor || !timed_run(*floor, input, expected)) {
      state.SkipWithError("the floor did not answer the lines");
      return;
    }
  }
  double total = 0;
  int runs = 0;
  std::string output;
  for (auto _ : state) {
    testing::TempDir home("velmoria-lines-bench");
    auto program = LineProgram::start(argv, home);
    if (!program) {
      state.SkipWithError("the program did not start or did not answer its first line");
      return;
    }
    auto ms = timed_run(*program, input, output);
    if (!ms || output != expected) {
      state.SkipWithError("the program's replies are not the lines' answers");
      return;
    }
    std::fprintf(stderr, "run %d: %s %.1f ms\n", runs + 1, driver ? "driver" : "floor", *ms);
    total += *ms;
    ++runs;
    state.SetIterationTime(*ms / 1000);
  }
  if (runs == 0) return;
  state.counters["ms"] = total / runs;
  state.counters["us_per_line"] = total / runs * 1000 / kLines;
}
BENCHMARK(BM_OneSideAlone)->Arg(-1)->Arg(2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmoria
