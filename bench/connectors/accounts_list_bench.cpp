// connector_accounts_list as the interface invokes it: dispatched in process (argument checks, the
// network worker, the keyring read of the bearer from an in-memory keyring, one GET on a fresh
// connection, the strict reading and checking of 100 accounts, the reply's JSON) against the runtime
// stand-in on loopback.
#include <benchmark/benchmark.h>

#include "auth/keyring_token_store.h"
#include "standins/runtime/routes_connectors.h"
#include "standins/runtime/routes_tenants.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"
#include "support/backend_call.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"
#include "telemetry/app_log.h"

namespace {

using namespace velmoria;

void BM_ConnectorAccountsList(benchmark::State& state) {
  auto standin = standin::RuntimeStandin::start();
  if (!standin) {
    state.SkipWithError(standin.error().c_str());
    return;
  }
  const auto& seed = (*standin)->seed();
  standin::seed_connector_accounts((*standin)->store(), seed.tenant_id, "gmail", 100);
  testing::TempDir home("velmoria-connectors-bench");
  auto env = testing::home_environment(home.path());
  env->set("VELMORIA_RUNTIME_URL", (*standin)->base_url());
  Context context(env, std::make_shared<SystemClock>());
  {
    Backend backend(context, std::make_shared<testing::RecordingEvents>(), testing::test_backend_options());
    if (!auth::keyring_token_store()->store(seed.tenant_id, seed.bearer)) {
      state.SkipWithError("bearer not stored");
      return;
    }
    const Json args{{"tenantId", seed.tenant_id}, {"source", "gmail"}};
    for (auto _ : state) {
      auto reply = testing::call_command(backend, "connector_accounts_list", args);
      if (!reply.ok) {
        state.SkipWithError(reply.json.c_str());
        break;
      }
      benchmark::DoNotOptimize(reply.json);
    }
    backend.shutdown();
  }
  telemetry::install_app_log(Context(std::make_shared<MapEnvironment>(), std::make_shared<SystemClock>()));
  (*standin)->stop();
}
BENCHMARK(BM_ConnectorAccountsList)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
