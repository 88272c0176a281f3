// The read of all trips over 1,000 trip files in two granted folders (each: 400 itineraries of four
// legs and 100 city dossiers bound to them), next to reading the same files' bytes, warm.
// VELMORIA_BENCH_TREE names where the tree is made (once; kept for the next run).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "commands/trips/shelf.h"

namespace {

namespace fs = std::filesystem;
using namespace velmoria;

const std::string kTravel = "\xF0\x9F\xA7\xB3 Travel";

fs::path tree() {
  const char* set = std::getenv("VELMORIA_BENCH_TREE");
  return fs::path(set ? set : "/tmp/velmoria-trips-bench");
}

std::string itinerary(int root, int i) {
  std::string text = fmt::format("---\ntype: 'travel_itinerary'\nslug: 'trip-{}-{}'\ntitle: 'Trip {}'\nscope: 'personal'\n"
                                 "window_start: '2026-01-01'\nwindow_end: '2026-12-31'\nsegments:\n",
                                 root, i, i);
  for (int leg = 0; leg < 4; ++leg)
    text += fmt::format("- city: 'City {}'\n  country: 'Country'\n  arrive: '2026-0{}-01'\n  depart: '2026-0{}-10'\n"
                        "  status: 'locked'\n  scope: 'personal'\n  flights: 'confirmed'\n",
                        leg, leg + 1, leg + 1);
  return text + "---\n\n# Trip\n";
}

std::string dossier(int root, int i) {
  std::string text = fmt::format("---\ntype: 'travel_city_dossier'\ntrip: 'trip-{}-{}'\ncity: 'City 0'\nentries:\n", root, i);
  for (int e = 0; e < 8; ++e)
    text += fmt::format("- shelf: 'eat'\n  name: 'Place {}'\n  lat: '41.1'\n  lon: '-8.6'\n  recorded_by: 'operator'\n", e);
  return text + "---\n\n# City 0\n";
}

// The files of the tree, made once.
const std::vector<fs::path>& files() {
  static const std::vector<fs::path> all = [] {
    std::vector<fs::path> out;
    for (int root = 0; root < 2; ++root) {
      auto base = tree() / fmt::format("root-{}", root) / kTravel;
      for (int i = 0; i < 400; ++i) {
        auto path = base / "Itineraries" / fmt::format("trip-{}.md", i);
        out.push_back(path);
        if (fs::exists(path)) continue;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << itinerary(root, i);
      }
      for (int i = 0; i < 100; ++i) {
        auto path = base / "Dossiers" / fmt::format("trip-{}-{}", root, i) / "city-0.md";
        out.push_back(path);
        if (fs::exists(path)) continue;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << dossier(root, i);
      }
    }
    return out;
  }();
  return all;
}

void BM_TripsReadAll(benchmark::State& state) {
  files();
  trips::ScopeFolderRoots scope{"s", "S", {}};
  for (int root = 0; root < 2; ++root)
    scope.roots.push_back({fmt::format("r{}", root), fmt::format("root-{}", root), fs::canonical(tree() / fmt::format("root-{}", root))});
  auto source = [&](std::string_view) -> Expected<trips::ScopeFolderRoots, IpcError> { return scope; };
  for (auto _ : state) {
    auto shelf = trips::read_all_trips(source, {}, "s");
    if (!shelf || shelf->itineraries.size() != 800) state.SkipWithError("the shelf is not whole");
    benchmark::DoNotOptimize(shelf);
  }
}
BENCHMARK(BM_TripsReadAll)->Unit(benchmark::kMillisecond);

// `cat` of the same files to /dev/null, in-process: open, read, close each.
void BM_CatSameFiles(benchmark::State& state) {
  const auto& all = files();
  char buffer[65536];
  for (auto _ : state) {
    for (const auto& path : all) {
      int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      while (::read(fd, buffer, sizeof buffer) > 0) {
      }
      ::close(fd);
    }
  }
}
BENCHMARK(BM_CatSameFiles)->Unit(benchmark::kMillisecond);

}  // namespace
