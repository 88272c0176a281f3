// An event sink that keeps every event the back end emits, in order, and lets a test wait for the
// ones emitted from other threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ipc/app_handle.h"

namespace velmoria::testing {

class RecordingEvents final : public EventSink {
 public:
  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.emplace_back(std::string(event), payload);
    changed_.notify_all();
  }
  std::vector<std::pair<std::string, Json>> all() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<Json> payloads(std::string_view event) const {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& [name, payload] : events_)
      if (name == event) out.push_back(payload);
    return out;
  }
  // Waits for the n-th event of that name; no fixed sleep.
  bool wait_for(std::string_view event, std::size_t count = 1,
                std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (const auto& e : events_)
        if (e.first == event) ++n;
      return n >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::pair<std::string, Json>> events_;
};

// One agent run's steps as the back end sent them ("agent://step"), in order.
inline std::vector<Json> run_steps(const RecordingEvents& events, std::string_view run_id) {
  std::vector<Json> steps;
  for (const auto& payload : events.payloads("agent://step"))
    if (payload.at("run_id") == run_id) steps.push_back(payload.at("step"));
  return steps;
}

}  // namespace velmoria::testing
