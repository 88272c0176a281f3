// The binder behind the libraries loaded on first call (core/lazy/lazy_binding.h): a call through a
// stub reaches the library's function with its arguments as given, later calls go straight there,
// and a library or function that cannot be found ends the process as the loader would have.
#include "core/lazy/lazy_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace velmoria {
namespace {

#ifdef VELMORIA_LAZY_TEST_M
// fma, remquo and ldexp come from stubs here (tests/core/CMakeLists.txt). Called through volatile
// pointers, so the compiler folds none of them into a constant or a builtin.
TEST(LazyBinding, CallsThroughStubsKeepEveryArgumentAndAnswer) {
  // The calls go to the stubs, not to libm bound at start-up.
  for (void* function : {reinterpret_cast<void*>(&::fma), reinterpret_cast<void*>(&::remquo), reinterpret_cast<void*>(&::ldexp)}) {
    Dl_info where{};
    ASSERT_NE(::dladdr(function, &where), 0);
    EXPECT_EQ(std::string(where.dli_fname).find("libm."), std::string::npos) << where.dli_fname;
  }
  double (*volatile fused)(double, double, double) = &::fma;
  double (*volatile remainder_quotient)(double, double, int*) = &::remquo;
  double (*volatile scale)(double, int) = &::ldexp;
  for (int round = 0; round < 2; ++round) {  // the first call binds, the second goes straight there
    EXPECT_EQ(fused(2.0, 3.0, 0.5), 6.5);
    int quotient = 0;
    EXPECT_EQ(remainder_quotient(29.0, 3.0, &quotient), -1.0);
    EXPECT_EQ(quotient & 7, 2);  // 10 mod 8: at least the low three bits are given
    EXPECT_EQ(scale(0.75, 4), 12.0);
    EXPECT_EQ(scale(-1.5, -1), -0.75);
  }
}
#endif

TEST(LazyBinding, BindingASlotFillsItWithTheLibrarysFunction) {
  velmoria_lazy_library library{"libm.so.6", nullptr};
  velmoria_lazy_slot slot{nullptr, "fabs", &library};
  void* bound = velmoria_lazy_bind(&slot);
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(slot.target, bound);
  EXPECT_NE(library.handle, nullptr);
  EXPECT_EQ(reinterpret_cast<double (*)(double)>(bound)(-2.5), 2.5);
  // A second slot of the same library reuses its handle.
  void* handle = library.handle;
  velmoria_lazy_slot other{nullptr, "hypot", &library};
  ASSERT_NE(velmoria_lazy_bind(&other), nullptr);
  EXPECT_EQ(library.handle, handle);
  EXPECT_EQ(reinterpret_cast<double (*)(double, double)>(other.target)(3.0, 4.0), 5.0);
}

TEST(LazyBindingDeathTest, WhatCannotBeFoundEndsTheProcessAsTheLoaderWould) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* file;
    const char* function;
    const char* message;  // regular expression over standard error
  };
  const Case cases[] = {
      {"libvelmoria-no-such-library.so.1", "any_function",
       "error while loading shared libraries: libvelmoria-no-such-library\\.so\\.1 \\(for any_function\\): "
       ".*libvelmoria-no-such-library\\.so\\.1"},
      {"libm.so.6", "velmoria_no_such_function",
       "error while loading shared libraries: libm\\.so\\.6 \\(for velmoria_no_such_function\\): .*undefined symbol"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    velmoria_lazy_library library{c.file, nullptr};
    velmoria_lazy_slot slot{nullptr, c.function, &library};
    EXPECT_EXIT(velmoria_lazy_bind(&slot), ::testing::ExitedWithCode(127), c.message);
  }
}

}  // namespace
}  // namespace velmoria
