// The catalog walk over a granted folder of 100,000 files in 1,000 folders (10,000 Markdown notes,
// under the 12,000-document budget, the rest logs). The tree is made once under
// $VELMORIA_BENCH_TREE (default: a folder in the system temporary folder) and kept for the compare
// script's `find`.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/context.h"
#include "core/text/base64.h"
#include "documents/catalog.h"

namespace {
namespace fs = std::filesystem;
using namespace velmoria;

fs::path tree() {
  static const fs::path root = [] {
    const char* given = std::getenv("VELMORIA_BENCH_TREE");
    fs::path path = given ? fs::path(given) : fs::temp_directory_path() / "velmoria-catalog-bench";
    if (!fs::exists(path / "complete")) {
      for (int d = 0; d < 1000; ++d) {
        fs::path folder = path / "home" / "Notes" / std::to_string(d / 100) / std::to_string(d);
        fs::create_directories(folder);
        for (int f = 0; f < 100; ++f)
          std::ofstream(folder / (std::to_string(f) + (f < 10 ? ".md" : ".log"))) << "x";
      }
      std::ofstream(path / "complete") << "100000 files";
    }
    return path;
  }();
  return root;
}

void BM_Catalog100k(benchmark::State& state) {
  auto root = tree();
  auto vars = std::make_shared<MapEnvironment>();
  vars->set("HOME", (root / "home").string());
  Context context(vars, std::make_shared<SystemClock>());
  auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto part = [](std::string_view json) { return text::base64url_encode(json, text::Base64Padding::without); };
  std::string token = part(R"({"alg":"none"})") + "." + part(R"({"sub":"u","exp":)" + std::to_string(now + 86400) + "}") + ".s";
  documents::DocumentsEnv env;
  env.context = &context;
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
  auto owner = documents::DocumentOwner{"workos:u", documents::owner_id_for("workos:u", "ws")};
  auto folder = fs::canonical(root / "home" / "Notes");
  documents::DocumentGrantRegistry registry;
  registry.grants.push_back({*documents::grant_id_for(owner.principal, "ws", folder), owner.owner_id, "ws", folder, "Notes",
                             documents::DocumentSourceKind::OnDevice, false, std::nullopt});
  if (!documents::save_document_grants(env.app_data, registry)) state.SkipWithError("grant store not saved");
  std::size_t files = 0;
  for (auto _ : state) {
    auto catalog = documents::build_catalog_for_owner(env, owner, "ws");
    if (!catalog) state.SkipWithError("catalog failed");
    files = catalog->files.size();
    benchmark::DoNotOptimize(catalog);
  }
  state.counters["documents"] = static_cast<double>(files);
  state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_Catalog100k)->Unit(benchmark::kMillisecond);

}  // namespace
