// A present, verified 60 MiB release asset: what `ensure` costs when nothing needs downloading
// (the file is read and hashed in 64 KiB chunks), next to `sha256sum` of the same file, run as a
// child program, in the same run. Both read the file from the page cache after the first pass.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <benchmark/benchmark.h>

#include "core/atomic_file.h"
#include "core/child_process.h"
#include "core/text/sha256.h"
#include "whatsapp/release.h"

namespace {

namespace fs = std::filesystem;
using namespace velmoria;

constexpr std::size_t kAssetBytes = 60u << 20;

struct PresentAsset {
  fs::path folder;
  whatsapp::ReleaseSettings settings;
  whatsapp::ReleaseAsset asset;

  PresentAsset() {
    std::string pattern = (fs::temp_directory_path() / "velmoria-ensure-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    std::string data(kAssetBytes, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    for (char& c : data) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    asset = {"whatsapp-bridge-bench", text::sha256_hex(data)};
    if (!write_file_atomic(folder / asset.name, data, 0755)) std::abort();
    // Never reached: a present asset needs no network.
    settings.base = "http://127.0.0.1:9";
  }
  ~PresentAsset() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

PresentAsset& present() {
  static PresentAsset asset;
  return asset;
}

void BM_EnsurePresentAsset(benchmark::State& state) {
  auto& p = present();
  for (auto _ : state) {
    auto path = whatsapp::ensure(p.settings, p.folder, p.asset, true);
    if (!path) state.SkipWithError(path.error().display().c_str());
    benchmark::DoNotOptimize(path);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAssetBytes));
}
BENCHMARK(BM_EnsurePresentAsset)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_Sha256sumOfTheSameFile(benchmark::State& state) {
  auto& p = present();
  const std::string file = (p.folder / p.asset.name).string();
  for (auto _ : state) {
    auto run = run_child({"sha256sum", file});
    if (!run || !run->succeeded() || !run->stdout_text.starts_with(p.asset.sha256))
      state.SkipWithError("sha256sum did not give the asset's digest");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAssetBytes));
}
BENCHMARK(BM_Sha256sumOfTheSameFile)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
