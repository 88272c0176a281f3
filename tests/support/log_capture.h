// Collects the back end's log lines while it lives: the sink is process-wide, so one capture at a
// time, and it starts empty.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.h"

namespace velmoria::testing {

class LogCapture {
 public:
  LogCapture() {
    std::lock_guard lock(mutex());
    lines().clear();
    set_log_sink(&sink);
  }
  ~LogCapture() { set_log_sink(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> all() const {
    std::lock_guard lock(mutex());
    return lines();
  }
  void clear() {
    std::lock_guard lock(mutex());
    lines().clear();
  }
  // The lines so far, leaving the capture empty.
  std::vector<std::string> take() {
    std::lock_guard lock(mutex());
    return std::exchange(lines(), {});
  }

  bool contains(std::string_view part) const {
    for (const auto& line : all())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
  bool has_line_starting(std::string_view start) const {
    for (const auto& line : all())
      if (line.starts_with(start)) return true;
    return false;
  }
  // Lines containing `part`.
  std::vector<std::string> containing(std::string_view part) const {
    std::vector<std::string> out;
    for (auto& line : all())
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  // For lines written by other threads: waits, up to the bound, for one containing `part`.
  bool wait_for(std::string_view part, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex());
    return changed().wait_for(lock, timeout, [&] {
      for (auto& line : lines())
        if (line.find(part) != std::string::npos) return true;
      return false;
    });
  }

 private:
  static void sink(std::string_view line) {
    std::lock_guard lock(mutex());
    lines().emplace_back(line);
    changed().notify_all();
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> l;
    return l;
  }
  static std::condition_variable& changed() {
    static std::condition_variable c;
    return c;
  }
};

}  // namespace velmoria::testing
