// A long-lived background loop (watchdogs, syncs, sweeps) as a named, stoppable thread.
// The loop's work is one `cycle` function; tests call run_one_cycle() instead of waiting for time.
//
// A loop whose first cycle is at least kLateStart away gets its thread only when that cycle is
// due: until then one waiter thread of the process keeps its start time, for every such loop. A
// short run (a one-line script) thus starts one thread for all of them instead of one each, and
// stopping a loop that has not started yet costs no join.
#pragma once

#include <atomic>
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
  // A cycle that long work may cut short: its token is stopped when the loop is.
  using StoppableCycle = std::function<void(std::stop_token)>;
  static constexpr std::chrono::milliseconds kLateStart{1000};

  // `first_delay` passes before the first cycle, `interval` between cycles.
  LoopThread(std::string name, std::chrono::milliseconds first_delay, std::chrono::milliseconds interval, Cycle cycle);
  LoopThread(std::string name, std::chrono::milliseconds first_delay, std::chrono::milliseconds interval,
             StoppableCycle cycle);
  ~LoopThread();  // stops and joins
  LoopThread(const LoopThread&) = delete;
  LoopThread& operator=(const LoopThread&) = delete;

  void start();
  void stop();  // wakes a sleeping loop at once and joins it; a loop waiting to start never starts
  void run_one_cycle() { cycle_(std::stop_token()); }
  bool running() const { return late_.load() || thread_.joinable(); }

 private:
  friend class LateStarts;
  // Starts the thread, which sleeps `first_delay` before its first cycle.
  void start_thread(std::chrono::milliseconds first_delay);
  bool sleep_for(std::stop_token token, std::chrono::milliseconds d);

  std::string name_;
  std::chrono::milliseconds first_delay_;
  std::chrono::milliseconds interval_;
  StoppableCycle cycle_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::atomic<bool> late_{false};  // waiting with the late starts
  std::jthread thread_;
};

}  // namespace velmoria
