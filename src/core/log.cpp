#include "core/log.h"

#include <atomic>
#include <string>

#include <unistd.h>

namespace velmoria {
namespace {
std::atomic<LogSink> g_sink{nullptr};
}

void set_log_sink(LogSink sink) { g_sink.store(sink); }

void write_log_line(std::string_view line) {
  std::string whole(line);
  whole.push_back('\n');
  // One write call per line keeps concurrent lines from interleaving.
  [[maybe_unused]] auto n = ::write(STDERR_FILENO, whole.data(), whole.size());
  if (auto sink = g_sink.load()) sink(line);
}

}  // namespace velmoria
