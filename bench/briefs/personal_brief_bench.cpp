// build_personal_brief as the interface invokes it for a day of eight meetings (dispatch, the
// scope check, the blocking worker, the bearer read, the calendar feed, one retrieval per meeting,
// each on a fresh connection, the strict reads, the answer's JSON) beside the same nine requests
// (the feed's GET, then the eight retrieval POSTs with the bodies the brief sends) by bare libcurl
// in one process, against the same stand-in in the same run: goal within 1.2 times.
#include <benchmark/benchmark.h>

#include <fmt/format.h>
#include <httplib.h>

#include "bench/support/bare_http.h"
#include "bench/support/bench_backend.h"
#include "standins/runtime/routes_briefs.h"
#include "standins/runtime/routes_retrieval.h"
#include "standins/runtime/standin.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";
constexpr std::string_view kWindowStart = "2026-12-19T00:00:00Z";
constexpr std::string_view kWindowEnd = "2026-12-20T00:00:00Z";
constexpr int kMeetings = 8;
constexpr std::uint32_t kContextLimit = 3;

std::string meeting_title(int i) { return fmt::format("Pricing review {} with Ana", i); }
std::string organizer(int i) { return fmt::format("ana{}@velmoria.test", i); }

// The stand-in with eight meetings on the day and a small corpus each retrieval ranks.
struct World {
  std::unique_ptr<standin::RuntimeStandin> standin;
  World() {
    standin = standin::RuntimeStandin::start().value();
    Json events = Json::array();
    for (int i = 0; i < kMeetings; ++i)
      events.push_back(Json{{"event_id", fmt::format("ev-{}", i)},
                            {"title", meeting_title(i)},
                            {"start_at", fmt::format("2026-12-19T{:02}:00:00Z", 9 + i)},
                            {"end_at", fmt::format("2026-12-19T{:02}:30:00Z", 9 + i)},
                            {"organizer", organizer(i)}});
    httplib::Request req;
    httplib::Response res;
    standin::handle_briefs_control(standin->store(), "briefs",
                                   Json{{"tenant_id", kTenant}, {"calendar", Json{{"events", events}}}}, req, res);
    if (res.status != 200) throw std::runtime_error("the stand-in did not take the calendar");
    Json corpus{{"tenant_id", kTenant}, {"chunks", Json::array()}};
    for (int i = 0; i < 40; ++i)
      corpus["chunks"].push_back(Json{{"chunk_id", fmt::format("c{}", i)},
                                      {"source_uri", fmt::format("https://docs.velmoria.test/{}", i)},
                                      {"text", fmt::format("Notes {}: pricing review with Ana, the renewal and the review "
                                                           "of discounts for the north region.",
                                                           i)}});
    if (auto why = standin::seed_retrieval_corpus(standin->store(), corpus)) throw std::runtime_error(*why);
  }
};

World& world() {
  static World w;
  return w;
}

void BM_BuildPersonalBrief8(benchmark::State& state) {
  World& w = world();
  const Json args{{"scopeId", kTenant},      {"windowStart", kWindowStart}, {"windowEnd", kWindowEnd},
                  {"maxMeetings", kMeetings}, {"contextLimit", kContextLimit}};
  bench::run_command(state, {w.standin->base_url(), std::string(kTenant), w.standin->seed().bearer, "velmoria-brief-bench"},
                     "build_personal_brief", args, [](const Reply& reply) -> std::string {
                       auto brief = Json::parse(reply.json);
                       if (brief["status"] != "ok" || brief["items"].size() != kMeetings) return reply.json;
                       return "";
                     });
}
BENCHMARK(BM_BuildPersonalBrief8)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One request on a fresh handle, as the brief makes each on a fresh connection.
bool bare(const std::string& url, const std::string& authorization, const std::string* json, std::string& body) {
  auto reply = json ? bench::bare_post(url, {authorization, "Content-Type: application/json"}, *json)
                    : bench::bare_get(url, {authorization});
  if (!reply) return false;
  body = std::move(reply->body);
  return reply->status == 200;
}

void BM_BareCurlNineRequests(benchmark::State& state) {
  World& w = world();
  const std::string authorization = bench::bearer_line(w.standin->seed().bearer);
  const std::string feed = fmt::format("{}/brief/events/{}?window_start={}&window_end={}&merged_accounts=true",
                                       w.standin->base_url(), kTenant, kWindowStart, kWindowEnd);
  const std::string query_url = w.standin->base_url() + "/retrieve/v1/query";
  std::vector<std::string> bodies;
  for (int i = 0; i < kMeetings; ++i)
    bodies.push_back(Json{{"tenant_id", kTenant},
                          {"query", meeting_title(i) + " " + organizer(i)},
                          {"max_citations", kContextLimit * 2},
                          {"model_preset", "default"}}
                         .dump());
  for (auto _ : state) {
    std::string body;
    bool ok = bare(feed, authorization, nullptr, body);
    for (const auto& json : bodies) {
      std::string answer;
      ok = bare(query_url, authorization, &json, answer) && ok;
      body += answer;
    }
    if (!ok) {
      state.SkipWithError("a bare request failed");
      break;
    }
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_BareCurlNineRequests)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
