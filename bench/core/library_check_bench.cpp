// A library's first bind with the loader's check before it (core/lazy/load_check.h: the check
// program loads it with what it needs, in a process of its own, then this process opens it) beside
// the same first bind without the check (dlopen alone). Each iteration binds a fresh copy (a new
// file, so the loader maps it anew), the two sides alternated; the copy is made outside the timing.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/lazy/load_check.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;

struct Library {
  const char* soname;
  std::vector<const char*> functions;
};

const Library kLibraries[] = {
    {"libsqlite3.so.0", {"sqlite3_open_v2", "sqlite3_prepare_v2", "sqlite3_step", "sqlite3_finalize", "sqlite3_close"}},
    {"libzip.so.4", {"zip_open_from_source", "zip_fopen_index", "zip_fread", "zip_fclose", "zip_discard"}},
    {"libcurl.so.4", {"curl_easy_init", "curl_easy_perform", "curl_easy_cleanup"}},
};

double first_bind_ms(const fs::path& copy, const Library& library, bool checked) {
  const auto start = std::chrono::steady_clock::now();
  if (checked && lazy::load_fault(copy.c_str(), library.functions)) return -1;
  void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return -1;
  for (const char* function : library.functions)
    if (!::dlsym(handle, function)) return -1;
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Kept open: a closed library may stay mapped or not, which would blur the next side's cost.
  return ms;
}

void BM_FirstBindWithAndWithoutTheCheck(benchmark::State& state) {
  const Library& library = kLibraries[state.range(0)];
  state.SetLabel(library.soname);
  const fs::path system = fs::canonical(fs::path("/usr/lib/x86_64-linux-gnu") / library.soname);
  std::string pattern = (fs::temp_directory_path() / "velmoria-bind-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = pattern;
  std::vector<double> checked_ms, alone_ms;
  int n = 0;
  for (auto _ : state) {
    const bool checked_first = checked_ms.size() % 2 == 0;
    double sides[2];
    for (int side = 0; side < 2; ++side) {
      const fs::path copy = dir / (std::to_string(n++) + "-" + library.soname);
      fs::copy_file(system, copy);
      const bool checked = (side == 0) == checked_first;
      sides[side] = first_bind_ms(copy, library, checked);
      if (sides[side] < 0) {
        state.SkipWithError("a copy did not bind");
        fs::remove_all(dir);
        return;
      }
      (checked ? checked_ms : alone_ms).push_back(sides[side]);
    }
    state.SetIterationTime((sides[0] + sides[1]) / 1000);
  }
  fs::remove_all(dir);
  std::sort(checked_ms.begin(), checked_ms.end());
  std::sort(alone_ms.begin(), alone_ms.end());
  state.counters["checked_median_ms"] = checked_ms[checked_ms.size() / 2];
  state.counters["checked_p90_ms"] = checked_ms[checked_ms.size() * 9 / 10];
  state.counters["alone_median_ms"] = alone_ms[alone_ms.size() / 2];
  state.counters["alone_p90_ms"] = alone_ms[alone_ms.size() * 9 / 10];
}
BENCHMARK(BM_FirstBindWithAndWithoutTheCheck)->DenseRange(0, 2)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmoria
