// The person-routing state reader on the largest state the runtime may answer (2,000 review items,
// each with labels and hints, and 256 rules): the strict read and every check of the answer, next
// to a bare nlohmann::json::parse of the same bytes in the same run. Goal: at most twice the parse.
#include <benchmark/benchmark.h>

#include <string>

#include "commands/person_routing/person_routing_checks.h"
#include "core/json.h"

namespace {

using namespace velmoria;

constexpr std::string_view kAccount = "0123456789abcdef0123456789abcdef";

std::string hex_id(std::size_t n) {
  std::string id = std::to_string(n);
  return std::string(32 - id.size(), '0') + id;
}

const std::string& routing_state_body() {
  static const std::string body = [] {
    Json rules = Json::array();
    for (std::size_t i = 0; i < 256; ++i)
      rules.push_back(Json{{"id", hex_id(i)},
                           {"predicate", {{"kind", "domain"}, {"value", "client-" + std::to_string(i) + ".example"}}},
                           {"target_tenant_id", "team-" + std::to_string(i % 12)},
                           {"created_at", "2026-12-01T10:00:00Z"},
                           {"created_by", "dev@velmoria.test"}});
    Json queue = Json::array();
    for (std::size_t i = 0; i < 2000; ++i)
      queue.push_back(Json{{"id", hex_id(100000 + i)},
                           {"source", "gmail"},
                           {"account_id", kAccount},
                           {"source_id", "msg-" + std::to_string(i)},
                           {"title", "Re: quarterly plan with Acme, part " + std::to_string(i)},
                           {"author", "ana" + std::to_string(i) + "@acme.example"},
                           {"labels", {"INBOX", "IMPORTANT", "Clients"}},
                           {"hints", {{"domain", {"acme.example"}}, {"thread_participant", {"ana@acme.example", "lee@velmoria.test"}}, {"label", {"Clients"}}}},
                           {"reason", "unmatched"},
                           {"first_seen_at", "2026-12-01T10:00:00Z"},
                           {"last_seen_at", "2026-12-02T10:00:00Z"}});
    return Json{{"version", 1},           {"revision", 42},           {"person_id", "user_01"},
                {"source", "gmail"},      {"account_id", kAccount},   {"account_label", "Work mail"},
                {"rules", rules},         {"review_queue", queue}}
        .dump();
  }();
  return body;
}

void BM_RoutingStateReadAndCheck(benchmark::State& state) {
  runtime::HttpResponse reply;
  reply.status = 200;
  reply.body = routing_state_body();
  for (auto _ : state) {
    auto read = commands::connectors::read_person_routing_state(reply, "gmail", kAccount);
    if (!read) {
      state.SkipWithError(read.error().display().c_str());
      return;
    }
    benchmark::DoNotOptimize(read->review_queue.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.body.size()));
}

void BM_RoutingStateBareParse(benchmark::State& state) {
  const std::string& body = routing_state_body();
  for (auto _ : state) {
    auto parsed = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(parsed.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}

BENCHMARK(BM_RoutingStateReadAndCheck)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RoutingStateBareParse)->Unit(benchmark::kMillisecond);

}  // namespace
