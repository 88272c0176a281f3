// A 20-slot registry with grants and pending drifts: the strict reader with validation, and a bare
// nlohmann parse of the same bytes as the yardstick (the goal is at most three times its cost).
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "router_invoke/account_registry.h"

namespace {

using velmoria::accounts::CliAccount;
using velmoria::accounts::CliAccountRegistry;
using velmoria::accounts::IdentityDrift;

// Built on the first call and kept, so both benchmarks read identical bytes and the building stays
// outside their timed loops.
const std::string& registry_text() {
  static const std::string text = [] {
    CliAccountRegistry r;
    r.grant_schema_version = 2;
    r.grant_revision = 41;
    r.owner_principal = velmoria::accounts::owner_digest("workos-user:bench");
    for (int i = 0; i < 20; ++i) {
      std::string id = "slot-" + std::to_string(i);
      // Adding i to a twelve-digit number keeps the id's last group at twelve digits: slot 7 ends
      // in 100000000007.
      r.accounts.push_back(CliAccount{id, "Account " + std::to_string(i), "/home/m/.config/velmoria/claude-accounts/" + id,
                                      "member" + std::to_string(i) + "@example.test",
                                      "6f1c2a9e-0000-4000-8000-" + std::to_string(100000000000 + i)});
      // Slots 0, 3, up to 18 hold a null grant, seven in all; the other thirteen list three
      // workspaces, so both shapes are parsed.
      if (i % 3 == 0)
        r.account_grants[id] = std::nullopt;
      else
        r.account_grants[id] = std::vector<std::string>{"ws-alpha", "ws-beta-" + std::to_string(i), "ws-gamma"};
      // Slots 0, 5, 10 and 15 also have a drift waiting.
      if (i % 5 == 0) r.pending_identity_drifts.push_back(IdentityDrift{id, "old@example.test", "member@example.test", "a", "b"});
    }
    return r.serialize().value();
  }();
  return text;
}

void BM_RegistryLoadAndValidate(benchmark::State& state) {
  const std::string& text = registry_text();
  for (auto _ : state) {
    auto r = CliAccountRegistry::parse(text, "Claude");
    // A rejected text ends the benchmark with its error, so a failed parse is not reported as a
    // fast one.
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      break;
    }
    benchmark::DoNotOptimize(r->accounts.data());
  }
  // Iterations times text size gives throughput, directly comparable with the bare parse below.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RegistryLoadAndValidate);

// Builds the generic JSON tree only, with no registry rules applied; malformed text would throw
// here.
void BM_BareJsonParse(benchmark::State& state) {
  const std::string& text = registry_text();
  for (auto _ : state) {
    auto j = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(j);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareJsonParse);

}  // namespace
