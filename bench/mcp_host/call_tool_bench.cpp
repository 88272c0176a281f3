// One `echo` tool call over stdio to the published everything server: the request line written,
// the reply line read, matched and its content joined, on a session that has done its handshake.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "core/child_process.h"
#include "mcp_host/child_transport.h"
#include "mcp_host/session.h"

namespace {

using namespace velmoria::mcp_host;

void BM_CallToolEchoStdio(benchmark::State& state) {
  auto node = velmoria::find_program("node");
  const std::filesystem::path entry = std::filesystem::path(VELMORIA_MCP_PEERS_DIR) /
                                      "node_modules/@modelcontextprotocol/server-everything/dist/index.js";
  if (!node || !std::filesystem::exists(entry)) {
    state.SkipWithError("node or the peers are missing (scripts/setup)");
    return;
  }
  auto transport = ChildTransport::spawn({*node, entry.string(), "stdio"});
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
