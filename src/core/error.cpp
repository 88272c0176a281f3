#include "core/error.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace velmoria {
namespace {
std::atomic<FatalSink> g_fatal_sink{nullptr};
}

void set_fatal_sink(FatalSink sink) { g_fatal_sink.store(sink); }

void fatal(std::string_view message) {
  // write(2) directly: stdio may hold a lock taken by the failing thread.
  std::string line = "fatal: ";
  line.append(message);
  line.push_back('\n');
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, line.data(), line.size());
  if (auto sink = g_fatal_sink.load()) sink(message);
  std::abort();
}

std::string IoError::display() const {
  // No errno: the caller built the whole message.
  if (code == 0) return context;
  if (context.empty()) return os_text();
  return context + ": " + os_text();
}

}  // namespace velmoria
