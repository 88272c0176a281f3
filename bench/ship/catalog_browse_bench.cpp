// catalog_browse of a full 100-row page as the interface invokes it (dispatch, the blocking worker,
// the keyring read of the bearer, one GET on a fresh connection, the strict reading and check of
// every row, the answer's JSON), beside a bare libcurl GET of the same route on a fresh connection
// with one JSON parse of the body, in the same run against the same loopback server.
// Goal: within 1.2 times.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <thread>

#include <fmt/format.h>

#include "bench/support/bare_http.h"
#include "bench/support/bench_backend.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";
constexpr const char* kBearer = "bench-bearer";

// A catalog route answering one page of 100 published rows, free and priced.
struct Catalog {
  httplib::Server server;
  std::thread thread;
  std::string base;
  std::string page;
  Catalog() {
    Json rows = Json::array();
    for (int i = 0; i < 100; ++i)
      rows.push_back(Json{{"item_id", fmt::format("cert-{:03d}", i)},
                          {"name", fmt::format("Certification {}", i)},
                          {"mushroom", i % 2 ? "sales" : "support"},
                          {"classification", "certification"},
                          {"description", std::string(200, 'd')},
                          {"price_model", i % 3 ? "one_time" : "subscription"},
                          {"price_cents", i % 4 ? 4900 : 0},
                          {"currency", "usd"},
                          {"version", "1.0.0"},
                          {"creator_tenant_id", "creator-labs"},
                          {"installed", i % 5 == 0}});
    page = rows.dump();
    server.Get("/catalog/items", [this](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("Authorization") != std::string("Bearer ") + kBearer) {
        res.status = 401;
        return;
      }
      res.set_content(page, "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    base = fmt::format("http://127.0.0.1:{}", port);
    thread = std::thread([this] { server.listen_after_bind(); });
  }
  ~Catalog() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
};

Catalog& catalog() {
  static Catalog c;
  return c;
}

void BM_CatalogBrowse100(benchmark::State& state) {
  bench::run_command(state, {catalog().base, std::string(kTenant), kBearer, "velmoria-catalog-bench"}, "catalog_browse",
                     Json{{"tenantId", kTenant}});
}
BENCHMARK(BM_CatalogBrowse100)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareGetCatalog100(benchmark::State& state) {
  bench::bare_get_loop(state, catalog().base + "/catalog/items?limit=100", {bench::bearer_line(kBearer)},
                       [](const bench::BareReply& reply) -> std::string {
                         auto parsed = Json::parse(reply.body, nullptr, false);
                         if (parsed.is_discarded() || parsed.size() != 100) return "the page did not come back whole";
                         benchmark::DoNotOptimize(parsed);
                         return "";
                       });
}
BENCHMARK(BM_BareGetCatalog100)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
