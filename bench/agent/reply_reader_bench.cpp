// What the final-answer checks cost on hostile replies of 1 to 8 MB: each of the step loop's
// readings of a final (a tool's tag pair, call markup, the unreadable reply's tags, bare markup and
// the tags an unreadable reply leaves) over text built to make a reader look back or read twice:
// markers with no call after them, tags left open, entities and full-width forms to fold, fences
// and HTML left open, and a plain answer's words for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/final_checks.h"
#include "agent/loop/shown_text.h"

namespace velmoria {
namespace {

std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

const std::vector<std::string>& tools() {
  static const std::vector<std::string> names = {"read_file", "write_file", "summary", "time", "search"};
  return names;
}

void check_final(benchmark::State& state, std::string_view unit) {
  const std::string reply = repeat(unit, static_cast<std::size_t>(state.range(0)) << 20);
  const std::vector<std::string> tags = {"tool_call", "summary"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(agent::final_checks::fenced_name(reply, tools(), {}));
    benchmark::DoNotOptimize(agent::final_checks::markup_call(reply, tools()));
    benchmark::DoNotOptimize(agent::final_checks::fenced_name(reply, {}, tags));
    benchmark::DoNotOptimize(agent::final_checks::bare_call(reply, tools()));
    benchmark::DoNotOptimize(agent::final_checks::fence_tags(reply));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}

void BM_PlainWords(benchmark::State& state) {
  check_final(state, "The launch moved to May 4, and the plan says why in its second part. ");
}
void BM_MarkersWithoutCalls(benchmark::State& state) {
  check_final(state, "[TOOL_CALLS]<|tool_call|><|tool▁sep|>to=functions.✿FUNCTION✿>>>");
}
void BM_OpenTags(benchmark::State& state) { check_final(state, "<tool_call><summary a=\"<time "); }
void BM_EntitiesAndWidths(benchmark::State& state) {
  check_final(state, "&lt;tool_call&gt;［TOOL_CALLS］\xE2\x80\x8B&#x3C;|python_tag|&#62;&verbar;");
}
void BM_OpenFencesAndHtml(benchmark::State& state) { check_final(state, "```\n<pre>\n~~~\n<!-- `a` <code>\n> - "); }
void BM_CallBlocksUnclosed(benchmark::State& state) {
  check_final(state, "{\"tool_calls\": [{\"name\": \"x\", \"action\": {\"tool\": ");
}

BENCHMARK(BM_PlainWords)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkersWithoutCalls)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTags)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntitiesAndWidths)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFencesAndHtml)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallBlocksUnclosed)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmoria
