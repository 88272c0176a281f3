// home_command_center as the interface invokes it (dispatch, argument checks, the blocking worker,
// the keyring read of the bearer, one GET on a fresh connection, the sealed strict reading of the
// reply, the answer's JSON) on a full reply: 50 attention rows, 5 KPI tiles, 20 approvals and 25
// activity entries. Beside it, in the same run against the same stand-in: a bare libcurl GET of the
// same request (fresh connection, body collected), the project's HTTP helper alone on that request,
// and the reading and writing alone. Goal: the command within 1.2 times the bare GET.
#include <benchmark/benchmark.h>

#include "bench/support/bare_http.h"
#include "bench/support/bench_backend.h"
#include "commands/home/home_call.h"
#include "commands/home/home_reader.h"
#include "runtime/http.h"
#include "standins/runtime/standin.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";

// The development workspace's Home filled to the full reply through the stand-in's control route.
bool fill(const std::string& base_url) {
  Json attention = Json::array(), approvals = Json::array(), metrics = Json::array(), readings = Json::object();
  for (int i = 0; i < 50; ++i)
    attention.push_back(Json{{"id", fmt::format("att-{}", i)}, {"kind", i % 2 ? "task" : "kpi"}, {"title", fmt::format("Row {}", i)},
                             {"context", "Linear"}, {"why_now", "Due soon"}, {"priority", i}, {"destination", "home"},
                             {"resource_id", fmt::format("r-{}", i)}, {"owner", "Dev Member"}});
  for (int i = 0; i < 20; ++i)
    approvals.push_back(Json{{"id", fmt::format("a{}", i)}, {"capture_id", fmt::format("cap-{}", i)}, {"item_id", fmt::format("item-{}", i)},
                             {"version", "1"}, {"object_kind", "task"}, {"actionable_kind", "todo"}, {"title", "Send the sheet"},
                             {"consequence", "Filed"}, {"requester", "Calls"}, {"owner", "Dev Member"}, {"requested_at", "2026-12-18"},
                             {"due_at", nullptr}, {"expires_at", nullptr}, {"why_now", "Captured"}, {"source", "calls"},
                             {"source_ref", "c"}, {"allowed_actions", Json::array({"confirm", "dismiss"})}, {"destination", "home"}});
  for (int i = 0; i < 5; ++i) {
    const std::string id = fmt::format("m{}", i);
    metrics.push_back(Json{{"id", id}, {"label", fmt::format("Metric {}", i)}, {"unit", "usd"}, {"period", "monthly"},
                           {"target", "1000"}, {"direction", "higher"}, {"destination", "sales"}});
    readings[id] = Json{{"value", "42"}, {"trend", "up"}, {"status", "on_track"}};
  }
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = base_url + "/__standin/home";
  request.timeout = std::chrono::seconds(10);
  request.json_body(Json{{"tenant_id", kTenant},
                         {"activity_count", 40},
                         {"set", Json{{"attention", attention}, {"approvals", approvals},
                                      {"kpi", Json{{"revision", 1}, {"metrics", metrics}}}, {"readings", readings}}}});
  return request.send().has_value();
}

struct World {
  std::unique_ptr<standin::RuntimeStandin> standin;
  std::string url;  // the command-centre request
  World() {
    standin = standin::RuntimeStandin::start().value();
    if (!fill(standin->base_url())) throw std::runtime_error("the stand-in did not take the full Home");
    url = standin->base_url() + "/home/v1/command-center/velmoria-dev?activity_limit=25";
  }
};

World& world() {
  static World w;
  return w;
}

void BM_HomeCommandCenter(benchmark::State& state) {
  World& w = world();
  bench::run_command(state, {w.standin->base_url(), std::string(kTenant), w.standin->seed().bearer, "velmoria-home-bench"},
                     "home_command_center", Json{{"tenantId", kTenant}, {"activityLimit", 25}});
}
BENCHMARK(BM_HomeCommandCenter)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareCurlGet(benchmark::State& state) {
  World& w = world();
  bench::bare_get_loop(state, w.url,
                       {bench::bearer_line(w.standin->seed().bearer), "X-Home-Attention-Kinds: approval,source_issue,kpi,task"});
}
BENCHMARK(BM_BareCurlGet)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The project's HTTP helper alone on the same request, as the command sends it (limits included):
// what the command adds on top of the transfer is the rest.
void BM_HttpHelperAlone(benchmark::State& state) {
  World& w = world();
  runtime::HttpRequest request;
  request.url = w.url;
  request.timeout = commands::home::kCallLimit;
  request.connect_timeout = request.timeout;
  request.body_limit = commands::home::kSuccessBodyCap + 1;
  request.refusal_body_limit = commands::home::kRefusalReadCap;
  request.set_header("Authorization", "Bearer " + w.standin->seed().bearer);
  request.set_header("X-Home-Attention-Kinds", "approval,source_issue,kpi,task");
  for (auto _ : state) {
    auto reply = commands::home::exchange(request);
    if (!reply || reply->status != 200) {
      state.SkipWithError("the stand-in did not answer 200");
      break;
    }
    benchmark::DoNotOptimize(reply->body);
  }
}
BENCHMARK(BM_HttpHelperAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_ReadAndWriteAlone(benchmark::State& state) {
  World& w = world();
  runtime::HttpRequest request;
  request.url = w.url;
  request.set_header("Authorization", "Bearer " + w.standin->seed().bearer);
  request.set_header("X-Home-Attention-Kinds", "approval,source_issue,kpi,task");
  request.timeout = std::chrono::seconds(30);
  request.body_limit = 8u << 20;
  auto reply = request.send();
  if (!reply) {
    state.SkipWithError(reply.error().display().c_str());
    return;
  }
  for (auto _ : state) {
    auto record = commands::home::parse_home_command_center(reply->status, reply->body, kTenant);
    if (!record) {
      state.SkipWithError(record.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(write_json(*record).dump());
  }
}
BENCHMARK(BM_ReadAndWriteAlone)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
