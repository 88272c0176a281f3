// The one failure path of the fuzzers: a broken property is reported by name and the run stops
// with the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace velmoria::fuzzing {

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    std::abort();
  }
}

}  // namespace velmoria::fuzzing
