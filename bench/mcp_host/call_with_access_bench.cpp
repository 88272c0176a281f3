// The same `echo` call through the host's whole call path (`McpHost::call_with_access`): the checks,
// the `mcp_call` audit row in a real audit log, the call under the servers lock, the meter, the
// span and the scale check. Beside BM_CallToolEchoStdio it shows what the path adds to a call;
// BM_Paired_HostCallOverBareJsonRpc alternates it call by call with the bare exchange, and
// BM_Paired_HostCallOverBareJsonRpcAndDurableInsert with the exchange plus one durable insert (the
// host's row is on the disk before it answers, so that is the floor of the same durability);
// BM_Paired_HostCallOverBareJsonRpcAndLogShapedInsert with an insert of the log's own shape, and
// BM_Paired_HostCallOverBareJsonRpcAndChainedInsert with the row its format asks for, chained.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "bench/support/durable_insert.h"
#include "bench/support/paired.h"
#include "core/context.h"
#include "everything_server.h"
#include "mcp_host/host.h"

namespace {

using namespace velmoria;
using namespace velmoria::mcp_host;

enum class Side {
  Host,
  HostWithoutAuditWrite,
  PairedWithBare,
  PairedWithBareAndDurableInsert,
  PairedWithBareAndLogShapedInsert,
  PairedWithBareAndChainedInsert
};

// HostWithoutAuditWrite replaces the audit write with nothing, to show what the rest of the path
// costs; PairedWithBare times the whole path and the bare exchange one after the other, in turns;
// PairedWithBareAndDurableInsert adds one durable insert to the bare side, and
// PairedWithBareAndLogShapedInsert one of the log's shape.
void run_call_with_access(benchmark::State& state, Side side) {
  auto server = bench::everything_server();
  if (!server) {
    state.SkipWithError(bench::kServerMissing);
    return;
  }
  std::optional<bench::BareEchoSession> bare;
  const bool log_shaped = side == Side::PairedWithBareAndLogShapedInsert;
  const bool chained = side == Side::PairedWithBareAndChainedInsert;
  const bool durable_floor = side == Side::PairedWithBareAndDurableInsert || log_shaped || chained;
  if (side == Side::PairedWithBare || durable_floor) {
    auto started = bench::BareEchoSession::start(*server);
    if (!started) {
      state.SkipWithError(started.error().c_str());
      return;
    }
    bare.emplace(std::move(*started));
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
  std::optional<bench::DurableInsert> durable;
  if (durable_floor)
    durable.emplace(home / "floor.db", 600,
                    chained      ? bench::InsertShape::chained
                    : log_shaped ? bench::InsertShape::log_shaped
                                 : bench::InsertShape::one_key);
  {
    auto services = process_host_services(context);
    if (side == Side::HostWithoutAuditWrite)
      services.audit = [](audit::ActionType, const Json&) -> Expected<void, std::string> { return {}; };
    McpHost host(std::move(services));
    McpConfig config;
    config.name = "everything";
    config.command = server->node;
    config.args = {server->entry, "stdio"};
    auto started = host.start_scoped(config, std::nullopt);
    if (!started) {
      state.SkipWithError(started.error().display().c_str());
    } else if (bare) {
      const Json arguments = {{"message", "bench"}};
      bench::run_paired(
          state,
          [&]() -> bench::SideFailure {
            auto result = host.call_with_access(started->id, "echo", arguments, std::nullopt);
            if (!result) return result.error().display();
            benchmark::DoNotOptimize(result->text);
            return std::nullopt;
          },
          [&]() -> bench::SideFailure {
            auto answer = bare->echo();
            if (!answer) return answer.error();
            if (durable) return durable->write();
            return std::nullopt;
          },
          {"host_ms", durable ? "bare_insert_ms" : "bare_ms"});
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
  durable.reset();
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
}
void BM_CallWithAccessEchoStdio(benchmark::State& state) { run_call_with_access(state, Side::Host); }
void BM_CallWithAccessEchoStdioNoAuditWrite(benchmark::State& state) {
  run_call_with_access(state, Side::HostWithoutAuditWrite);
}
void BM_Paired_HostCallOverBareJsonRpc(benchmark::State& state) { run_call_with_access(state, Side::PairedWithBare); }
void BM_Paired_HostCallOverBareJsonRpcAndDurableInsert(benchmark::State& state) {
  run_call_with_access(state, Side::PairedWithBareAndDurableInsert);
}
void BM_Paired_HostCallOverBareJsonRpcAndLogShapedInsert(benchmark::State& state) {
  run_call_with_access(state, Side::PairedWithBareAndLogShapedInsert);
}
void BM_Paired_HostCallOverBareJsonRpcAndChainedInsert(benchmark::State& state) {
  run_call_with_access(state, Side::PairedWithBareAndChainedInsert);
}
BENCHMARK(BM_CallWithAccessEchoStdio)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_CallWithAccessEchoStdioNoAuditWrite)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Paired_HostCallOverBareJsonRpc)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Paired_HostCallOverBareJsonRpcAndDurableInsert)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Paired_HostCallOverBareJsonRpcAndLogShapedInsert)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_Paired_HostCallOverBareJsonRpcAndChainedInsert)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(3.0);

}  // namespace
