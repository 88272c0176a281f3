// A first call into a library as a stub makes it, for the load check's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/lazy/lazy_binding.h"

namespace velmoria::lazy {

// The sentence a first call into `file` throws, bound as a stub's library is, with `function`
// asked of it; empty when it binds. The library is never opened here when it throws.
inline std::string first_call(const std::string& file, const char* function, const char* package) {
  velmoria_lazy_slot slots[1] = {{nullptr, function, nullptr}};
  velmoria_lazy_library library{file.c_str(), nullptr, slots, slots + 1, package, nullptr, nullptr};
  slots[0].library = &library;
  std::string thrown;
  try {
    velmoria_lazy_bind(&slots[0]);
  } catch (const LibraryUnavailable& e) {
    thrown = e.what();
    EXPECT_EQ(library.handle, nullptr) << file;
  }
  ::free(const_cast<char*>(library.failure));
  return thrown;
}

}  // namespace velmoria::lazy
