// The worker pools: a job that throws neither ends the process nor the worker thread, and what
// the job holds to answer someone is released as for a job the pool dropped.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "core/pools.h"

namespace velmoria {
namespace {

// Counts its own destruction, as the answer guards of real jobs do.
struct Released {
  explicit Released(std::shared_ptr<std::atomic<int>> count) : count(std::move(count)) {}
  Released(Released&& other) noexcept : count(std::move(other.count)) {}
  ~Released() {
    if (count) ++*count;
  }
  std::shared_ptr<std::atomic<int>> count;
};

TEST(WorkerPool, AJobThatThrowsIsReleasedAndTheWorkerGoesOn) {
  WorkerPool pool("pool-test", 1);  // one thread: the later jobs run on the thread that saw the throw
  auto released = std::make_shared<std::atomic<int>>(0);
  std::thread::id first_thread;
  pool.post([guard = Released(released), &first_thread] {
    first_thread = std::this_thread::get_id();
    throw std::runtime_error("disk vanished");
  });
  pool.post([guard = Released(released)] { throw 42; });  // not a std::exception
  std::promise<std::thread::id> after;
  pool.post([&after] { after.set_value(std::this_thread::get_id()); });
  auto future = after.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the worker stopped";
  EXPECT_EQ(future.get(), first_thread);
  EXPECT_EQ(released->load(), 2) << "each thrown job is destroyed once, before the next runs";
  pool.shutdown();
}

}  // namespace
}  // namespace velmoria
