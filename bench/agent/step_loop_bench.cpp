// What one step of the native loop costs beyond the model call: a 24-step run (a list_dir call per
// step, ~2 KiB observations, real gate and audit log) against a model stand-in that answers at
// once, next to bare POSTs of the very request bodies the run sent, to the same route with the
// same HTTP client, in the same process. Both report time per step. The paired ones alternate a
// whole run with the bare POSTs of its bodies, run by run, so that both sides see the same load.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "agent/loop/adapters.h"
#include "agent/loop/step_loop.h"
#include "agent/tools/file_tools.h"
#include "bench/support/paired.h"
#include "runtime/http.h"
#include "standins/models/models_standin.h"

namespace {

namespace fs = std::filesystem;
using namespace velmoria;
using namespace velmoria::agent;

constexpr int kSteps = 24;

Json request_body(std::string_view system, std::string_view user) {
  return Json{{"model", "claude-bench"},
              {"max_tokens", 1024},
              {"system", system},
              {"messages", Json::array({Json{{"role", "user"}, {"content", user}}})}};
}

runtime::HttpResult post(const std::string& url, const Json& body) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = url;
  request.set_header("x-api-key", "bench-key");
  request.set_header("anthropic-version", "2023-06-01");
  request.json_body(body);
  request.timeout = std::chrono::seconds(30);
  return request.send();
}

// The scripted model behind HTTP: every turn is one POST to the stand-in's messages route.
class PostingModel final : public ModelDriver {
 public:
  explicit PostingModel(std::string url) : url_(std::move(url)) {}
  Expected<ModelReply, std::string> complete(std::string_view system, std::string_view user) override {
    Json body = request_body(system, user);
    auto reply = post(url_, body);
    bodies.push_back(std::move(body));
    if (!reply || reply->status != 200) return std::unexpected(std::string("model stand-in failed"));
    const Json parsed = Json::parse(reply->body);
    return ModelReply{parsed["content"][0]["text"].get<std::string>(), "claude-bench", "anthropic", false, std::nullopt};
  }
  std::optional<std::uint64_t> context_budget_tokens() const override { return kContextBudget; }
  std::vector<Json> bodies;

 private:
  std::string url_;
};

class NullSink final : public StepSink {
 public:
  void emit(const AgentStep&) override {}
};

struct World {
  fs::path home = fs::temp_directory_path() / fmt::format("velmoria-step-loop-bench-{}", ::getpid());
  std::unique_ptr<standin::models::ModelsStandin> models = std::move(*standin::models::ModelsStandin::start());
  std::string url = models->api_url() + "/v1/messages";
  Context context{[this] {
                    auto env = std::make_shared<MapEnvironment>();
                    env->set("HOME", home.string());
                    env->set("XDG_DATA_HOME", (home / "data").string());
                    env->set("XDG_CONFIG_HOME", (home / "config").string());
                    env->set("XDG_CACHE_HOME", (home / "cache").string());
                    return env;
                  }(),
                  std::make_shared<SystemClock>()};

  World() {
    fs::create_directories(home / "work");
    // ~2 KiB of listing: 64 entries of about 30 bytes.
    for (int i = 0; i < 64; ++i) std::ofstream(home / "work" / fmt::format("module_{:03}_source_file.cpp", i)) << i;
    standin::models::ModelAnswer step;
    step.text = {"```json\n{\"thought\":\"look\",\"action\":{\"tool\":\"list_dir\",\"input\":{\"path\":\".\"}}}\n```"};
    models->answer(standin::models::Provider::Anthropic, step);
  }
  ~World() {
    models->stop();
    fs::remove_all(home);
  }
};

World& world() {
  static World w;
  return w;
}

// Rows kept in memory: what the run costs without the audit log's disk writes.
class MemoryLogger final : public ActionLogger {
 public:
  Expected<void, std::string> log(const ActionRecord& record) override {
    rows.push_back(record);
    return {};
  }
  void set_run_policy(const AgentPolicy&) override {}
  std::vector<ActionRecord> rows;
};

// The run's workspace, its two tools and the gate, the same for every loop measured.
struct Tools {
  explicit Tools(const World& w) : workspace(*Workspace::create(w.home / "work")) {
    registry.push(std::make_shared<ReadFile>());
    registry.push(std::make_shared<ListDir>());
  }
  Workspace workspace;
  ToolRegistry registry;
  const TrustBoundaryGate gate{PolicyGate({CapabilityMode::ask, CapabilityMode::ask})};
};

// One 24-step run of the loop.
AgentRunResult run_once(Tools& tools, ModelDriver& model, StepSink& sink, ActionLogger& logger) {
  return run_loop_grounded(LoopRun{.task = "list the folder",
                                   .registry = tools.registry,
                                   .workspace = tools.workspace,
                                   .gate = tools.gate,
                                   .model = model,
                                   .sink = sink,
                                   .logger = logger,
                                   .is_cancelled = [] { return false; },
                                   .drain_steers = nullptr,
                                   .consent = no_consent_channel,
                                   .max_steps = kSteps,
                                   .prior = {}});
}

// A run's surroundings: its tools, both loggers (kRealAudit picks the one it writes to) and a sink.
template <bool kRealAudit>
struct RunRig {
  World& w = world();
  Tools tools{w};
  AuditLogger audit_logger{w.context};
  MemoryLogger memory_logger;
  ActionLogger& logger = kRealAudit ? static_cast<ActionLogger&>(audit_logger) : memory_logger;
  NullSink sink;
};

// kRealAudit: rows go to the real audit log; kDrained: each run also waits until its rows are on disk.
template <bool kRealAudit, bool kDrained = false>
void BM_LoopStep(benchmark::State& state) {
  RunRig<kRealAudit> rig;
  auto& [w, tools, audit_logger, memory_logger, logger, sink] = rig;
  for (auto _ : state) {
    PostingModel model(w.url);
    const auto result = run_once(tools, model, sink, logger);
    if (kDrained) audit_logger.flush();
    if (result.steps_taken != kSteps) state.SkipWithError("the run did not take 24 steps");
  }
  state.counters["per_step_us"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kSteps), benchmark::Counter::kIsRate |
                                                                                  benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoopStep<true>)->Name("BM_LoopStep")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopStep<true, true>)->Name("BM_LoopStepRowsOnDisk")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopStep<false>)->Name("BM_LoopStepRowsInMemory")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same 24 request bodies, posted bare.
void BM_BarePost(benchmark::State& state) {
  World& w = world();
  Tools tools(w);
  AuditLogger logger(w.context);
  NullSink sink;
  PostingModel model(w.url);
  (void)run_once(tools, model, sink, logger);
  for (auto _ : state) {
    for (const auto& body : model.bodies) {
      auto reply = post(w.url, body);
      if (!reply || reply->status != 200) state.SkipWithError("the stand-in refused a bare post");
      benchmark::DoNotOptimize(reply);
    }
  }
  state.counters["per_step_us"] =
      benchmark::Counter(static_cast<double>(state.iterations() * model.bodies.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BarePost)->Unit(benchmark::kMillisecond)->UseRealTime();

// A run (kRealAudit: its rows to the real audit log, else kept in memory) alternated with the bare
// POSTs of the bodies of a run, the order turning pair by pair; the counters are per step, in µs.
template <bool kRealAudit>
void BM_Paired_LoopStepOverBarePost(benchmark::State& state) {
  RunRig<kRealAudit> rig;
  auto& [w, tools, audit_logger, memory_logger, logger, sink] = rig;
  PostingModel first(w.url);
  (void)run_once(tools, first, sink, logger);
  const std::vector<Json> bodies = std::move(first.bodies);
  bench::run_paired(
      state,
      [&]() -> bench::SideFailure {
        PostingModel model(w.url);
        if (run_once(tools, model, sink, logger).steps_taken != kSteps) return std::string("the run did not take 24 steps");
        memory_logger.rows.clear();
        return std::nullopt;
      },
      [&]() -> bench::SideFailure {
        for (const auto& body : bodies)
          if (auto reply = post(w.url, body); !reply || reply->status != 200)
            return std::string("the stand-in refused a bare post");
        return std::nullopt;
      },
      {"loop_step_us", "bare_step_us", true});
  // Per step rather than per run of 24.
  for (const char* name : {"loop_step_us", "bare_step_us"})
    if (state.counters.contains(name)) state.counters[name] = state.counters[name].value * 1000.0 / kSteps;
}
BENCHMARK(BM_Paired_LoopStepOverBarePost<true>)->Name("BM_Paired_LoopStepOverBarePost")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paired_LoopStepOverBarePost<false>)
    ->Name("BM_Paired_LoopStepRowsInMemoryOverBarePost")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

