// Two sides timed call by call in one loop, so that both see the same load: the counters are each
// side's mean in milliseconds and their ratio, the first side over the second. The sides run the
// other way round every second pair, so that neither always warms a cache or a core for the other;
// `swap_order` false keeps one order, for a side that must run first (none does today).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace velmoria::bench {

// A side answers nothing when it did its work, or why it did not.
using SideFailure = std::optional<std::string>;

struct PairedCounters {
  std::string ours;    // e.g. "routed_ms"
  std::string theirs;  // e.g. "bare_ms"
  bool swap_order = true;
};

template <class Ours, class Theirs>
void run_paired(benchmark::State& state, Ours&& ours, Theirs&& theirs, const PairedCounters& names) {
  using clock = std::chrono::steady_clock;
  clock::duration ours_time{}, theirs_time{};
  std::int64_t pairs = 0;
  auto timed = [](auto& side, SideFailure& failed) {
    const auto start = clock::now();
    failed = side();
    return clock::now() - start;
  };
  for (auto _ : state) {
    SideFailure ours_failed, theirs_failed;
    clock::duration ours_took{}, theirs_took{};
    if (names.swap_order && pairs % 2 == 1) {
      theirs_took = timed(theirs, theirs_failed);
      ours_took = timed(ours, ours_failed);
    } else {
      ours_took = timed(ours, ours_failed);
      theirs_took = timed(theirs, theirs_failed);
    }
    if (ours_failed || theirs_failed) {
      state.SkipWithError((ours_failed ? *ours_failed : *theirs_failed).c_str());
      break;
    }
    ours_time += ours_took;
    theirs_time += theirs_took;
    ++pairs;
  }
  if (pairs == 0) return;
  auto ms = [&](clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count() / static_cast<double>(pairs);
  };
  state.counters[names.ours] = ms(ours_time);
  state.counters[names.theirs] = ms(theirs_time);
  state.counters["ratio"] = ms(ours_time) / ms(theirs_time);
}

}  // namespace velmoria::bench
