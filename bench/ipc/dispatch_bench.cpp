// One dispatch, piece by piece, beside parsing the same payload with the JSON library alone.
#include <benchmark/benchmark.h>

#include "app/studio_builder.h"
#include "ipc/dispatcher.h"

namespace velmoria {
namespace {

constexpr std::string_view kPayload =
    R"({"tenantId":"3f1c2a9e-5b7d-4c1e-9a2b-7d6e5f4c3b2a","expectedRevision":4182,"forSelf":true})";

Expected<std::string, IpcError> three_args(std::string tenant_id, std::uint64_t expected_revision, std::optional<bool> for_self) {
  benchmark::DoNotOptimize(expected_revision);
  benchmark::DoNotOptimize(for_self);
  return tenant_id;
}

struct Fixture {
  Fixture() : pools(1, 1), app(Context::process(), pools, nullptr), registry(studio_builder()) {
    registry->table.add("bench_three_args", &three_args, {"tenant_id", "expected_revision", "for_self"}).inline_run();
  }
  Pools pools;
  AppHandle app;
  std::unique_ptr<CommandRegistry> registry;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_ParsePayloadAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(kPayload));
}
BENCHMARK(BM_ParsePayloadAlone);

void BM_NameMatchHit(benchmark::State& state) {
  auto& table = fixture().registry->table;
  for (auto _ : state) benchmark::DoNotOptimize(table.find("acknowledge_pending_deep_link_nav"));
}
BENCHMARK(BM_NameMatchHit);

void BM_NameMatchMiss(benchmark::State& state) {
  auto& table = fixture().registry->table;
  for (auto _ : state) benchmark::DoNotOptimize(table.find("acknowledge_pending_deep_link_nab"));
}
BENCHMARK(BM_NameMatchMiss);

// Parse + match + read three arguments + run + write the reply: the whole inline road.
void BM_ParseAndDispatch(benchmark::State& state) {
  auto& f = fixture();
  Dispatcher dispatcher(f.registry->table, f.app);
  std::size_t bytes = 0;
  for (auto _ : state) {
    Invocation inv{"bench_three_args", Json::parse(kPayload), {}, [&bytes](Reply r) { bytes += r.json.size(); }};
    dispatcher.dispatch(std::move(inv));
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_ParseAndDispatch);

}  // namespace
}  // namespace velmoria
