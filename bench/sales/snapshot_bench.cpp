// crm_snapshot of an 8 MiB sales desk (3,000 deals with their stage histories, 5,000 people, 300
// companies) as the interface invokes it (dispatch, the blocking worker, the keyring read of the
// bearer, one GET carrying the sales contract, the strict reading and checks of every record, the
// answer's JSON), beside a bare GET of the same body by the same HTTP client with one nlohmann::json
// parse and dump, in the same run against the same stand-in. Goal: within 1.5 times.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "bench/support/bench_backend.h"
#include "runtime/http.h"
#include "standins/runtime/standin.h"

namespace velmoria {
namespace {

constexpr std::string_view kTenant = "velmoria-dev";
constexpr int kAccounts = 300, kPeople = 5000, kDeals = 3000;
// Equal to 10 * 1024 * 1024 bytes. snapshot_get sets its limit one byte higher, so a body of
// exactly this size still fits within the limit.
constexpr std::size_t kSnapshotCap = 10485760;

// The order matters: desk() walks the array from the front to build a deal's history and takes the
// deal's stage from the same index. The literal 6 there must stay equal to the number of entries
// here.
const char* const kStages[] = {"Lead", "Discovery", "Proposal", "Negotiation", "Closed-Won", "Closed-Lost"};

// The output depends on the loop indices alone, so every run seeds the same records. Slugs are
// built from the index and references use a modulo, so each one names a record that exists: person
// 301 belongs to acct-0001.
Json desk() {
  Json accounts = Json::array(), contacts = Json::array(), deals = Json::array();
  for (int i = 0; i < kAccounts; ++i)
    accounts.push_back(Json{{"slug", fmt::format("acct-{:04d}", i)}, {"name", fmt::format("Company {}", i)},
                            {"industry", "Retail"}, {"geo", "EU"}, {"website", fmt::format("https://c{}.example", i)},
                            {"body", std::string(200, 'a')}});
  for (int i = 0; i < kPeople; ++i)
    contacts.push_back(Json{{"slug", fmt::format("person-{:05d}", i)}, {"name", fmt::format("Person {}", i)},
                            {"account", fmt::format("acct-{:04d}", i % kAccounts)}, {"title", "Head of buying"},
                            {"email", fmt::format("p{}@c{}.example", i, i % kAccounts)}, {"phone", "+34 600 000 000"},
                            {"body", std::string(240, 'p')}});
  for (int i = 0; i < kDeals; ++i) {
    Json history = Json::array();
    // Deal i gets i % 6 + 1 entries, the last one matching its current stage. Deal 8 gets three:
    // Lead on 2026-01-10, Discovery on 2026-02-11 and Proposal on 2026-03-12. The dates stay valid
    // because s never passes 5.
    for (int s = 0; s <= i % 6; ++s)
      history.push_back(Json{{"stage", kStages[s]}, {"at", fmt::format("2026-0{}-1{}T09:00:00Z", 1 + s, s)}, {"by", "user_01SELLER"},
                             {"status", nullptr}});
    // The contact works for the deal's own account, since deal i and person i share i % kAccounts.
    // That holds while kDeals does not exceed kPeople: deal 5000 would be in acct-0200 but point
    // to person 0 in acct-0000.
    deals.push_back(Json{{"slug", fmt::format("deal-{:04d}", i)}, {"name", fmt::format("Renewal {}", i)},
                         {"account", fmt::format("acct-{:04d}", i % kAccounts)},
                         {"contacts", Json::array({fmt::format("person-{:05d}", i % kPeople)})}, {"stage", kStages[i % 6]},
                         {"value", std::to_string(1000 + i)}, {"currency", "EUR"}, {"closeDate", "2027-03-31"},
                         {"ownerId", "user_01SELLER"}, {"stageHistory", std::move(history)}, {"body", std::string(800, 'd')}});
  }
  return Json{{"accounts", std::move(accounts)}, {"contacts", std::move(contacts)}, {"deals", std::move(deals)}};
}

runtime::HttpRequest snapshot_get(const std::string& url, const std::string& bearer) {
  runtime::HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.timeout = std::chrono::seconds(30);
  request.body_limit = kSnapshotCap + 1;
  request.set_header("Authorization", "Bearer " + bearer);
  request.set_header("X-Velmoria-Sales-Contract", "2");
  return request;
}

struct World {
  std::unique_ptr<standin::RuntimeStandin> standin;
  std::string snapshot_url;
  std::size_t bytes = 0;
  World() {
    standin = standin::RuntimeStandin::start().value();
    snapshot_url = standin->base_url() + "/sales/snapshot";
    runtime::HttpRequest seed;
    seed.method = "POST";
    seed.url = standin->base_url() + "/__standin/sales/seed";
    seed.timeout = std::chrono::seconds(120);
    seed.body_limit = 4 * 1024 * 1024;  // the answer names every seeded record's hash
    seed.json_body(desk());
    if (auto seeded = seed.send(); !seeded) throw std::runtime_error("the stand-in did not take the desk: " + seeded.error().display());
    // Fetched once untimed to learn the body's real size, which both benchmarks report and the
    // command's check relies on.
    auto body = snapshot_get(snapshot_url, standin->seed().bearer).send();
    if (!body) throw std::runtime_error("the stand-in did not answer the snapshot: " + body.error().display());
    if (body->body_cut) throw std::runtime_error("the snapshot is past the client's cap");
    bytes = body->body.size();
  }
};

World& world() {
  static World w;
  return w;
}

void BM_CrmSnapshot8MiB(benchmark::State& state) {
  World& w = world();
  // The reply is the command's own JSON rather than the raw body, so only a rough size is checked:
  // for a body of 8,000,000 bytes, a reply under 4,000,000 counts as short.
  bench::run_command(state, {w.standin->base_url(), std::string(kTenant), w.standin->seed().bearer, "velmoria-sales-bench"},
                     "crm_snapshot", Json{{"crmTenant", kTenant}}, [&](const Reply& reply) -> std::string {
                       return reply.json.size() < w.bytes / 2 ? "the snapshot came back short" : "";
                     });
  state.counters["snapshot_bytes"] = static_cast<double>(w.bytes);
}
// Wall time is needed because the work is done on a worker thread, which the CPU time of the
// benchmark's thread would miss.
BENCHMARK(BM_CrmSnapshot8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareGetParseDump8MiB(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    auto reply = snapshot_get(w.snapshot_url, w.standin->seed().bearer).send();
    if (!reply || reply->body_cut) {
      state.SkipWithError("the snapshot did not come back whole");
      break;
    }
    auto parsed = Json::parse(reply->body, nullptr, false);
    // With exceptions turned off, a failed parse yields a discarded value, so that is tested
    // before indexing. An object without "deals" gives a null of size 0 and fails the count.
    if (parsed.is_discarded() || parsed["deals"].size() != static_cast<std::size_t>(kDeals)) {
      state.SkipWithError("the snapshot did not parse whole");
      break;
    }
    std::string out = parsed.dump();
    benchmark::DoNotOptimize(out);
  }
  state.counters["snapshot_bytes"] = static_cast<double>(w.bytes);
}
BENCHMARK(BM_BareGetParseDump8MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmoria
