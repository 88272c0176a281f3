// One tool_result step with a 64 KiB observation sent the way a run sends it (the run's event sink,
// through the application's event emission, to the headless driver's output line writer), against
// the least the same event could cost: dump_json of the same payload written to the same pipe.
// Both run in the same process, into one pipe drained by a reader thread. The goal is at most 1.3x.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "agent/runs/step.h"
#include "core/fd_io.h"
#include "core/pools.h"
#include "headless_driver.h"
#include "ipc/app_handle.h"

namespace velmoria {
namespace {

// Text that looks like a file read back to a model: words, indentation, quotes and line breaks,
// which the JSON writer has to escape.
std::string observation_of(std::size_t bytes) {
  static constexpr std::string_view kLine = "    const auto value = read(\"key\");\t// returns the stored value\n";
  std::string out;
  out.reserve(bytes);
  while (out.size() < bytes) out.append(kLine.substr(0, std::min(kLine.size(), bytes - out.size())));
  return out;
}

class DrainedPipe {
 public:
  DrainedPipe() {
    if (::pipe2(fds_.data(), O_CLOEXEC) != 0) std::abort();
    reader_ = std::thread([fd = fds_[0]] {
      std::array<char, 1 << 16> buffer;
      while (::read(fd, buffer.data(), buffer.size()) > 0) {
      }
    });
  }
  ~DrainedPipe() {
    ::close(fds_[1]);
    reader_.join();
    ::close(fds_[0]);
  }
  int write_fd() const { return fds_[1]; }

 private:
  std::array<int, 2> fds_{};
  std::thread reader_;
};

struct Setup {
  DrainedPipe pipe;
  std::shared_ptr<LineWriter> writer = std::make_shared<LineWriter>(pipe.write_fd());
  Pools pools{1, 1};
  AppHandle app{Context::process(), pools, writer};
  agent::AgentStep step = agent::steps::ToolResult{"read_file", true, observation_of(64 * 1024)};
  std::string run_id = "6f1c2a9e-3b7d-4f0e-9a51-2c8d7e4b1a03";
};

Setup& setup() {
  static Setup shared;
  return shared;
}

void BM_StepThroughEventSink(benchmark::State& state) {
  auto& s = setup();
  agent::EventSink sink(s.app, s.run_id);
  for (auto _ : state) sink.emit(s.step);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * 1024);
}
BENCHMARK(BM_StepThroughEventSink)->Unit(benchmark::kMicrosecond);

void BM_DumpJsonOfTheSamePayload(benchmark::State& state) {
  auto& s = setup();
  Json payload = Json::object();
  payload["run_id"] = s.run_id;
  payload["step"] = agent::step_wire(s.step);
  for (auto _ : state) {
    auto text = dump_json(payload);
    if (!text) {
      state.SkipWithError("payload did not serialise");
      return;
    }
    text->push_back('\n');
    if (!write_fully(s.pipe.write_fd(), *text)) {
      state.SkipWithError("pipe write failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * 1024);
}
BENCHMARK(BM_DumpJsonOfTheSamePayload)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmoria
