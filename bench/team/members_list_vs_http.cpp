// team_members_list of a 1,000-seat roster as the interface invokes it (dispatch, the blocking
// worker, the keyring read of the bearer, one GET on a fresh connection, the strict reading of every
// row, the answer's JSON), beside a bare libcurl GET of the same route on a fresh connection with
// one JSON parse of the body, in the same run against the same stand-in. Goal: within 1.2 times.
#include <benchmark/benchmark.h>

#include "bench/support/bare_http.h"
#include "bench/support/bench_backend.h"
#include "runtime/http.h"
#include "standins/runtime/standin.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";

// 999 seats beside the seeded admin, each limited to two teammates, through the stand-in's own route.
struct World {
  std::unique_ptr<standin::RuntimeStandin> standin;
  std::string members_url;
  World() {
    standin = standin::RuntimeStandin::start().value();
    const std::string base = standin->base_url();
    members_url = base + "/admin/tenants/velmoria-dev/members";
    for (int i = 0; i < 999; ++i) {
      runtime::HttpRequest request;
      request.method = "PUT";
      request.url = fmt::format("{}/user_01SEAT{:04d}", members_url, i);
      request.timeout = std::chrono::seconds(10);
      request.set_header("Authorization", "Bearer " + standin->seed().bearer);
      request.json_body(Json{{"role", i % 10 == 0 ? "admin" : "member"}, {"teammates", Json::array({"sales", "norv"})}});
      if (!request.send()) throw std::runtime_error("the stand-in did not seat a member");
    }
  }
};

World& world() {
  static World w;
  return w;
}

void BM_TeamMembersList1000(benchmark::State& state) {
  World& w = world();
  bench::run_command(state, {w.standin->base_url(), std::string(kTenant), w.standin->seed().bearer, "velmoria-team-bench"},
                     "team_members_list", Json{{"tenantId", kTenant}});
}
BENCHMARK(BM_TeamMembersList1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_BareCurlMembersAndParse(benchmark::State& state) {
  bench::bare_get_loop(state, world().members_url, {bench::bearer_line(world().standin->seed().bearer)},
                       [](const bench::BareReply& reply) -> std::string {
                         auto parsed = Json::parse(reply.body, nullptr, false);
                         if (parsed.is_discarded() || parsed["members"].size() != 1000) return "the roster did not come back whole";
                         benchmark::DoNotOptimize(parsed);
                         return "";
                       });
}
BENCHMARK(BM_BareCurlMembersAndParse)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
