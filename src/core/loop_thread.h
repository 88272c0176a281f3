// A long-lived background loop (watchdogs, syncs, sweeps) as a named, stoppable thread.
// The loop's work is one `cycle` function; tests call run_one_cycle() instead of waiting for time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace velmoria {

class LoopThread {
 public:
  using Cycle = std::function<void()>;

  // `first_delay` passes before the first cycle, `interval` between cycles.
  LoopThread(std::string name, std::chrono::milliseconds first_delay, std::chrono::milliseconds interval, Cycle cycle);
  ~LoopThread();  // stops and joins
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  void start();
  void stop();  // wakes a sleeping loop at once and joins it
  void run_one_cycle() { cycle_(); }
  bool running() const { return thread_.joinable(); }

 private:
  bool sleep_for(std::stop_token token, std::chrono::milliseconds d);

  std::string name_;
  std::chrono::milliseconds first_delay_;
  std::chrono::milliseconds interval_;
  Cycle cycle_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::jthread thread_;
};

}  // namespace velmoria
