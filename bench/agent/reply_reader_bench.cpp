// What the final-answer checks cost on hostile replies of 1 to 8 MB: each of the step loop's
// readings of a final (a tool's tag pair, call markup, the unreadable reply's tags, bare markup and
// the tags an unreadable reply leaves) over text built to make a reader look back or read twice:
// markers with no call after them, tags left open, entities and full-width forms to fold, fences
// and HTML left open, runs of www. and bare addresses (md4c's permissive autolinks read one long
// paragraph of them in quadratic time), address lines with no blank line between, the newer
// families' call shapes cut short, footnotes, and a plain answer's words for comparison.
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
    benchmark::DoNotOptimize(agent::final_checks::call_tags(reply, tools()));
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

void BM_WwwRuns(benchmark::State& state) { check_final(state, "www."); }
void BM_WwwWords(benchmark::State& state) { check_final(state, "see www.example.com/plan and www.a.b "); }
void BM_AddressLines(benchmark::State& state) {
  check_final(state, "https://example.com/run?to=functions.read_file&x=1 mail a@b.co\n");
}
void BM_NewerCallShapesCut(benchmark::State& state) {
  check_final(state, "Action: [<|tool_call>call:x{[a(functools[{\"name\": \"read_file\", <|DSML|invoke name=");
}
void BM_FootnotesAndUnfencedCode(benchmark::State& state) {
  check_final(state, "[^1]: a\n\n    <tool_call>\n\n\t<p><!-- x --> [TOOL_CALLS]\n\n");
}

BENCHMARK(BM_PlainWords)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkersWithoutCalls)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTags)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EntitiesAndWidths)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenFencesAndHtml)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CallBlocksUnclosed)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WwwRuns)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WwwWords)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddressLines)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewerCallShapesCut)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FootnotesAndUnfencedCode)->RangeMultiplier(2)->Range(1, 8)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace velmoria
