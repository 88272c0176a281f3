// digest(canonical(unit input)) of the largest verification unit (12,000 scalars, 59 claims),
// reported in bytes of canonical text per second; digest_vs_sha256sum.sh sets it beside the
// system's sha256sum over the same bytes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/unit.h"

namespace {

using velmoria::Json;

// The golden VERIFY lease grown to the limits: 12,000 scalars of text and 59 claims.
Json largest_verify_unit() {
  std::ifstream in(std::string(VELMORIA_SOURCE_DIR) + "/tests/calls/fixtures/lease_verify.json");
  std::stringstream text;
  text << in.rdbuf();
  Json unit = Json::parse(text.str())["unit"];
  std::string body;
  const std::string phrase = "Ana: the offsite moves to Lisbon, about 40 people. Budget €18k; dates in March. ";
  std::size_t scalars = 0;
  for (std::size_t i = 0; scalars < velmoria::calls::kPartMaxScalars; ++i) {
    const unsigned char c = static_cast<unsigned char>(phrase[i % phrase.size()]);
    body.push_back(static_cast<char>(c));
    if ((c & 0xC0) != 0x80) ++scalars;
  }
  while (!body.empty() && (static_cast<unsigned char>(body.back()) & 0xC0) == 0x80) body.pop_back();
  if (!body.empty() && static_cast<unsigned char>(body.back()) >= 0xC0) body.pop_back();
  unit["text"] = body;
  Json claims = Json::array();
  Json first = unit["proposal"]["claims"][0];
  for (std::size_t i = 0; i < velmoria::calls::kMaxClaims; ++i) {
    Json claim = first;
    claim["claim_id"] = "claim-" + std::to_string(i);
    claims.push_back(claim);
  }
  unit["proposal"]["claims"] = claims;
  return unit;
}

void BM_DigestOfCanonicalVerifyUnit(benchmark::State& state) {
  auto wire = velmoria::runtime::parse_wire_json(largest_verify_unit().dump());
  if (!wire) {
    state.SkipWithError("fixture does not read");
    return;
  }
  auto bytes = velmoria::calls::canonical(*wire);
  if (!bytes) {
    state.SkipWithError("no canonical text");
    return;
  }
  if (const char* out = std::getenv("VELMORIA_BENCH_CANONICAL_OUT")) std::ofstream(out, std::ios::binary) << *bytes;
  for (auto _ : state) {
    auto text = velmoria::calls::canonical(*wire);
    benchmark::DoNotOptimize(velmoria::calls::digest(*text));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes->size()));
  state.counters["canonical_bytes"] = static_cast<double>(bytes->size());
}
BENCHMARK(BM_DigestOfCanonicalVerifyUnit)->Unit(benchmark::kMicrosecond);

}  // namespace
