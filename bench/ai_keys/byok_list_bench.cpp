// byok_list through the dispatcher (argument reading, the blocking pool, the keyring read, a
// fresh connection, the strict reader, the answer written as JSON) against the runtime stand-in
// holding 50 key accounts, beside the least any client can do for the same listing: a fresh
// libcurl handle, one GET with the bearer and nlohmann::json::parse of the body. Both run in the
// same process against the same stand-in, so their ratio is the cost of our layers.
#include <benchmark/benchmark.h>

#include <expected>

#include "app/backend.h"
#include "auth/keyring.h"
#include "bench/support/bare_http.h"
#include "bench/support/bench_backend.h"
#include "auth/keyring_token_store.h"
#include "runtime/http.h"
#include "router_config/key_accounts.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

struct World {
  World() {
    standin = standin::RuntimeStandin::start().value();
    env->set("VELMORIA_RUNTIME_URL", standin->base_url());
    backend = bench::make_backend(context);
    if (!auth::keyring_token_store()->store("velmoria-dev", standin->seed().bearer)) std::abort();
    for (int i = 0; i < 50; ++i) {
      const char* provider = i % 3 == 0 ? "claude" : i % 3 == 1 ? "openai" : "gemini";
      Json body{{"label", "Key " + std::to_string(i)}, {"api_key", "sk-bench-" + std::to_string(100000 + i)}};
      if (call("byok_add_account", Json{{"tenantId", "velmoria-dev"},
                                        {"payload", {{"provider", provider}, {"label", body["label"]}, {"api_key", body["api_key"]}}}})
              .ok == false)
        std::abort();
    }
  }
  ~World() {
    backend.reset();
    standin->stop();
  }
  Reply call(std::string name, Json args) { return bench::dispatch_and_wait(*backend, std::move(name), std::move(args)); }

  testing::TempDir home{"velmoria-bench-keys"};
  std::shared_ptr<MapEnvironment> env = testing::home_environment(home.path());
  Context context{env, std::make_shared<SystemClock>()};
  std::unique_ptr<standin::RuntimeStandin> standin;
  std::unique_ptr<Backend> backend;
};

World& world() {
  static World w;
  return w;
}

void BM_ByokListThroughTheDispatcher(benchmark::State& state) {
  bench::command_loop(state, *world().backend, "byok_list", Json{{"tenantId", "velmoria-dev"}});
}
BENCHMARK(BM_ByokListThroughTheDispatcher)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The pieces of the road, to see where its time goes.
void BM_BearerRead(benchmark::State& state) {
  world();
  auto tokens = auth::keyring_token_store();
  for (auto _ : state) benchmark::DoNotOptimize(tokens->get("velmoria-dev"));
}
BENCHMARK(BM_BearerRead)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ListWorkWithoutTheDispatcher(benchmark::State& state) {
  world();
  auto tokens = auth::keyring_token_store();
  for (auto _ : state) {
    auto listing = router_config::list_key_accounts(*tokens, "velmoria-dev");
    if (!listing) {
      state.SkipWithError(listing.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(write_json(*listing).dump());
  }
}
BENCHMARK(BM_ListWorkWithoutTheDispatcher)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The strict reading and the answer's writing alone, beside the JSON library's parse, of the same body.
const std::string& listing_body() {
  static const std::string body = [] {
    auto& w = world();
    runtime::HttpRequest request;
    request.url = w.standin->base_url() + "/byok";
    request.set_header("Authorization", "Bearer " + w.standin->seed().bearer);
    return request.send().value().body;
  }();
  return body;
}

void BM_ReadAndWriteTheListing(benchmark::State& state) {
  const std::string& body = listing_body();
  for (auto _ : state) benchmark::DoNotOptimize(write_json(router_config::read_status_response(body).value()).dump());
}
BENCHMARK(BM_ReadAndWriteTheListing)->Unit(benchmark::kMicrosecond);

void BM_LibraryParseOfTheListing(benchmark::State& state) {
  const std::string& body = listing_body();
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(body));
}
BENCHMARK(BM_LibraryParseOfTheListing)->Unit(benchmark::kMicrosecond);

void BM_BareCurlGetAndParse(benchmark::State& state) {
  auto& w = world();
  bench::bare_get_loop(state, w.standin->base_url() + "/byok", {bench::bearer_line(w.standin->seed().bearer)},
                       [](const bench::BareReply& reply) -> std::string {
                         benchmark::DoNotOptimize(nlohmann::json::parse(reply.body));
                         return "";
                       });
}
BENCHMARK(BM_BareCurlGetAndParse)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
