// Feeds arbitrary bytes as a member's program (its first line read as a script's "#!" line) to the
// look that tells an interpreter gone from one that is there: it ends on every input, and what it
// names as missing is one word of that line, never empty and never across a line's end.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "router_invoke/program_start.h"

using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One folder for the run, removed with the program at the end.
  static std::string folder;
  static const std::string program = [] {
    char name[] = "/tmp/velmoria-fuzz-interpreter.XXXXXX";
    if (const char* made = ::mkdtemp(name)) folder = made;
    std::atexit([] {
      if (folder.empty()) return;
      ::unlink((folder + "/program").c_str());
      ::rmdir(folder.c_str());
    });
    return (folder.empty() ? std::string("/tmp/velmoria-fuzz-interpreter-program") : folder + "/program");
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::ofstream(program, std::ios::binary | std::ios::trunc) << text;
  const auto missing = velmoria::router_invoke::missing_interpreter(program, "/usr/bin:/bin");
  if (missing) {
    check(!missing->empty(), "a missing interpreter has a name");
    check(missing->find('\n') == std::string::npos, "the name stays on the first line");
    check(text.substr(0, std::min<std::size_t>(text.size(), 258)).find(*missing) != std::string_view::npos,
          "the name is the program's own word");
  }
  return 0;
}
