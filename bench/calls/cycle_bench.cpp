// One cycle of the local call processor that carries a call through a scan unit to COMPLETE
// (list, status, claim, dispatch, settle, status, commit) against the runtime stand-in on loopback
// with a model that answers at once, beside the same seven requests sent bare with call_wire::send.
// The authority's identity and membership reads are not part of either side: they need the
// keychain and the identity provider, and are the same for both.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "core/context.h"
#include "core/text/base64.h"
#include "router_invoke/call_consumer/processor.h"
#include "router_invoke/claude_route.h"
#include "runtime/call_wire.h"
#include "standins/runtime/routes_calls.h"
#include "standins/runtime/standin.h"

namespace {

namespace calls = velmoria::calls;
namespace call_wire = velmoria::runtime::call_wire;
using velmoria::Json;

Json scan_lease() {
  std::ifstream in(std::string(VELMORIA_SOURCE_DIR) + "/tests/calls/fixtures/lease_scan.json");
  std::stringstream text;
  text << in.rdbuf();
  return Json::parse(text.str());
}

std::string bearer_of(const std::string& member) {
  auto b64 = [](std::string_view s) {
    return velmoria::text::base64url_encode(s, velmoria::text::Base64Padding::without);
  };
  return b64(R"({"alg":"none"})") + "." + b64(Json{{"sub", member}}.dump()) + ".sig";
}

std::string call_of(std::uint64_t n) {
  std::string hex = std::to_string(n);
  return "call_" + std::string(64 - hex.size(), 'a') + hex;
}

// A fresh member with one call of one scan unit, so every iteration does the same work.
struct Fixture {
  std::unique_ptr<velmoria::standin::RuntimeStandin> standin;
  Json lease = scan_lease();
  std::uint64_t next = 0;
  std::pair<std::string, std::string> seed() {
    const std::string member = "member-" + std::to_string(++next);
    const std::string call = call_of(next);
    velmoria::standin::seed_call(standin->store(), {.member = member, .call_id = call, .leases = {lease}});
    return {bearer_of(member), call};
  }
};

// What the stand-in received since the last clear, as "METHOD path?query" with the call's id
// written {call}: the two sides must send the same requests.
std::vector<std::string> received(velmoria::standin::RuntimeStandin& standin, const std::string& call) {
  std::vector<std::string> out;
  for (const auto& r : standin.requests()) {
    std::string target = r.target;
    if (auto at = target.find(call); at != std::string::npos) target.replace(at, call.size(), "{call}");
    out.push_back(r.method + " " + target);
  }
  return out;
}

// The processor's requests of its first cycle, for the bare side to compare with.
std::vector<std::string>& processor_requests() {
  static std::vector<std::string> seen;
  return seen;
}

Json body_of(const velmoria::runtime::HttpResult& sent) {
  if (!sent) return Json();
  return call_wire::read_json_value(*sent).value_or(Json());
}

void BM_CycleThroughProcessor(benchmark::State& state) {
  Fixture f{velmoria::standin::RuntimeStandin::start().value()};
  auto clock = std::make_shared<velmoria::SystemClock>();
  velmoria::Context context(std::make_shared<velmoria::MapEnvironment>(), clock);
  const auto folder = std::filesystem::temp_directory_path() / ("velmoria-calls-bench-" + std::to_string(getpid()));
  const std::string base = f.standin->base_url();
  velmoria::router_invoke::ClaudeRunner runner{context, {}, {}, {}, std::nullopt, std::chrono::milliseconds(100), {}};
  runner.find_program = [] { return std::optional<std::string>("/bench/claude"); };
  runner.isolation_args = [](const std::filesystem::path&) { return std::vector<std::string>{}; };
  runner.run = [](const velmoria::shell::ShellCommand&, const velmoria::shell::StopProbe&)
      -> velmoria::Expected<velmoria::shell::ShellOutput, velmoria::shell::ShellError> {
    return velmoria::shell::ShellOutput{
        Json{{"type", "result"}, {"is_error", false}, {"subtype", "success"}, {"result", R"({"verdict":"NO"})"}}.dump(),
        "", 0, 0, 0};
  };
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::size_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto [bearer, call] = f.seed();
    calls::Io io;
    io.request = [&, bearer = bearer](std::string_view method, std::string_view path, const call_wire::QueryPairs& query,
                                      const std::optional<Json>& body) -> velmoria::Expected<Json, calls::Failure> {
      auto sent = call_wire::send(base, bearer, method, path, query, body);
      if (!sent) return std::unexpected(calls::Failure::of(calls::Failure::Kind::Unavailable));
      return call_wire::read_json_value(*sent).value_or(Json());
    };
    io.exchange = [&, bearer = bearer](const std::string& id, const calls::Lease& lease)
        -> velmoria::Expected<std::shared_ptr<calls::LeasedAttempt>, calls::Failure> {
      const std::string root = "/calls/" + id + "/processing";
      const std::string settle = root + "/units/SCAN/" + std::to_string(lease.unit.index);
      calls::UnitTransport transport = [=](std::string_view name, const Json& body)
          -> velmoria::Expected<calls::UnitReply, calls::UnitTransportError> {
        if (name == "authorize") return calls::UnitReply{204, nullptr};
        auto sent = call_wire::send(base, bearer, name == "dispatch" ? "POST" : "PUT",
                                    name == "dispatch" ? root + "/dispatch" : settle, {}, body);
        const velmoria::runtime::HttpResponse* reply = sent ? &*sent : sent.error().reply();
        if (!reply) return std::unexpected(calls::UnitTransportError::Transient);
        return calls::UnitReply{static_cast<std::uint16_t>(reply->status),
                                call_wire::read_json_value(*reply).value_or(Json())};
      };
      return std::make_shared<calls::LeasedAttempt>(
          calls::LeaseTerms{lease.job_id, lease.lease_token, lease.next_dispatch_id, lease.unit.input_hash,
                            lease.prompt_version},
          transport, [unit = lease.unit, m = lease.manifest_hash](std::string_view a) { return unit.parse(m, a); },
          nullptr, nullptr);
    };
    io.model = [&](const std::string& prompt, calls::Kind, calls::LeasedAttempt& attempt)
        -> velmoria::Expected<void, calls::Failure> {
      velmoria::router_invoke::ProviderRequest request{"", prompt, "haiku", std::nullopt, 4096};
      auto walked = velmoria::router_invoke::invoke_via_claude_max_failover_with_unit(
          runner, request, {}, [](const auto&) { return std::nullopt; }, &attempt, true, [] { return false; });
      if (!walked) return std::unexpected(calls::Failure::of(calls::Failure::Kind::Unavailable));
      return {};
    };
    auto processor =
        calls::Processor::create(context, folder / (std::to_string(++n) + ".json"), "bench", std::move(io), stop);
    f.standin->clear_requests();
    state.ResumeTiming();
    auto answer = (*processor)->cycle();
    state.PauseTiming();
    if (n == 1) processor_requests() = received(*f.standin, call);
    if (velmoria::standin::call_phase(f.standin->store(), call) != "COMPLETE" ||
        answer.state != calls::CallCycleState::Waiting) {
      state.SkipWithError("the cycle did not complete the call");
      break;
    }
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  f.standin->stop();
}
BENCHMARK(BM_CycleThroughProcessor)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SameRequestsBare(benchmark::State& state) {
  Fixture f{velmoria::standin::RuntimeStandin::start().value()};
  const std::string base = f.standin->base_url();
  for (auto _ : state) {
    state.PauseTiming();
    auto [bearer, call] = f.seed();
    f.standin->clear_requests();
    state.ResumeTiming();
    const std::string root = "/calls/" + call + "/processing";
    benchmark::DoNotOptimize(body_of(call_wire::send(base, bearer, "GET", "/calls", {{"limit", "50"}}, std::nullopt)));
    Json status = body_of(call_wire::send(base, bearer, "GET", root, {{"source_revision", "rev-1"}}, std::nullopt));
    Json lease = body_of(call_wire::send(base, bearer, "POST", root + "/claim", {},
                                         Json{{"source_revision", "rev-1"}, {"expected_job_id", status["job_id"]},
                                              {"invocation_id", "bench"}}));
    const Json ids{{"job_id", lease["job_id"]}, {"lease_token", lease["lease_token"]},
                   {"dispatch_id", lease["next_dispatch_id"]}};
    benchmark::DoNotOptimize(body_of(call_wire::send(base, bearer, "POST", root + "/dispatch", {}, ids)));
    Json settle = ids;
    settle["input_hash"] = lease["unit"]["input_hash"];
    settle["prompt_version"] = lease["prompt_version"];
    settle["outcome"] = Json{{"kind", "RESULT"}, {"result", {{"verdict", "NO"}}}};
    benchmark::DoNotOptimize(body_of(call_wire::send(base, bearer, "PUT", root + "/units/SCAN/3", {}, settle)));
    Json ready = body_of(call_wire::send(base, bearer, "GET", root, {{"source_revision", "rev-1"}}, std::nullopt));
    benchmark::DoNotOptimize(body_of(call_wire::send(
        base, bearer, "POST", root + "/commit", {},
        Json{{"job_id", ready["job_id"]}, {"expected_stage_hash", ready["stage_hash"]}})));
    state.PauseTiming();
    if (velmoria::standin::call_phase(f.standin->store(), call) != "COMPLETE") {
      state.SkipWithError("the bare requests did not complete the call");
      break;
    }
    if (!processor_requests().empty() && received(*f.standin, call) != processor_requests()) {
      std::string both = "the bare requests are not the processor's:";
      for (const auto& r : processor_requests()) both += " [" + r + "]";
      both += " vs";
      for (const auto& r : received(*f.standin, call)) both += " [" + r + "]";
      state.SkipWithError(both.c_str());
      break;
    }
    f.standin->clear_requests();
    state.ResumeTiming();
  }
  f.standin->stop();
}
BENCHMARK(BM_SameRequestsBare)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
