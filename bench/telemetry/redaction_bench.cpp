// Application-log throughput: the eight redaction rules alone, a whole record (cut, redaction,
// escapes, cap), and the append to the file, on a mixed log without secrets and one in which about
// one line in five carries one.
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/text/uuid.h"
#include "telemetry/app_log.h"

namespace {

using namespace velmoria;
using namespace velmoria::telemetry;

std::vector<std::string> corpus(bool with_secrets) {
  const char* clean[] = {
      "[router] call anthropic-api model=claude-sonnet latency_ms=812 tokens_in=5321 tokens_out=402 outcome=ok:done",
      "[agent] tool bash exit=0 bytes=18234 items=12 cwd=/home/member/work/velmoria-notes",
      "[master-stream] tenant velmoria-dev connected after 2 attempts; next heartbeat in 15 s",
      "[workos] session for acme refreshed; expires at 2026-12-16T10:45:03Z (in 3599 s)",
      "[mcp] server github started: pid=4242 args=[\"--stdio\"] env keys: GITHUB_HOST, LANG",
      "[audit] chain verification failed: broken at row 17 (id 6f1c2a9e-1b2c-4d3e-8f90-0a1b2c3d4e5f, rowid 17)",
      "[sync] notes folder /home/member/Notes: 41 files scanned, 3 changed, 0 conflicts\nsecond line of detail",
      "[sign-in] callback state=3fa85f64-5717-4562-b3fc-2c963f66afa6 classified as allowlisted_nav",
  };
  const char* secret[] = {
      "[router] retry with Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl",
      "[mcp] env GITHUB_TOKEN=ghp_A1b2C3d4E5f6G7h8I9j0K1l2M3n4O5p6Q7r8 passed to server",
      "[runtime] POST https://svc:hunter2@runtime.example/v1/calls failed: 502",
      "[workos] exchange body {\"client_secret\":\"sk_live_51Habcdefgh\",\"code\":\"01HXYZ\"}",
      "[agent] tool read -----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH PRIVATE KEY-----",
  };
  std::vector<std::string> lines;
  for (int i = 0; i < 2000; ++i) {
    if (with_secrets && i % 5 == 4) lines.emplace_back(secret[(i / 5) % std::size(secret)]);
    else lines.emplace_back(clean[i % std::size(clean)]);
  }
  return lines;
}

std::int64_t total_bytes(const std::vector<std::string>& lines) {
  std::int64_t n = 0;
  for (const auto& l : lines) n += static_cast<std::int64_t>(l.size());
  return n;
}

void BM_Redact(benchmark::State& state) {
  const auto lines = corpus(state.range(0) != 0);
  const Redactor* redactor = Redactor::shared();
  for (auto _ : state)
    for (const auto& line : lines) benchmark::DoNotOptimize(redactor->redact(line));
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_Redact)->ArgName("secrets")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ComposeRecord(benchmark::State& state) {
  const auto lines = corpus(state.range(0) != 0);
  for (auto _ : state)
    for (const auto& line : lines) benchmark::DoNotOptimize(compose_record(line, "2026-12-16T10:45:03.512Z", 4242));
  state.SetBytesProcessed(state.iterations() * total_bytes(lines));
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_ComposeRecord)->ArgName("secrets")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One open, write and close per record, rotation included.
void BM_AppendToFile(benchmark::State& state) {
  const auto lines = corpus(true);
  const auto dir = std::filesystem::temp_directory_path() / ("velmoria-bench-applog-" + text::uuid_v4());
  AppLog log(dir, Context::process());
  std::size_t i = 0;
  for (auto _ : state) log.append(lines[i++ % lines.size()]);
  state.SetItemsProcessed(state.iterations());
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AppendToFile)->Unit(benchmark::kMicrosecond);

}  // namespace
