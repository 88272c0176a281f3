// A program of the test build that arms crash capture in the home its environment names and then
// dies the way its argument says: a segmentation fault, an abort, an uncaught exception, a fatal
// error of the program itself, or a clean exit (after a library that could not be loaded, too).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/context.h"
#include "core/lazy/lazy_binding.h"
#include "core/error.h"
#include "crash/crash_capture.h"

namespace {

[[gnu::noinline]] void cause_segmentation_fault() {
  // Not null: the sanitizers would stop a null store before the fault.
  *reinterpret_cast<volatile int*>(16) = 1;
}

[[gnu::noinline]] void stop_with_sigabrt() { std::abort(); }

[[gnu::noinline]] void throw_uncaught_error() { throw std::runtime_error("the child failed on purpose"); }

[[gnu::noinline]] void report_broken_invariant() { velmoria::fatal("invariant broken on purpose\nsecond line"); }

// A library bound on first call that is not there: the call throws its sentence, which goes to
// standard output, and the run goes on to its clean exit.
void call_a_library_that_is_not_there() {
  static velmoria_lazy_library library{"libvelmoria-not-there.so.1", nullptr, nullptr, nullptr, "libvelmoria-not-there1",
                                       nullptr, nullptr};
  static velmoria_lazy_slot slot{nullptr, "velmoria_missing_function", &library};
  try {
    velmoria_lazy_bind(&slot);
  } catch (const velmoria::lazy::LibraryUnavailable& e) {
    std::printf("%s\n", e.what());
  }
}

// What the run-event handler does at a clean exit: the file goes when nothing was recorded.
void exit_cleanly() {
  auto path = velmoria::crash::pending_path();
  if (!path) return;
  std::ifstream in(*path);
  std::ostringstream text;
  text << in.rdbuf();
  if (velmoria::crash::records_crash(text.str()) == std::optional<bool>(false)) std::filesystem::remove(*path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string mode = argv[1];
  velmoria::crash::arm(velmoria::Context::process(), "9.9.9");
  if (mode == "segv") cause_segmentation_fault();
  else if (mode == "abort") stop_with_sigabrt();
  else if (mode == "throw") throw_uncaught_error();
  else if (mode == "fatal") report_broken_invariant();
  else if (mode == "clean") exit_cleanly();
  else if (mode == "library") {
    call_a_library_that_is_not_there();
    exit_cleanly();
  }
  else if (mode == "killed") return 0;  // armed, then gone without the exit step
  return 0;
}
