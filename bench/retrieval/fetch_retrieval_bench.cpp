// One grounded query as the commands make it: request built, sent on a fresh connection, the reply
// (five citations, twenty context chunks) read strictly and the recall span recorded. Against the
// stand-in named by VELMORIA_RUNTIME_URL and VELMORIA_BENCH_BEARER (fetch_vs_curl.sh sets both, so
// curl and this client meet the same server), else against one started in process and seeded here.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "retrieval/fetch.h"
#include "standins/runtime/routes_retrieval.h"
#include "standins/runtime/standin.h"

namespace {

using namespace velmoria;

constexpr const char* kTenant = "velmoria-dev";
constexpr const char* kQuery = "quarterly revenue plan";

Json bench_corpus() {
  Json seed{{"tenant_id", kTenant}, {"replace", true}, {"chunks", Json::array()}};
  for (int i = 0; i < 20; ++i)
    seed["chunks"].push_back(Json{{"chunk_id", "c" + std::to_string(i)},
                                  {"heading", "Section " + std::to_string(i)},
                                  {"text", "The quarterly revenue plan, part " + std::to_string(i) +
                                               ", sets targets for each region and team over the coming year."}});
  return seed;
}

void BM_FetchRetrieval(benchmark::State& state) {
  std::unique_ptr<standin::RuntimeStandin> local;
  std::string base, bearer;
  if (const char* url = std::getenv("VELMORIA_RUNTIME_URL"); url && std::getenv("VELMORIA_BENCH_BEARER")) {
    base = url;
    bearer = std::getenv("VELMORIA_BENCH_BEARER");
  } else {
    auto started = standin::RuntimeStandin::start();
    if (!started) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    local = std::move(*started);
    if (auto why = standin::seed_retrieval_corpus(local->store(), bench_corpus())) {
      state.SkipWithError(why->c_str());
      return;
    }
    base = local->base_url();
    bearer = local->seed().bearer;
  }
  const retrieval::RetrievalQuery query{.base_url = base, .bearer = bearer, .tenant_id = kTenant, .query = kQuery,
                                        .max_citations = 5, .model_preset = "default", .personal_credential = std::nullopt};
  for (auto _ : state) {
    auto reply = retrieval::fetch_retrieval(query);
    if (!reply || reply->citations.size() != 5 || reply->retrieved_context.size() != 20) {
      state.SkipWithError(reply ? "the stand-in answered another corpus" : reply.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply->answer);
  }
}
BENCHMARK(BM_FetchRetrieval)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
