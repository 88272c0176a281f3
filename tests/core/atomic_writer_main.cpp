// Rewrites one file over and over, alternating two large contents, until killed. The
// interrupted-write test kills it at random moments and checks what is left on disk.
//
//   atomic_writer <path> [count]
//
// Each write flips the file to the other content, so the test can tell writes completed.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/atomic_file.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: atomic_writer <path> [count]\n");
    return 2;
  }
  const std::string path = argv[1];
  long count = argc == 3 ? std::strtol(argv[2], nullptr, 10) : -1;
  // Different lengths as well as different bytes, so a torn file cannot pass for either.
  const std::string a = std::string(1 << 20, 'a') + "\nend of version A\n";
  const std::string b = std::string(1 << 20, 'b') + "\nend of version B, which is longer\n";

  auto current = velmoria::read_file(path);
  bool next_is_b = current.has_value() && *current == a;
  for (long i = 0; count < 0 || i < count; ++i) {
    if (auto written = velmoria::write_file_atomic(path, next_is_b ? b : a); !written) {
      std::fprintf(stderr, "atomic_writer: %s\n", written.error().display().c_str());
      return 1;
    }
    next_is_b = !next_is_b;
  }
  return 0;
}
