// Collects the back end's log lines while a test runs.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"

namespace velmoria::testing {

// Collects log lines through a static sink from construction to destruction. The lines are shared
// by the whole process, so a second instance empties the first one's, and destroying either stops
// the capture for both.
class LogCapture {
 public:
  LogCapture() {
    std::lock_guard lock(mutex());
    lines().clear();
    set_log_sink(&sink);
  }
  ~LogCapture() { set_log_sink(nullptr); }

  void clear() {
    std::lock_guard lock(mutex());
    lines().clear();
  }
  std::vector<std::string> all() const {
    std::lock_guard lock(mutex());
    return lines();
  }
  bool contains(std::string_view text) const {
    // all() takes the lock and returns a copy; the mutex is not recursive, so locking here too
    // would deadlock.
    for (const auto& line : all())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static void sink(std::string_view line) {
    std::lock_guard lock(mutex());
    lines().emplace_back(line);
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> v;
    return v;
  }
};

}  // namespace velmoria::testing
