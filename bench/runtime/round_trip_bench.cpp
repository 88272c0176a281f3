// One authorised request round trip to the runtime stand-in on loopback: building the request
// (transport check, bearer header) and sending it on a fresh connection, as every desk call does.
#include <benchmark/benchmark.h>

#include "runtime/client.h"
#include "standins/runtime/standin.h"

namespace {

void BM_AuthorisedRoundTrip(benchmark::State& state) {
  auto standin = velmoria::standin::RuntimeStandin::start();
  if (!standin) {
    state.SkipWithError(standin.error().c_str());
    return;
  }
  (*standin)->script({.method = "GET", .path = "/bench", .status = 200, .body = R"({"ok":true})"});
  const std::string url = (*standin)->base_url() + "/bench";
  for (auto _ : state) {
    auto request = velmoria::runtime::bearer_request("GET", url, "bench-bearer", std::nullopt, 10);
    auto reply = request->send();
    if (!reply) {
      state.SkipWithError(reply.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(reply->body);
  }
  (*standin)->stop();
}
BENCHMARK(BM_AuthorisedRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
