// What reading a reply's code costs per final answer: the Markdown reading (md4c, CommonMark with
// GitHub's extensions) beside the hand reading it replaced (three back-quotes on a line of their
// own, and back-quote runs paired in a paragraph), on a 2 KiB answer, a 64 KiB one and 1 MB of
// open fences and deep lists; and the whole final-answer check of a 2 KiB answer.
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "agent/loop/final_checks.h"
#include "agent/loop/reply_code.h"

namespace velmoria {
namespace {

// The replaced reading, kept here as the baseline only.
std::string hand_reading(std::string_view reply) {
  std::string out(reply);
  std::optional<std::size_t> open;
  for (std::size_t line = 0; line <= reply.size();) {
    std::size_t at = line;
    while (at < reply.size() && (reply[at] == ' ' || reply[at] == '\t')) ++at;
    if (reply.substr(at, 3) == "```") {
      if (open) {
        for (std::size_t i = *open; i < line; ++i)
          if (out[i] != '\n') out[i] = ' ';
        open.reset();
      } else {
        open = at + 3;
      }
    }
    const std::size_t newline = reply.find('\n', line);
    if (newline == std::string_view::npos) break;
    line = newline + 1;
  }
  if (open)
    for (std::size_t i = *open; i < out.size(); ++i)
      if (out[i] != '\n') out[i] = ' ';
  struct Run {
    std::size_t at, length, paragraph, partner;
  };
  std::vector<Run> runs;
  std::size_t paragraph = 0;
  for (std::size_t i = 0; i < out.size();) {
    if (out[i] == '\n') {
      std::size_t next = i + 1;
      while (next < out.size() && (out[next] == ' ' || out[next] == '\t' || out[next] == '\r')) ++next;
      if (next < out.size() && out[next] == '\n') ++paragraph;
      i = next;
      continue;
    }
    if (out[i] != '`') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < out.size() && out[end] == '`') ++end;
    runs.push_back({i, end - i, paragraph, std::string_view::npos});
    i = end;
  }
  std::unordered_map<std::size_t, std::size_t> later;
  for (std::size_t r = runs.size(); r-- > 0;) {
    if (r + 1 < runs.size() && runs[r + 1].paragraph != runs[r].paragraph) later.clear();
    if (const auto found = later.find(runs[r].length); found != later.end()) runs[r].partner = found->second;
    later[runs[r].length] = r;
  }
  for (std::size_t r = 0; r < runs.size();) {
    if (runs[r].partner == std::string_view::npos) {
      ++r;
      continue;
    }
    for (std::size_t i = runs[r].at + runs[r].length; i < runs[runs[r].partner].at; ++i)
      if (out[i] != '\n') out[i] = ' ';
    r = runs[r].partner + 1;
  }
  return out;
}

// An answer as a model writes one: a heading, prose with inline code, a list, a fenced example.
std::string answer_of(std::size_t bytes) {
  static constexpr std::string_view kPart =
      "## What the files say\n\nThe `README.md` explains the build; run `cmake --preset test` first.\n\n"
      "- **a.md** holds the notes, with <b>two</b> links to [the docs](https://example.org/docs).\n"
      "- b.md is empty.\n\nA call looks like this:\n\n```json\n{\"name\": \"read_file\", \"arguments\": "
      "{\"path\": \"a.md\"}}\n```\n\n";
  std::string out;
  while (out.size() < bytes) out += kPart;
  out.resize(bytes);
  return out;
}

std::string hostile() {
  std::string out;
  for (std::size_t depth = 0; out.size() < (1 << 20); ++depth)
    out += std::string(2 * (depth % 64), ' ') + "- ```\n~~~~ <pre>\n";
  return out;
}

const std::string& reply_for(int which) {
  static const std::string replies[] = {answer_of(2048), answer_of(65536), hostile()};
  return replies[which];
}

void BM_MarkdownReading(benchmark::State& state) {
  const std::string& reply = reply_for(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(agent::reply_code::outside_code(reply));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_MarkdownReading)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_HandReading(benchmark::State& state) {
  const std::string& reply = reply_for(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(hand_reading(reply));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * reply.size()));
}
BENCHMARK(BM_HandReading)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// The loop's whole check of one final answer after an unreadable reply: the tag fences, the call
// markup, the unreadable reply's tags and the bare-call reading.
void BM_FinalAnswerCheck(benchmark::State& state) {
  const std::string reply = answer_of(2048);
  const std::vector<std::string> tools = {"read_file", "write_file", "list_dir", "bash", "glob"};
  for (auto _ : state) {
    const auto tags = agent::final_checks::fence_tags(reply);
    benchmark::DoNotOptimize(agent::final_checks::bare_call(reply, tools));
    benchmark::DoNotOptimize(agent::final_checks::fenced_name(reply, tools, {}));
    benchmark::DoNotOptimize(agent::final_checks::markup_call(reply, tools));
    benchmark::DoNotOptimize(agent::final_checks::fenced_name(reply, {}, tags));
  }
}
BENCHMARK(BM_FinalAnswerCheck)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmoria
