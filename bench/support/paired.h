// Two sides timed call by call in one loop, so that both see the same load: the counters are each
// side's mean in milliseconds and their ratio, the first side over the second.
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
};

template <class Ours, class Theirs>
void run_paired(benchmark::State& state, Ours&& ours, Theirs&& theirs, const PairedCounters& names) {
  using clock = std::chrono::steady_clock;
  clock::duration ours_time{}, theirs_time{};
  std::int64_t pairs = 0;
  for (auto _ : state) {
    const auto t0 = clock::now();
    const SideFailure ours_failed = ours();
    const auto t1 = clock::now();
    const SideFailure theirs_failed = theirs();
    const auto t2 = clock::now();
    if (ours_failed || theirs_failed) {
      state.SkipWithError((ours_failed ? *ours_failed : *theirs_failed).c_str());
      break;
    }
    ours_time += t1 - t0;
    theirs_time += t2 - t1;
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
