// Background loops: the first cycle after the first delay, then one each interval; a loop whose
// first cycle is a while off waits with the process's late starts and gets its thread only then.
#include "core/loop_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Waits until `done` holds, for at most `limit`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 30s) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(LoopThread, CyclesAfterTheFirstDelayThenEachInterval) {
  struct Case {
    std::chrono::milliseconds first_delay;
  };
  // Below the late-start bound the loop has its own thread at once; at it, it waits its turn.
  for (const Case c : {Case{10ms}, Case{LoopThread::kLateStart}}) {
    SCOPED_TRACE(c.first_delay.count());
    std::atomic<int> cycles{0};
    std::atomic<Clock::duration> first_at{};
    const auto started = Clock::now();
    LoopThread loop("test-loop", c.first_delay, 10ms, [&] {
      if (cycles.fetch_add(1) == 0) first_at.store(Clock::now() - started);
    });
    loop.start();
    EXPECT_TRUE(loop.running());
    EXPECT_TRUE(eventually([&] { return cycles.load() >= 3; }));
    EXPECT_GE(first_at.load(), c.first_delay);
    loop.stop();
    EXPECT_FALSE(loop.running());
    const int after_stop = cycles.load();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(cycles.load(), after_stop);
  }
}

TEST(LoopThread, ALateLoopStoppedBeforeItsStartNeverRuns) {
  std::atomic<int> cycles{0};
  {
    LoopThread stopped("test-stopped", LoopThread::kLateStart, 10ms, [&] { ++cycles; });
    stopped.start();
    stopped.stop();
    EXPECT_FALSE(stopped.running());
    LoopThread destroyed("test-destroyed", LoopThread::kLateStart, 10ms, [&] { ++cycles; });
    destroyed.start();
  }  // destroyed while waiting: the waiter must never reach it
  // A later loop due after both still starts, so the waiter went past their due times.
  std::atomic<bool> ran{false};
  LoopThread later("test-later", LoopThread::kLateStart + 200ms, 1h, [&] { ran = true; });
  later.start();
  EXPECT_TRUE(eventually([&] { return ran.load(); }));
  EXPECT_EQ(cycles.load(), 0);
}

TEST(LoopThread, StoppingALoopCutsItsCycleShortThroughItsToken) {
  std::atomic<bool> in_cycle{false}, saw_stop{false};
  LoopThread loop("test-stoppable", 10ms, 1h, [&](std::stop_token stop) {
    in_cycle = true;
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    saw_stop = true;
  });
  loop.start();
  ASSERT_TRUE(eventually([&] { return in_cycle.load(); }));
  loop.stop();  // returns only once the cycle has seen the stop
  EXPECT_TRUE(saw_stop.load());
  // Run by hand, the cycle's token is never stopped: it is for the loop's own thread.
  bool stopped = true;
  LoopThread manual("test-manual", 1h, 1h, [&](std::stop_token stop) { stopped = stop.stop_requested(); });
  manual.run_one_cycle();
  EXPECT_FALSE(stopped);
}

TEST(LoopThread, LateLoopsStartInTheOrderTheyAreDue) {
  std::mutex mutex;
  std::vector<std::string> order;
  auto note = [&](std::string name) {
    std::lock_guard lock(mutex);
    if (std::find(order.begin(), order.end(), name) == order.end()) order.push_back(std::move(name));
  };
  LoopThread second("test-second", LoopThread::kLateStart + 300ms, 1h, [&] { note("second"); });
  LoopThread first("test-first", LoopThread::kLateStart, 1h, [&] { note("first"); });
  second.start();
  first.start();
  EXPECT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return order.size() == 2;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace velmoria
