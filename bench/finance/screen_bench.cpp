// What a finance list does with a full reply once it has arrived: the secret screen over every
// key and string, then the strict parse and the typed read of the deal page, over a page of just
// under 8 MiB. Beside it, in the same run over the same bytes: Debian's `jq -c . >/dev/null`
// (a parse and a compact write). Goal: at most jq's time.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "commands/finance/finance_pipeline.h"
#include "commands/finance/finance_wire.h"
#include "core/child_process.h"

namespace velmoria {
namespace {

struct Page {
  std::string body;
  std::filesystem::path file;
  Page() {
    Json items = Json::array();
    // Items are added while the page stays below the cap with room for the page's own members.
    std::size_t size = 0;
    for (int i = 0; size < commands::finance::kReplyCap - 4096; ++i) {
      items.push_back(Json{{"sha8", fmt::format("{:08x}", i)},
                           {"frontmatter",
                            {{"deal_id", fmt::format("D-{}", i)},
                             {"deal_name", fmt::format("Acquisition of business unit {} and its équipe", i)},
                             {"deal_type", "m-and-a-buy"},
                             {"status", "diligence"},
                             {"deal_lead", "Ana Ruiz"},
                             {"counterparty_id", fmt::format("CP-{}", i % 97)},
                             {"materiality", "material"},
                             {"target_close_date", "2027-03-31"},
                             {"actual_close_date", nullptr},
                             {"deal_size_usd", fmt::format("{}.{:02}", 1000000 + i, i % 100)},
                             {"audit_evidence_attached", Json::array({fmt::format("E-{}", i), fmt::format("E-{}", i + 1)})},
                             {"type", "deal"},
                             {"provenance", Json::array({Json{{"source_type", "manual"}}})}}},
                           {"body", fmt::format("Board minutes {}: approved subject to diligence findings.", i)}});
      size += items.back().dump().size() + 1;
    }
    items.erase(items.end() - 1);  // the last one may have crossed the line
    body = Json{{"tenant_id", "velmoria-dev"}, {"type", "deal"}, {"items", items}, {"total", items.size()}, {"limit", 500}, {"offset", 0}}.dump();
    if (body.size() > commands::finance::kReplyCap) throw std::runtime_error("the page is past the reply cap");
    file = std::filesystem::temp_directory_path() / fmt::format("velmoria-finance-bench-{}.json", ::getpid());
    std::ofstream(file, std::ios::binary) << body;
  }
  ~Page() { std::filesystem::remove(file); }
};

Page& page() {
  static Page p;
  return p;
}

void BM_ScreenAndTypedRead(benchmark::State& state) {
  const Page& p = page();
  const std::vector<std::string> secrets{"dev_0123456789abcdef0123456789abcdef"};
  for (auto _ : state) {
    auto read = commands::finance::read_reply(p.body, secrets, commands::finance::read_deal_page);
    if (!read || read->items.empty()) state.SkipWithError("the page was not read");
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.body.size()));
  state.counters["bytes"] = static_cast<double>(p.body.size());
}

void BM_JqCompact(benchmark::State& state) {
  const Page& p = page();
  for (auto _ : state) {
    auto run = run_child({"sh", "-c", "jq -c . \"$1\" >/dev/null", "sh", p.file.string()});
    if (!run || !run->succeeded()) state.SkipWithError("jq failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.body.size()));
}

BENCHMARK(BM_ScreenAndTypedRead)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JqCompact)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace velmoria

