// team_members_list by the roster's size (100, 1,000 and 3,000 seats) as the interface invokes it
// (dispatch, the blocking worker, the keyring read of the bearer, one GET on a fresh connection, the
// reading of every row, the answer's JSON), alternated call by call with its floor: a bare
// libcurl GET of the same route on a fresh connection and one JSON parse of the body, against the
// same stand-in. Goal: within 1.2 times at every size.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "bench/support/bench_backend.h"
#include "runtime/http.h"
#include "standins/runtime/standin.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";

// `seats` seats in all: the seeded admin and the rest seated through the stand-in's own route, each
// limited to two teammates.
struct World {
  std::unique_ptr<standin::RuntimeStandin> standin;
  std::size_t seats = 0;
  std::string members_url;
  explicit World(std::size_t count) : seats(count) {
    standin = standin::RuntimeStandin::start().value();
    const std::string base = standin->base_url();
    members_url = base + "/admin/tenants/velmoria-dev/members";
    for (std::size_t i = 0; i + 1 < count; ++i) {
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

// One stand-in per size, filled at its first use.
World& world(std::size_t seats) {
  static std::map<std::size_t, std::unique_ptr<World>> worlds;
  auto& w = worlds[seats];
  if (!w) w = std::make_unique<World>(seats);
  return *w;
}

// Every seat, each with its user id.
std::string whole_roster(const Json& rows, std::size_t seats) {
  if (!rows.is_array() || rows.size() != seats) return fmt::format("the roster did not hold {} seats", seats);
  for (const auto& row : rows)
    if (!row.is_object() || !row.contains("user_id")) return "a seat came back without its user id";
  return "";
}

void BM_Paired_TeamMembersListOverGetAndParse(benchmark::State& state) {
  World& w = world(static_cast<std::size_t>(state.range(0)));
  bench::run_desk_read_over_get_and_parse(
      state, {w.standin->base_url(), std::string(kTenant), w.standin->seed().bearer, "velmoria-team-bench"},
      "team_members_list", Json{{"tenantId", kTenant}}, w.members_url,
      [&](const Json& answer) { return whole_roster(answer, w.seats); },
      [&](const Json& body) {
        return body.is_object() && body.contains("members") ? whole_roster(body["members"], w.seats)
                                                             : std::string("the roster came back without its members");
      });
}
BENCHMARK(BM_Paired_TeamMembersListOverGetAndParse)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(3000)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->MinTime(2.0);

}  // namespace
}  // namespace velmoria
