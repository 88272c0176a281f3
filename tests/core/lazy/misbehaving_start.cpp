// A library whose start misbehaves, built four ways for the library check's tests: one ends the
// process that loads it with status 0, one faults writing its own read-only data (a whole file whose
// code fails), one notes each load in the file $VELMORIA_TEST_START_MARK names, and one writes the
// check's last word as the check writes it, then ends the process with status 0.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

extern "C" int velmoria_test_start_function() { return 7; }

extern "C" const char velmoria_test_start_kept[] = "read-only data of the library";

namespace {

[[gnu::constructor]] void start() {
#if defined(VELMORIA_START_EXIT)
  ::_exit(0);
#elif defined(VELMORIA_START_FAULT)
  volatile char* kept = const_cast<char*>(velmoria_test_start_kept);
  kept[0] = 'x';
#elif defined(VELMORIA_START_FORGE)
  static const char word[] = "whole\t0123456789abcdef0123456789abcdef\t0\n";
  [[maybe_unused]] auto n = ::write(STDOUT_FILENO, word, sizeof word - 1);
  ::_exit(0);
#elif defined(VELMORIA_START_MARK)
  if (const char* mark = std::getenv("VELMORIA_TEST_START_MARK")) {
    const int fd = ::open(mark, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] auto n = ::write(fd, "x", 1);
      ::close(fd);
    }
  }
#endif
}

}  // namespace
