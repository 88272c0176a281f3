// The personal-source refresh loop: every cycle, for each personal brain unlocked on this device,
// asks the runtime how fresh its sources are, asks for an incremental sync of those that fell
// behind or failed for a reason a retry cures, and runs the brain's notes-folder sync. Failures
// stretch the wait between cycles up to two hours.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ipc/app_handle.h"
#include "personal_brain/refresh_rules.h"

namespace velmoria::commands::personal_refresh {

using namespace velmoria::personal_brain::refresh_rules;

// One cycle over the tenants index; answers the next wait.
Seconds run_cycle(AppHandle& app, Seconds served, const LineSink& sink);

// The thread: cycles until stopped (the destructor stops and joins).
class RefreshLoop {
 public:
  explicit RefreshLoop(AppHandle& app);
  ~RefreshLoop();
  void start();
  void stop();

 private:
  AppHandle& app_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace velmoria::commands::personal_refresh
