// One dispatch, piece by piece, beside parsing the same payload with the JSON library alone.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/studio_builder.h"
#include "ipc/async.h"
#include "ipc/dispatcher.h"
#include "ipc/plain_request.h"

namespace velmoria {
namespace {

constexpr std::string_view kPayload =
    R"({"tenantId":"3f1c2a9e-5b7d-4c1e-9a2b-7d6e5f4c3b2a","expectedRevision":4182,"forSelf":true})";

Expected<std::string, IpcError> three_args(std::string tenant_id, std::uint64_t expected_revision, std::optional<bool> for_self) {
  benchmark::DoNotOptimize(expected_revision);
  benchmark::DoNotOptimize(for_self);
  return tenant_id;
}

// The same answer from a task worker, and from a task body that hands its work to the blocking pool.
Expected<std::string, IpcError> on_task(std::string tenant_id) { return tenant_id; }
Async<Expected<std::string, IpcError>> on_blocking(std::string tenant_id) {
  return run_blocking("bench on blocking", [tenant_id = std::move(tenant_id)]() -> Expected<std::string, IpcError> {
    return tenant_id;
  });
}

// A body that waits about as long as a model call's exchange with the local stand-in takes, and
// the same wait on the calling thread.
constexpr std::chrono::microseconds kExchangeWait{300};
Async<Expected<std::string, IpcError>> waits(std::string tenant_id) {
  return run_blocking("bench waits", [tenant_id = std::move(tenant_id)]() -> Expected<std::string, IpcError> {
    std::this_thread::sleep_for(kExchangeWait);
    return tenant_id;
  });
}

struct Fixture {
  Fixture() : pools(4, 16), app(Context::process(), pools, nullptr), registry(studio_builder()) {
    registry->table.add("bench_three_args", &three_args, {"tenant_id", "expected_revision", "for_self"}).inline_run();
    registry->table.add("bench_on_task", &on_task, {"tenant_id"});
    registry->table.add("bench_on_blocking", &on_blocking, {"tenant_id"});
    registry->table.add("bench_waits", &waits, {"tenant_id"});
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

// The same call as a whole request line, as the headless driver reads one: the id, the name and
// the arguments from the line's text, then match, read, run and the reply line written. Beside it,
// the floor: the whole line parsed by the JSON library alone.
constexpr std::string_view kLine =
    R"({"id":4182,"cmd":"bench_three_args","args":{"tenantId":"3f1c2a9e-5b7d-4c1e-9a2b-7d6e5f4c3b2a","expectedRevision":4182,"forSelf":true}})";

void BM_ParseWholeLineAlone(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(kLine));
}
BENCHMARK(BM_ParseWholeLineAlone);

void BM_WholeLineReadAndDispatch(benchmark::State& state) {
  auto& f = fixture();
  Dispatcher dispatcher(f.registry->table, f.app);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto request = read_plain_request(kLine);
    if (!request) {
      state.SkipWithError("the line was not read in one pass");
      break;
    }
    Invocation inv{std::move(request->cmd), std::move(request->args), {},
                   [&bytes, id = std::move(request->id)](Reply r) {
                     std::string line = "{\"id\":" + id + (r.ok ? ",\"ok\":" : ",\"err\":") + r.json + "}\n";
                     bytes += line.size();
                   }};
    dispatcher.dispatch(std::move(inv));
  }
  benchmark::DoNotOptimize(bytes);
}
BENCHMARK(BM_WholeLineReadAndDispatch);

// A command that leaves the calling thread, sent and waited for as the interface's bridge does.
void dispatch_and_wait(benchmark::State& state, const char* name) {
  auto& f = fixture();
  Dispatcher dispatcher(f.registry->table, f.app);
  const Json args = Json::parse(R"({"tenantId":"3f1c2a9e-5b7d-4c1e-9a2b-7d6e5f4c3b2a"})");
  for (auto _ : state) {
    std::promise<Reply> promise;
    auto answer = promise.get_future();
    dispatcher.dispatch(Invocation{name, args, {}, [&promise](Reply r) { promise.set_value(std::move(r)); }});
    benchmark::DoNotOptimize(answer.get());
  }
}
void BM_DispatchToTaskWorker(benchmark::State& state) { dispatch_and_wait(state, "bench_on_task"); }
BENCHMARK(BM_DispatchToTaskWorker)->UseRealTime();
void BM_DispatchThroughBlockingWork(benchmark::State& state) { dispatch_and_wait(state, "bench_on_blocking"); }
BENCHMARK(BM_DispatchThroughBlockingWork)->UseRealTime();

// What leaving the calling thread costs a command that waits: while the body waits, its caller
// sleeps too, so the answer must wake it. Beside the same wait made on the calling thread, the
// difference is that one wake-up, which no work of the back end's can take away.
void BM_DispatchOfAWaitingCommand(benchmark::State& state) { dispatch_and_wait(state, "bench_waits"); }
BENCHMARK(BM_DispatchOfAWaitingCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();
void BM_SameWaitOnThisThread(benchmark::State& state) {
  for (auto _ : state) std::this_thread::sleep_for(kExchangeWait);
}
BENCHMARK(BM_SameWaitOnThisThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor of any command that leaves the calling thread: one job handed to a waiting thread and
// its answer handed back.
void BM_BareThreadRoundTrip(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable ready;
  std::move_only_function<void()> job;
  bool stopping = false;
  std::thread worker([&] {
    for (;;) {
      std::move_only_function<void()> next;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return stopping || job; });
        if (stopping) return;
        next = std::move(job);
        job = nullptr;
      }
      next();
    }
  });
  for (auto _ : state) {
    std::promise<std::string> promise;
    auto answer = promise.get_future();
    {
      std::lock_guard lock(mutex);
      job = [&promise] { promise.set_value("3f1c2a9e-5b7d-4c1e-9a2b-7d6e5f4c3b2a"); };
    }
    ready.notify_one();
    benchmark::DoNotOptimize(answer.get());
  }
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  ready.notify_one();
  worker.join();
}
BENCHMARK(BM_BareThreadRoundTrip)->UseRealTime();

}  // namespace
}  // namespace velmoria
