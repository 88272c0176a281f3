// catalog_browse of a full 100-row page as the interface invokes it (dispatch, the blocking worker,
// the keyring read of the bearer, one GET on a fresh connection, the strict reading and check of
// every row, the answer's JSON), beside a bare libcurl GET of the same route on a fresh connection
// with one JSON parse of the body, in the same run against the same loopback server.
// Goal: within 1.2 times.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <future>
#include <thread>

#include <fmt/format.h>

#include "app/backend.h"
#include "auth/keyring.h"
#include "auth/keyring_token_store.h"
#include "support/app_home.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";
constexpr const char* kBearer = "bench-bearer";

Reply dispatch(Backend& backend, const std::string& name, const Json& args) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  backend.dispatcher().dispatch(Invocation{name, args, {}, [promise](Reply r) { promise->set_value(std::move(r)); }});
  return answer.get();
}

std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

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
  Catalog& c = catalog();
  velmoria::testing::TempDir home("velmoria-catalog-bench");
  auto env = velmoria::testing::home_environment(home.path());
  env->set("VELMORIA_RUNTIME_URL", c.base);
  Context context(env, std::make_shared<SystemClock>());
  {
    BackendOptions options;
    options.sign_in.secrets = std::make_shared<auth::MemorySecretStore>();
    Backend backend(context, std::make_shared<velmoria::testing::RecordingEvents>(), std::move(options));
    if (!auth::keyring_token_store()->store(kTenant, kBearer)) {
      state.SkipWithError("bearer not stored");
      return;
    }
    const Json args{{"tenantId", kTenant}};
    for (auto _ : state) {
      auto reply = dispatch(backend, "catalog_browse", args);
      if (!reply.ok) {
        state.SkipWithError(reply.json.c_str());
        break;
      }
      benchmark::DoNotOptimize(reply.json);
    }
    backend.shutdown();
  }
  telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), std::make_shared<SystemClock>()));
}
BENCHMARK(BM_CatalogBrowse100)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareGetCatalog100(benchmark::State& state) {
  const std::string url = catalog().base + "/catalog/items?limit=100";
  const std::string authorization = std::string("Authorization: Bearer ") + kBearer;
  for (auto _ : state) {
    CURL* easy = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    const CURLcode code = curl_easy_perform(easy);
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    if (code != CURLE_OK) {
      state.SkipWithError(curl_easy_strerror(code));
      break;
    }
    auto parsed = Json::parse(body, nullptr, false);
    if (parsed.is_discarded() || parsed.size() != 100) {
      state.SkipWithError("the page did not come back whole");
      break;
    }
    benchmark::DoNotOptimize(parsed);
  }
}
BENCHMARK(BM_BareGetCatalog100)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
