// The read of all trips over the tree of trip_tree.h, called directly, next to reading the same
// files' bytes in process, warm: what the command costs without the driver around it.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include "commands/trips/shelf.h"
#include "core/unique_fd.h"
#include "documents/granted_folder.h"
#include "trip_tree.h"

namespace {

using namespace velmoria;
using namespace velmoria::bench_trips;

void BM_TripsReadAll(benchmark::State& state) {
  files();
  trips::ScopeFolderRoots scope{"s", "S", {}};
  for (int root = 0; root < 2; ++root) {
    // A root carries the pin of the folder its grant was checked on; the bench pins it itself.
    const auto path = fs::canonical(tree() / fmt::format("root-{}", root));
    const UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    scope.roots.push_back({fmt::format("r{}", root), fmt::format("root-{}", root), path, documents::pin_of(folder.get())});
  }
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
