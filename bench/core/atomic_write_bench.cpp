// What a durable state-file save costs: dominated by the two fsyncs (file, then folder), so the
// numbers depend on the disk more than on the size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/atomic_file.h"

namespace {

namespace fs = std::filesystem;

void BM_WriteFileAtomic(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "velmoria-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const fs::path dir = pattern;
  const fs::path target = dir / "state.json";
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    if (auto written = velmoria::write_file_atomic(target, bytes); !written) {
      state.SkipWithError(written.error().display().c_str());
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_WriteFileAtomic)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
