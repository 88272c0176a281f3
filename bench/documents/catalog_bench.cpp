// The catalog walk over a granted folder of folders of 100 files (10 Markdown notes and 90 logs in
// each, so the documents stay under the 12,000-document budget), at 3,000 / 10,000 / 30,000 /
// 100,000 files. The trees are made once under $VELMORIA_BENCH_TREE (default: a folder in the
// system temporary folder) and kept: the 100,000-file one at the top, for the compare script's
// `find`, the others beside it.
//
// The paired cases alternate `build_catalog_for_owner` and `find <folder> -type f` through
// run_child (its output read by us, as `| wc -l` would), each side going first every other pair;
// `ours_ms`, `find_ms` and `ratio` are their means. A pair fails unless the catalog lists every
// note, whole, and find prints a line for every file.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "bench/support/paired.h"
#include "core/child_process.h"
#include "core/context.h"
#include "core/text/base64.h"
#include "documents/catalog.h"

namespace {
namespace fs = std::filesystem;
using namespace velmoria;

constexpr int kFilesPerFolder = 100, kNotesPerFolder = 10;

fs::path base() {
  const char* given = std::getenv("VELMORIA_BENCH_TREE");
  return given ? fs::path(given) : fs::temp_directory_path() / "velmoria-catalog-bench";
}

// The tree of `files` files (a multiple of 100), made on first use.
fs::path tree(int files) {
  const fs::path path = files == 100'000 ? base() : base() / ("tree-" + std::to_string(files));
  if (!fs::exists(path / "complete")) {
    const int folders = files / kFilesPerFolder;
    for (int d = 0; d < folders; ++d) {
      fs::path folder = path / "home" / "Notes" / std::to_string(d / 100) / std::to_string(d);
      fs::create_directories(folder);
      for (int f = 0; f < kFilesPerFolder; ++f)
        std::ofstream(folder / (std::to_string(f) + (f < kNotesPerFolder ? ".md" : ".log"))) << "x";
    }
    std::ofstream(path / "complete") << files << " files";
  }
  return path;
}

// A home holding the tree, its Notes folder granted to one owner of workspace "ws".
struct Granted {
  fs::path root;
  std::shared_ptr<MapEnvironment> vars = std::make_shared<MapEnvironment>();
  std::unique_ptr<Context> context;
  documents::DocumentsEnv env;
  documents::DocumentOwner owner{"workos:u", documents::owner_id_for("workos:u", "ws")};
  bool saved = false;

  explicit Granted(int files) : root(tree(files)) {
    vars->set("HOME", (root / "home").string());
    context = std::make_unique<Context>(vars, std::make_shared<SystemClock>());
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
    std::string token = part(R"({"alg":"none"})") + "." + part(R"({"sub":"u","exp":)" + std::to_string(now + 86400) + "}") + ".s";
    env.context = context.get();
    env.app_data = root / "data";
    using U = documents::OwnerSources::Unreadable;
    env.owner_sources.tenant_ids = []() -> Expected<std::vector<std::string>, U> { return std::vector<std::string>{"ws"}; };
    env.owner_sources.bearer = [token](std::string_view) -> Expected<std::optional<std::string>, U> { return std::optional(token); };
    env.owner_sources.personal_subject = [](std::string_view) -> Expected<std::optional<std::string>, U> {
      return std::optional<std::string>("u");
    };
    env.owner_sources.organisation_user = []() -> Expected<std::optional<std::string>, U> { return std::optional<std::string>(); };
    env.owner_sources.now = [] { return std::chrono::system_clock::now(); };
    env.audit = [](std::string_view, const documents::StoredDocumentGrant&, bool) -> Expected<void, IpcError> { return {}; };
    auto folder = fs::canonical(root / "home" / "Notes");
    documents::DocumentGrantRegistry registry;
    registry.grants.push_back({*documents::grant_id_for(owner.principal, "ws", folder), owner.owner_id, "ws", folder, "Notes",
                               documents::DocumentSourceKind::OnDevice, false, std::nullopt});
    saved = documents::save_document_grants(env.app_data, registry).has_value();
  }
};

Granted& granted(int files) {
  static std::map<int, std::unique_ptr<Granted>> made;
  auto& slot = made[files];
  if (!slot) slot = std::make_unique<Granted>(files);
  return *slot;
}

// The catalog of the tree; why not, unless it holds every note and nothing was left out.
bench::SideFailure catalog_side(Granted& g, int files) {
  auto catalog = documents::build_catalog_for_owner(g.env, g.owner, "ws");
  if (!catalog) return "catalog failed: " + catalog.error().display();
  const auto notes = static_cast<std::size_t>(files / kFilesPerFolder * kNotesPerFolder);
  if (catalog->files.size() != notes || catalog->truncated)
    return "catalog listed " + std::to_string(catalog->files.size()) + " of " + std::to_string(notes);
  benchmark::DoNotOptimize(catalog);
  return std::nullopt;
}

// `find <Notes> -type f`: at least one line of the folder's path and a name for every file.
bench::SideFailure find_side(const Granted& g, int files) {
  const std::string folder = (g.root / "home" / "Notes").string();
  ChildOptions options;
  options.timeout = std::chrono::minutes(5);
  auto result = run_child({"find", folder, "-type", "f"}, options);
  if (!result || !result->succeeded()) return std::string("find failed");
  const std::uint64_t printed = result->stdout_text.size() + result->stdout_dropped;
  if (printed < static_cast<std::uint64_t>(files) * (folder.size() + 2)) return std::string("find printed too little");
  return std::nullopt;
}

void BM_Catalog100k(benchmark::State& state) {
  auto& g = granted(100'000);
  if (!g.saved) state.SkipWithError("grant store not saved");
  std::size_t files = 0;
  for (auto _ : state) {
    auto catalog = documents::build_catalog_for_owner(g.env, g.owner, "ws");
    if (!catalog) state.SkipWithError("catalog failed");
    files = catalog->files.size();
    benchmark::DoNotOptimize(catalog);
  }
  state.counters["documents"] = static_cast<double>(files);
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Catalog100k)->Unit(benchmark::kMillisecond);

void BM_Paired_CatalogOverFind(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  auto& g = granted(files);
  if (!g.saved) {
    state.SkipWithError("grant store not saved");
    return;
  }
  bench::run_paired(
      state, [&] { return catalog_side(g, files); }, [&] { return find_side(g, files); },
      {"ours_ms", "find_ms", /*swap_order=*/true});
  state.counters["files"] = files;
}
BENCHMARK(BM_Paired_CatalogOverFind)->Arg(3'000)->Iterations(60)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired_CatalogOverFind)->Arg(10'000)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired_CatalogOverFind)->Arg(30'000)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired_CatalogOverFind)->Arg(100'000)->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
