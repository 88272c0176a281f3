// The plain benchmark loop over one call that answers an Expected: every iteration one call, the
// answer kept from the optimiser, the first error (its display text) stops the benchmark.
#pragma once

#include <benchmark/benchmark.h>

namespace velmoria::bench {

template <class Call>
void expected_loop(benchmark::State& state, Call&& call) {
  for (auto _ : state) {
    auto answer = call();
    if (!answer) {
      state.SkipWithError(answer.error().display().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
}

}  // namespace velmoria::bench
