// router_invoke on the Anthropic API with a key in the request, through the whole back end's
// dispatcher, against a bare libcurl POST of the same body with the same headers to the same
// models stand-in, in the same run. The split: the route decision's program detection, the audit
// row and the driver's exchange alone, the exchange followed by its row, on the same home, and the
// dispatched call with a caller that spins rather than sleeps. The paired ones alternate a side
// with the bare POST call by call. Since the command answers only once its audit row is on the disk,
// its floor of the same durability is the bare POST followed by one durable SQLite insert (the
// write-ahead log, synchronous FULL, one transaction), paired with the dispatched call likewise.
// Run: build/release/bench/router/velmoria_router_invoke_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/backend.h"
#include "app/reliability_hooks.h"
#include "auth/keyring.h"
#include "bench/support/bare_http.h"
#include "bench/support/bench_backend.h"
#include "bench/support/durable_insert.h"
#include "bench/support/expected_loop.h"
#include "bench/support/paired.h"
#include "commands/router/router_invoke.h"
#include "models_env.h"
#include "question.h"
#include "router/detect.h"
#include "router_invoke/audit_row.h"
#include "router_invoke/providers.h"
#include "standins/models/models_standin.h"
#include "standins/runtime/standin.h"
#include "support/app_home.h"

namespace velmoria {
namespace {
namespace fs = std::filesystem;

constexpr int kIterations = 300;
constexpr std::string_view kKey = "sk-ant-bench-0000";

// A back end in a temporary home whose Anthropic API is the models stand-in; no programs on
// PATH and no login shell, so the presets are those of a machine with keys only.
struct World {
  fs::path home;
  std::unique_ptr<standin::models::ModelsStandin> models = standin::models::ModelsStandin::start().value();
  std::unique_ptr<standin::RuntimeStandin> runtime = standin::RuntimeStandin::start().value();
  std::shared_ptr<MapEnvironment> env = std::make_shared<MapEnvironment>();
  std::unique_ptr<Context> context;
  std::unique_ptr<Backend> backend;
  std::string request_line;
  // The floor's database, open for the process as the audit log is: neither side's write-ahead
  // log starts from nothing again in a later repetition.
  std::unique_ptr<bench::DurableInsert> floor;

  World() {
    std::string pattern = (fs::temp_directory_path() / "velmoria-invoke-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    home = pattern;
    fs::create_directories(home / "bin");
    env = velmoria::testing::home_environment(home);
    env->set("PATH", (home / "bin").string());
    env->set("VELMORIA_RUNTIME_URL", runtime->base_url());
    bench::point_at_models(*env, *models);
    context = std::make_unique<Context>(env, std::make_shared<SystemClock>());
    backend = bench::make_backend(*context);
    floor = std::make_unique<bench::DurableInsert>(home / "floor.db");
    // The start's late work (the tool-server census reads every process's /proc entries a moment
    // after the start) is over before anything is timed: it is the start's, not a call's.
    std::this_thread::sleep_for(kToolServerCensusDelay + std::chrono::seconds(1));
  }
  ~World() {
    floor.reset();
    backend->shutdown();
    backend.reset();
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }

  // router_invoke's arguments.
  static Json arguments() {
    return Json{{"req",
                 {{"category", "judgment"},
                  {"system", std::string(bench::kQuestionSystem)},
                  {"user", std::string(bench::kQuestionUser)},
                  {"api_keys", {{"ANTHROPIC_API_KEY", std::string(kKey)}}}}}};
  }
  Reply invoke() { return bench::dispatch_and_wait(*backend, "router_invoke", arguments()); }
  // The same with the caller spinning on the answer instead of sleeping.
  Reply invoke_spinning() {
    auto promise = std::make_shared<std::promise<Reply>>();
    auto answer = promise->get_future();
    backend->dispatcher().dispatch(
        Invocation{"router_invoke", arguments(), {}, [promise](Reply r) { promise->set_value(std::move(r)); }});
    while (answer.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    }
    return answer.get();
  }
};

World& world() {
  static World w;
  return w;
}

void BM_RouterInvoke_AnthropicApi_RequestKey(benchmark::State& state) {
  World& w = world();
  bench::command_loop(state, *w.backend, "router_invoke", World::arguments());
  w.models->clear_requests();
}
BENCHMARK(BM_RouterInvoke_AnthropicApi_RequestKey)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

// The exact request the driver sent (taken from the stand-in), to be made with libcurl alone: a
// fresh handle and connection each time, as the driver does.
struct BarePost {
  std::string url;
  std::vector<std::string> headers;
  std::string body;

  static Expected<BarePost, std::string> of_last_call(World& w) {
    w.models->clear_requests();
    if (!w.invoke().ok) return std::unexpected("router_invoke failed");
    auto sent = w.models->requests_to("/v1/messages");
    if (sent.empty()) return std::unexpected("no request reached the stand-in");
    BarePost post{w.models->api_url() + sent.back().target, {}, sent.back().body};
    for (const char* name : {"content-type", "x-api-key", "anthropic-version"})
      if (auto value = sent.back().header(name)) post.headers.push_back(std::string(name) + ": " + *value);
    w.models->clear_requests();
    return post;
  }
  bench::SideFailure send() const {
    auto reply = bench::bare_post(url, headers, body);
    if (!reply || reply->status != 200) return "the bare POST failed";
    benchmark::DoNotOptimize(reply->body);
    return std::nullopt;
  }
};

void BM_BareLibcurlPost_SameBody(benchmark::State& state) {
  World& w = world();
  auto post = BarePost::of_last_call(w);
  if (!post) {
    state.SkipWithError(post.error().c_str());
    return;
  }
  for (auto _ : state) {
    if (auto failed = post->send()) {
      state.SkipWithError(failed->c_str());
      break;
    }
  }
}
BENCHMARK(BM_BareLibcurlPost_SameBody)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

// Each of the three below alternated call by call with the bare POST, in both orders in turn, so
// that both sides see the same load (this machine's speed drifts by a fifth between runs): the
// dispatched call, the same with a caller that spins, and the command's body on this thread. The
// ratio counters are the figures to read. A caller that sleeps through the call wakes on a cold
// CPU, which the bare POST after it pays for too: the spinning caller's pair shows how much.
void paired_with_bare_post(benchmark::State& state, const char* ours, const std::function<bool(World&)>& call) {
  World& w = world();
  auto post = BarePost::of_last_call(w);
  if (!post) {
    state.SkipWithError(post.error().c_str());
    return;
  }
  bench::run_paired(
      state,
      [&]() -> bench::SideFailure {
        if (!call(w)) return std::string(ours) + ": the call failed";
        return std::nullopt;
      },
      [&] { return post->send(); }, {ours, "bare_ms", true});
  w.models->clear_requests();
}

// The dispatched call beside its floor: the bare POST, then one durable insert.
void BM_Paired_RouterInvokeOverPostAndDurableInsert(benchmark::State& state) {
  World& w = world();
  auto post = BarePost::of_last_call(w);
  if (!post) {
    state.SkipWithError(post.error().c_str());
    return;
  }
  bench::DurableInsert& floor = *w.floor;
  auto routed = [&]() -> bench::SideFailure {
    if (!w.invoke().ok) return std::string("routed_ms: the call failed");
    return std::nullopt;
  };
  auto bare = [&]() -> bench::SideFailure {
    if (auto failed = post->send()) return failed;
    return floor.write();
  };
  // The first repetition of a process paid for what both sides' first few hundred commits do
  // once: the audit log's and the floor's write-ahead logs grow from nothing (a commit that
  // lengthens its log syncs the file's new size as well) until their first checkpoint lets them
  // start over, and the pools' workers and their kept connections are made. Both databases stay
  // open for the process, so that happens in the first repetition alone, to both sides alike. One
  // repetition's worth of untimed pairs first, once a process; VELMORIA_BENCH_NO_WARM_UP=1 leaves it
  // out.
  static bool warmed = false;
  const char* no_warm_up = std::getenv("VELMORIA_BENCH_NO_WARM_UP");
  if (!warmed && !(no_warm_up && std::string_view(no_warm_up) == "1")) {
    for (int i = 0; i < kIterations; ++i)
      if (auto failed = i % 2 == 0 ? routed() : bare()) {
        state.SkipWithError(failed->c_str());
        return;
      }
    if (auto failed = routed()) {
      state.SkipWithError(failed->c_str());
      return;
    }
  }
  warmed = true;
  bench::run_paired(state, routed, bare, {"routed_ms", "post_insert_ms", true});
  w.models->clear_requests();
}
BENCHMARK(BM_Paired_RouterInvokeOverPostAndDurableInsert)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(kIterations);

void BM_Paired_RouterInvokeOverBarePost(benchmark::State& state) {
  paired_with_bare_post(state, "routed_ms", [](World& w) { return w.invoke().ok; });
}
BENCHMARK(BM_Paired_RouterInvokeOverBarePost)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

void BM_Paired_SpinningCallerOverBarePost(benchmark::State& state) {
  paired_with_bare_post(state, "routed_ms", [](World& w) { return w.invoke_spinning().ok; });
}
BENCHMARK(BM_Paired_SpinningCallerOverBarePost)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

void BM_Paired_BodyOnThisThreadOverBarePost(benchmark::State& state) {
  router_invoke::RouterInvokeRequest req;
  req.category = router::PresetCategory::Judgment;
  bench::ask_question(req);
  req.api_keys["ANTHROPIC_API_KEY"] = std::string(kKey);
  paired_with_bare_post(state, "body_ms",
                        [&](World& w) { return commands::router_invoke_blocking(w.backend->app(), req).has_value(); });
}
BENCHMARK(BM_Paired_BodyOnThisThreadOverBarePost)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

// The split: what the decision adds besides the exchange.
void BM_Split_ProgramDetection(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(router::build_presets(router::detect_all(*w.context)));
}
BENCHMARK(BM_Split_ProgramDetection)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

void BM_Split_AuditRow(benchmark::State& state) {
  World& w = world();
  router_invoke::RouterInvokeRequest request;
  request.category = router::PresetCategory::Judgment;
  const router::PresetRoute route{"anthropic-api", std::nullopt, "sonnet", "bench", "ANTHROPIC_API_KEY"};
  for (auto _ : state) {
    auto row = router_invoke::AuditRowInput::of(route, request, "sonnet");
    row.outcome = router_invoke::AttemptOutcome::success("sonnet");
    if (auto failed = router_invoke::write_audit_row(*w.context, row)) {
      state.SkipWithError(failed->c_str());
      break;
    }
  }
}
BENCHMARK(BM_Split_AuditRow)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

// The command's blocking body on this thread: everything but the dispatcher and the worker hop.
void BM_Split_CommandBodyOnThisThread(benchmark::State& state) {
  World& w = world();
  router_invoke::RouterInvokeRequest req;
  req.category = router::PresetCategory::Judgment;
  bench::ask_question(req);
  req.api_keys["ANTHROPIC_API_KEY"] = std::string(kKey);
  bench::expected_loop(state, [&] { return commands::router_invoke_blocking(w.backend->app(), req); });
  w.models->clear_requests();
}
BENCHMARK(BM_Split_CommandBodyOnThisThread)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

// The Anthropic driver's exchange alone (its own client, a fresh connection), for the same request.
void BM_Split_AnthropicDriverExchange(benchmark::State& state) {
  World& w = world();
  router_invoke::ProviderRequest request;
  bench::ask_question(request);
  request.model = "sonnet";
  request.max_tokens = 4096;
  for (auto _ : state) {
    auto result = router_invoke::invoke_via_anthropic_api(*w.context, request, kKey);
    if (!result) {
      state.SkipWithError("the driver's exchange failed");
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  w.models->clear_requests();
}
BENCHMARK(BM_Split_AnthropicDriverExchange)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

// The exchange and its audit row one after the other, as the body makes them, without the route
// decision: what the body costs beyond this is the decision's own. `row_us` is the row's share,
// cold after the exchange as in the body.
void BM_Split_ExchangeThenAuditRow(benchmark::State& state) {
  World& w = world();
  router_invoke::ProviderRequest request;
  bench::ask_question(request);
  request.model = "sonnet";
  request.max_tokens = 4096;
  router_invoke::RouterInvokeRequest invoke;
  invoke.category = router::PresetCategory::Judgment;
  const router::PresetRoute route{"anthropic-api", std::nullopt, "sonnet", "bench", "ANTHROPIC_API_KEY"};
  std::chrono::nanoseconds row_time{0};
  for (auto _ : state) {
    auto result = router_invoke::invoke_via_anthropic_api(*w.context, request, kKey);
    if (!result) {
      state.SkipWithError("the driver's exchange failed");
      break;
    }
    const auto row_started = std::chrono::steady_clock::now();
    auto row = router_invoke::AuditRowInput::of(route, invoke, "sonnet");
    row.outcome = router_invoke::AttemptOutcome::success(result->model);
    if (auto failed = router_invoke::write_audit_row(*w.context, row)) {
      state.SkipWithError(failed->c_str());
      break;
    }
    row_time += std::chrono::steady_clock::now() - row_started;
  }
  state.counters["row_us"] = std::chrono::duration<double, std::micro>(row_time).count() / state.iterations();
  w.models->clear_requests();
}
BENCHMARK(BM_Split_ExchangeThenAuditRow)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

// The dispatched call with its caller spinning on the answer instead of sleeping: beside the
// dispatched call, what the wake-up of a caller that went to sleep costs.
void BM_Split_DispatchedCallerSpinning(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    if (!w.invoke_spinning().ok) {
      state.SkipWithError("router_invoke failed");
      break;
    }
  }
  w.models->clear_requests();
}
BENCHMARK(BM_Split_DispatchedCallerSpinning)->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations);

}  // namespace
}  // namespace velmoria
