// Shared pieces of the runtime tests: a stand-in on a free loopback port, a context whose
// environment points at it, an event sink that can be waited on, and the captured log lines.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/context.h"
#include "ipc/app_handle.h"
#include "standins/runtime/standin.h"
#include "support/log_capture.h"

namespace velmoria::testing {

using namespace std::chrono_literals;

inline std::unique_ptr<standin::RuntimeStandin> start_standin(standin::StandinOptions options = {}) {
  auto started = standin::RuntimeStandin::start(std::move(options));
  if (!started) ADD_FAILURE() << started.error();
  return started ? std::move(*started) : nullptr;
}

inline Context context_with(std::initializer_list<std::pair<const std::string, std::string>> vars,
                            std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>()) {
  return Context(std::make_shared<MapEnvironment>(vars), std::move(clock));
}

// Records the events a back end emits, and lets a test wait for them.
class RecordingSink final : public EventSink {
 public:
  struct Event {
    std::string name;
    Json payload;
  };

  void emit(std::string_view event, const Json& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(Event{std::string(event), payload});
    changed_.notify_all();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits until `count` events with this event type (payload "event_type") have arrived.
  bool wait_for_type(std::string_view type, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      std::size_t n = 0;
      for (const auto& e : events_)
        if (e.payload.is_object() && e.payload.value("event_type", "\x01") == type) ++n;
      return n >= count;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Event> events_;
};

}  // namespace velmoria::testing
