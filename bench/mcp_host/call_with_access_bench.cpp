// The same `echo` call through the host's whole call path (`McpHost::call_with_access`): the checks,
// the `mcp_call` audit row in a real audit log, the call under the servers lock, the meter, the
// span and the scale check. Beside BM_CallToolEchoStdio it shows what the path adds to a call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "core/child_process.h"
#include "core/context.h"
#include "mcp_host/host.h"

namespace {

using namespace velmoria;
using namespace velmoria::mcp_host;

// `with_audit` false replaces the audit write with nothing, to show what the rest of the path costs.
void run_call_with_access(benchmark::State& state, bool with_audit) {
  auto node = find_program("node");
  const std::filesystem::path entry = std::filesystem::path(VELMORIA_MCP_PEERS_DIR) /
                                      "node_modules/@modelcontextprotocol/server-everything/dist/index.js";
  if (!node || !std::filesystem::exists(entry)) {
    state.SkipWithError("node or the peers are missing (scripts/setup)");
    return;
  }
  // A home of its own, so the audit rows go to a fresh log.
  char pattern[] = "/tmp/velmoria-bench-host-XXXXXX";
  if (!::mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::filesystem::path home = pattern;
  auto env = std::make_shared<MapEnvironment>();
  env->set("HOME", home.string());
  env->set("XDG_DATA_HOME", (home / "data").string());
  if (auto path = std::getenv("PATH")) env->set("PATH", path);
  Context context(env, std::make_shared<SystemClock>());
  {
    auto services = process_host_services(context);
    if (!with_audit) services.audit = [](audit::ActionType, const Json&) -> Expected<void, std::string> { return {}; };
    McpHost host(std::move(services));
    McpConfig config;
    config.name = "everything";
    config.command = *node;
    config.args = {entry.string(), "stdio"};
    auto started = host.start_scoped(config, std::nullopt);
    if (!started) {
      state.SkipWithError(started.error().display().c_str());
    } else {
      const Json arguments = {{"message", "bench"}};
      for (auto _ : state) {
        auto result = host.call_with_access(started->id, "echo", arguments, std::nullopt);
        if (!result) {
          state.SkipWithError(result.error().display().c_str());
          break;
        }
        benchmark::DoNotOptimize(result->text);
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}
void BM_CallWithAccessEchoStdio(benchmark::State& state) { run_call_with_access(state, true); }
void BM_CallWithAccessEchoStdioNoAuditWrite(benchmark::State& state) { run_call_with_access(state, false); }
BENCHMARK(BM_CallWithAccessEchoStdio)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_CallWithAccessEchoStdioNoAuditWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

}  // namespace
