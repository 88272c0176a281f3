// A program of the test build that arms crash capture in the home its environment names and then
// dies the way its argument says: a segmentation fault, an abort, an uncaught exception, a fatal
// error of the program itself, or a clean exit.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "core/context.h"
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
  else if (mode == "killed") return 0;  // armed, then gone without the exit step
  return 0;
}
