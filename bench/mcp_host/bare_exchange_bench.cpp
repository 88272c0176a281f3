// The bare peer of the host's call, in the same program: the same `echo` lines to the same
// published server with no client at all (BareEchoSession).
#include <benchmark/benchmark.h>

#include "everything_server.h"

namespace {

using namespace velmoria;

void BM_BareJsonRpcEchoStdio(benchmark::State& state) {
  auto server = bench::everything_server();
  if (!server) {
    state.SkipWithError(bench::kServerMissing);
    return;
  }
  auto session = bench::BareEchoSession::start(*server);
  if (!session) {
    state.SkipWithError(session.error().c_str());
    return;
  }
  for (auto _ : state) {
    auto answer = session->echo();
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(*answer);
  }
}
BENCHMARK(BM_BareJsonRpcEchoStdio)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

}  // namespace
