// connector_accounts_list as the interface invokes it: dispatched in process (argument checks, the
// network worker, the keyring read of the bearer from an in-memory keyring, one GET on a fresh
// connection, the strict reading and checking of 100 accounts, the reply's JSON) against the runtime
// stand-in on loopback.
#include <benchmark/benchmark.h>

#include "standins/runtime/routes_connectors.h"
#include "standins/runtime/routes_tenants.h"
#include "standins/runtime/standin.h"
#include <cstdlib>

#include "bench/support/bench_backend.h"
#include "commands/connectors/connector_records.h"
#include "commands/connectors/connectors.h"
#include "runtime/http.h"

namespace {

using namespace velmoria;

void BM_ConnectorAccountsList(benchmark::State& state) {
  // The script points both sides at one stand-in process; alone, the benchmark starts its own.
  std::unique_ptr<standin::RuntimeStandin> own;
  std::string base_url, bearer;
  const std::string tenant = "velmoria-dev";
  const char* given_url = std::getenv("VELMORIA_BENCH_RUNTIME_URL");
  const char* given_bearer = std::getenv("VELMORIA_BENCH_BEARER");
  if (given_url && given_bearer) {
    base_url = given_url;
    bearer = given_bearer;
  } else {
    auto started = standin::RuntimeStandin::start();
    if (!started) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    own = std::move(*started);
    standin::seed_connector_accounts(own->store(), tenant, "gmail", 100);
    base_url = own->base_url();
    bearer = own->seed().bearer;
  }
  bench::with_backend(state, {base_url, tenant, bearer, "velmoria-connectors-bench"}, [&](Backend& backend, const Context&) {
    // Argument 0: the full command; 1: a source the command refuses before any work (the dispatch
    // and reply floor); 2: the same GET sent directly, without the command (the HTTP floor); 3: the
    // reply's strict reading and the answer's JSON text alone, without the network.
    const Json args{{"tenantId", tenant}, {"source", state.range(0) == 1 ? "Gmail" : "gmail"}};
    if (state.range(0) == 3) {
      runtime::HttpRequest request;
      request.url = base_url + "/admin/adapters/" + tenant + "/gmail/oauth/accounts";
      request.set_header("Authorization", "Bearer " + bearer);
      request.timeout = std::chrono::seconds(30);
      auto reply = request.send();
      if (!reply) {
        state.SkipWithError(reply.error().display().c_str());
        return;
      }
      for (auto _ : state) {
        auto record = commands::connectors::read_connector_reply(*reply, "ConnectorAccountsResponse",
                                                                 commands::connectors::ConnectorAccountsResponse::wire());
        if (!record) {
          state.SkipWithError(record.error().c_str());
          break;
        }
        benchmark::DoNotOptimize(write_json(*record).dump());
      }
    } else if (state.range(0) == 2) {
      const std::string url = base_url + "/admin/adapters/" + tenant + "/gmail/oauth/accounts";
      for (auto _ : state) {
        runtime::HttpRequest request;
        request.url = url;
        request.set_header("Authorization", "Bearer " + bearer);
        request.timeout = std::chrono::seconds(30);
        request.body_limit = 8u << 20;
        auto reply = request.send();
        if (!reply) {
          state.SkipWithError(reply.error().display().c_str());
          break;
        }
        benchmark::DoNotOptimize(reply->body);
      }
    } else {
      for (auto _ : state) {
        auto reply = bench::dispatch_and_wait(backend, "connector_accounts_list", args);
        if (reply.ok == (state.range(0) == 1)) {
          state.SkipWithError(reply.json.c_str());
          break;
        }
        benchmark::DoNotOptimize(reply.json);
      }
    }
  });
  if (own) own->stop();
}
BENCHMARK(BM_ConnectorAccountsList)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
