// The binder behind the libraries loaded on first call (core/lazy/lazy_binding.h): a call through a
// stub reaches the library's function with its arguments as given, later calls go straight there,
// a library bound ahead of its first call needs its file no more, and a library or function that
// cannot be found throws the sentence that says how to mend it, ending nothing.
#include "core/lazy/lazy_binding.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "core/library_table.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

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

// The slot a stub jumps through: its first instruction is "jmp *slot(%rip)" (ff 25 and a 32-bit
// displacement from the next instruction, where the stub's binding half begins).
velmoria_lazy_slot* slot_of_stub(void* stub) {
  const auto* code = static_cast<const unsigned char*>(stub);
  if (code[0] != 0xff || code[1] != 0x25) return nullptr;
  std::int32_t displacement = 0;
  std::memcpy(&displacement, code + 2, sizeof displacement);
  return reinterpret_cast<velmoria_lazy_slot*>(const_cast<unsigned char*>(code) + 6 + displacement);
}

// A call through a real stub whose library cannot be bound throws to its caller, through the
// stubs' entry, and the caller goes on; once the library can be bound the same call answers.
TEST(LazyBinding, AStubWhoseLibraryCannotBeBoundThrowsToItsCaller) {
  double (*volatile fused)(double, double, double) = &::fma;
  velmoria_lazy_slot* slot = slot_of_stub(reinterpret_cast<void*>(&::fma));
  ASSERT_NE(slot, nullptr);
  ASSERT_STREQ(slot->name, "fma");
  velmoria_lazy_library& library = *slot->library;
  ASSERT_STREQ(library.file, "libm.so.6");
  EXPECT_EQ(fused(1.0, 2.0, 3.0), 5.0);  // bound
  // As if libm.so.6 had not loaded: unbound, with its failure noted.
  void* const unbound = static_cast<unsigned char*>(reinterpret_cast<void*>(&::fma)) + 6;
  void* const handle = library.handle;
  const char* const sentence = "libm.so.6 could not be loaded (gone), so this cannot be done.";
  slot->target = unbound;
  library.handle = nullptr;
  library.failure = sentence;
  std::string thrown;
  for (int call = 0; call < 2; ++call) {
    try {
      fused(2.0, 3.0, 0.5);
    } catch (const lazy::LibraryUnavailable& e) {
      thrown += e.what();
    }
  }
  EXPECT_EQ(thrown, std::string(sentence) + sentence);
  EXPECT_EQ(slot->target, unbound);
  library.failure = nullptr;
  library.handle = handle;
  EXPECT_EQ(fused(2.0, 3.0, 0.5), 6.5);
  EXPECT_NE(slot->target, unbound);
}
#endif

TEST(LazyBinding, BindingASlotFillsItWithTheLibrarysFunction) {
  velmoria_lazy_library library{"libm.so.6", nullptr, nullptr, nullptr, "libc6", nullptr, nullptr};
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

// What the sink was told, for the cases below.
struct Told {
  std::string file, function, sentence;
};
std::vector<Told>& told() {
  static std::vector<Told> calls;
  return calls;
}
void note_told(std::string_view file, std::string_view function, std::string_view sentence) {
  told().push_back({std::string(file), std::string(function), std::string(sentence)});
}

// The sentence a call threw, or nothing when it bound.
std::optional<std::string> bind_failure(velmoria_lazy_slot& slot) {
  try {
    velmoria_lazy_bind(&slot);
    return std::nullopt;
  } catch (const lazy::LibraryUnavailable& e) {
    return std::string(e.what());
  }
}

// A library that cannot be bound ends no process: the call throws a sentence naming the file, why,
// and the package to reinstall, every later call into that library throws the same without trying
// again, and the sink hears of it once.
TEST(LazyBinding, WhatCannotBeBoundThrowsTheWayToMendIt) {
  testing::TempDir dir("velmoria-lazy-broken");
  const std::string truncated = (dir / "libvelmoria-truncated.so.1").string();
  {
    std::ifstream real("/proc/self/exe", std::ios::binary);
    std::string head(64, '\0');
    real.read(head.data(), 64);  // an ELF header and nothing behind it
    std::ofstream(truncated, std::ios::binary) << head;
  }
  const std::string not_elf = (dir / "libvelmoria-text.so.1").string();
  std::ofstream(not_elf) << "not a library\n";
  struct Case {
    std::string file;
    const char* package;
    const char* function;
    std::string why;  // in the sentence, from the loader
    std::string mend;
  };
  const Case cases[] = {
      {"libvelmoria-no-such-library.so.1", "libvelmoria1", "any_function", "cannot open shared object file",
       "Reinstall the libvelmoria1 package (sudo apt-get install --reinstall libvelmoria1)"},
      {truncated, "libvelmoria1", "any_function", "its file " + truncated + " is damaged, shorter than the library",
       "Reinstall the libvelmoria1 package (sudo apt-get install --reinstall libvelmoria1)"},
      {not_elf, "-", "any_function", "file too short", "Reinstall the package that installs " + not_elf},
      {"libm.so.6", "libc6", "velmoria_no_such_function", "undefined symbol",
       "Reinstall the libc6 package (sudo apt-get install --reinstall libc6)"},
  };
  lazy::set_failure_sink(&note_told);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    told().clear();
    velmoria_lazy_library library{c.file.c_str(), nullptr, nullptr, nullptr, c.package, nullptr, nullptr};
    velmoria_lazy_slot slot{nullptr, c.function, &library};
    const auto first = bind_failure(slot);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(first->starts_with(c.file + " could not be loaded (")) << *first;
    EXPECT_THAT(*first, HasSubstr(c.why));
    EXPECT_THAT(*first, HasSubstr(c.mend + ", then start Velmoria Studio again."));
    EXPECT_EQ(slot.target, nullptr);
    // The next call, this function's or another's, answers the same at once.
    velmoria_lazy_slot other{nullptr, "another_function", &library};
    EXPECT_EQ(bind_failure(slot), first);
    EXPECT_EQ(bind_failure(other), first);
    ASSERT_EQ(told().size(), 1u);
    EXPECT_EQ(told()[0].file, c.file);
    EXPECT_EQ(told()[0].function, c.function);
    EXPECT_EQ(told()[0].sentence, *first);
    ::free(const_cast<char*>(library.failure));  // a case's own library: no stub keeps it
  }
  lazy::set_failure_sink(nullptr);
}

// Let through: a library bound ahead of its first call (bind_every_library) keeps working when its
// file goes afterwards; every slot of it is bound, and binding again changes nothing.
TEST(LazyBinding, ALibraryBoundAheadOfItsFirstCallOutlivesItsFile) {
  testing::TempDir dir("velmoria-lazy-ahead");
  // Registered for the rest of the process, as the stubs' libraries are: kept in static storage.
  static std::string copy;
  copy = (dir / "libvelmoria-ahead.so").string();
  fs::copy_file(fs::canonical("/usr/lib/x86_64-linux-gnu/libzip.so.4"), copy);
  static velmoria_lazy_slot slots[2] = {{nullptr, "zip_libzip_version", nullptr}, {nullptr, "zip_error_init", nullptr}};
  static velmoria_lazy_library library{copy.c_str(), nullptr, slots, slots + 2, "libzip4", nullptr, nullptr};
  for (auto& slot : slots) slot.library = &library;
  velmoria_lazy_register(&library);
  EXPECT_THAT(lazy::bind_every_library(), Not(Contains(HasSubstr("libvelmoria-ahead"))));
  fs::remove(copy);
  ASSERT_NE(slots[0].target, nullptr);
  ASSERT_NE(slots[1].target, nullptr);
  EXPECT_EQ(library.failure, nullptr);
  const void* before = slots[0].target;
  EXPECT_THAT(lazy::bind_every_library(), Not(Contains(HasSubstr("libvelmoria-ahead"))));
  EXPECT_EQ(slots[0].target, before);
  // Called after its file is gone: the function answers.
  const char* version = reinterpret_cast<const char* (*)()>(slots[0].target)();
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[0]))) << version;
}

// The binding ahead happens by itself once the start is over: a registered library's slots fill
// without any call, a few seconds in.
TEST(LazyBinding, EveryRegisteredLibraryIsBoundByItselfOnceTheStartIsOver) {
  static velmoria_lazy_slot slots[1] = {{nullptr, "zip_libzip_version", nullptr}};
  static velmoria_lazy_library library{"libzip.so.4", nullptr, slots, slots + 1, "libzip4", nullptr, nullptr};
  slots[0].library = &library;
  velmoria_lazy_register(&library);
  bind_deferred_libraries_after_start();
  bind_deferred_libraries_after_start();  // once per process: the second asks nothing more
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!__atomic_load_n(&slots[0].target, __ATOMIC_ACQUIRE) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_NE(slots[0].target, nullptr);
  EXPECT_EQ(library.failure, nullptr);
  EXPECT_NE(reinterpret_cast<const char* (*)()>(slots[0].target)(), nullptr);
}

}  // namespace
}  // namespace velmoria
