// Reading a connected-documents catalog reply as the catalog command does (the strict record, the
// workspace, every id and its uniqueness, every provider link through the open-link rule) beside a
// bare nlohmann::json::parse of the same bytes, in the same run: a 2 MiB reply of 200 items, each
// with a link (two of every five on hosts the rule refuses). The goal is at most twice the bare
// parse; `vs_bare_parse` reports the ratio measured in this run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "commands/connected_documents/connected_documents.h"
#include "core/json.h"

namespace {

using namespace velmoria;
namespace cd = commands::connected_documents;

constexpr int kItems = 200;

std::string catalog_reply() {
  static const std::string reply = [] {
    constexpr const char* kLinks[] = {"https://docs.google.com/document/d/%d/edit", "https://drive.google.com/file/d/%d/view",
                                      "https://contoso.sharepoint.com/sites/team/doc-%d", "http://docs.google.com/d/%d",
                                      "https://github.com:8443/velmoria/handbook/%d"};
    constexpr const char* kSources[] = {"drive", "drive", "onedrive", "drive", "github"};
    Json items = Json::array();
    for (int i = 0; i < kItems; ++i) {
      char id[80], link[160];
      std::snprintf(id, sizeof id, "doc_%064x", i);
      std::snprintf(link, sizeof link, kLinks[i % 5], i);
      items.push_back(Json{{"document_id", id},
                           {"name", "Quarterly planning notes " + std::to_string(i) + ".md"},
                           {"source", kSources[i % 5]},
                           {"kind", "markdown"},
                           {"mime_type", "text/markdown"},
                           {"size_bytes", 10'000 + i},
                           {"created_at", "2026-11-02T09:15:00Z"},
                           {"modified_at", "2026-12-02T09:15:00Z"},
                           {"author", "Ana Ruiz"},
                           {"folder", "Planning/2027"},
                           {"open_url", link},
                           {"preview_kind", "markdown"},
                           // What a runtime may add that the reader skips: most of the bytes.
                           {"excerpt", std::string(9'800, 'x')},
                           {"labels", Json::array({"plan", "q1", "team"})}});
    }
    Json page{{"tenant_id", "velmoria-dev"},
              {"items", items},
              {"total", kItems},
              {"limit", kItems},
              {"offset", 0},
              {"has_more", false},
              {"sources", Json::array({Json{{"source", "drive"}, {"label", "Google Drive"}, {"status", "ready"},
                                            {"document_count", 120}, {"last_success_at", nullptr},
                                            {"failure_reason", nullptr}}})},
              {"kind_counts", Json::array({Json{{"kind", "markdown"}, {"document_count", kItems}}})}};
    std::string text = page.dump();
    if (text.size() > cd::kCatalogBodyLimit) std::abort();
    text.resize(cd::kCatalogBodyLimit, ' ');  // exactly at the cap
    return text;
  }();
  return reply;
}

double seconds_of(auto&& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_CatalogReplyReadAndChecked(benchmark::State& state) {
  const std::string reply = catalog_reply();
  double ours = 0, bare = 0;
  for (auto _ : state) {
    ours += seconds_of([&] {
      auto page = cd::parse_catalog_response(reply, "velmoria-dev");
      if (!page || page->items.size() != kItems) std::abort();
      benchmark::DoNotOptimize(page);
    });
    state.PauseTiming();
    bare += seconds_of([&] { benchmark::DoNotOptimize(nlohmann::json::parse(reply)); });
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
  state.counters["vs_bare_parse"] = ours / bare;
}
BENCHMARK(BM_CatalogReplyReadAndChecked)->Unit(benchmark::kMillisecond);

void BM_CatalogReplyBareParse(benchmark::State& state) {
  const std::string reply = catalog_reply();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(reply));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_CatalogReplyBareParse)->Unit(benchmark::kMillisecond);

}  // namespace
