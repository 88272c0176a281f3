// One `echo` tool call over stdio to the published everything server: the request line written,
// the reply line read, matched and its content joined, on a session that has done its handshake.
#include <benchmark/benchmark.h>

#include "everything_server.h"
#include "mcp_host/child_transport.h"
#include "mcp_host/session.h"

namespace {

using namespace velmoria::mcp_host;

void BM_CallToolEchoStdio(benchmark::State& state) {
  auto server = velmoria::bench::everything_server();
  if (!server) {
    state.SkipWithError(velmoria::bench::kServerMissing);
    return;
  }
  auto transport = ChildTransport::spawn({server->node, server->entry, "stdio"});
  if (!transport) {
    state.SkipWithError(transport.error().display().c_str());
    return;
  }
  McpSession session(std::move(*transport));
  if (auto info = session.initialize(); !info) {
    state.SkipWithError(info.error().display().c_str());
    return;
  }
  const velmoria::Json arguments = {{"message", "bench"}};
  for (auto _ : state) {
    auto result = session.call_tool("echo", arguments);
    if (!result) {
      state.SkipWithError(result.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(result->text);
  }
}
BENCHMARK(BM_CallToolEchoStdio)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

}  // namespace
