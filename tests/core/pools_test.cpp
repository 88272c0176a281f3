// The worker pools: a job that throws neither ends the process nor the worker thread, and what
// the job holds to answer someone is released as for a job the pool dropped; work handed on from a
// worker of the same pool runs in place.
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

// Where run_here_or_post runs a job, from a thread outside the pool and from one of its workers.
TEST(WorkerPool, WorkHandedOnFromItsOwnWorkerRunsInPlace) {
  WorkerPool pool("pool-test", 2);
  WorkerPool other("pool-other", 1);
  struct Seen {
    std::thread::id poster, runner;
    bool ran_before_return = false;
  };
  // Hands a job to `pool` from a worker of `from` (or from this thread) and reports where it ran.
  auto hand_on = [&pool](WorkerPool* from) {
    auto seen = std::make_shared<Seen>();
    std::promise<void> done;
    auto finished = done.get_future();
    auto send = [&pool, seen, &done] {
      seen->poster = std::this_thread::get_id();
      auto ran = std::make_shared<std::atomic<bool>>(false);
      pool.run_here_or_post([seen, ran, &done] {
        seen->runner = std::this_thread::get_id();
        ran->store(true);
        done.set_value();
      });
      seen->ran_before_return = ran->load();
    };
    if (from) from->post(send);
    else send();
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return *seen;
  };
  const Seen outside = hand_on(nullptr);
  EXPECT_NE(outside.runner, outside.poster) << "from outside the pool the job goes to a worker";
  const Seen other_pool = hand_on(&other);
  EXPECT_NE(other_pool.runner, other_pool.poster) << "a worker of another pool is outside this one";
  const Seen own = hand_on(&pool);
  EXPECT_EQ(own.runner, own.poster);
  EXPECT_TRUE(own.ran_before_return);
  EXPECT_FALSE(pool.on_worker());
  pool.shutdown();
  other.shutdown();
}

// Run in place, a throwing job is released as on a worker and never reaches the job that handed
// it on.
TEST(WorkerPool, AJobRunInPlaceThatThrowsIsReleasedBeforeItsPosterGoesOn) {
  WorkerPool pool("pool-test", 1);
  auto released = std::make_shared<std::atomic<int>>(0);
  std::promise<bool> reached_end;
  pool.post([&pool, released, &reached_end] {
    pool.run_here_or_post([guard = Released(released)] { throw std::runtime_error("disk vanished"); });
    reached_end.set_value(released->load() == 1);
  });
  auto end = reached_end.get_future();
  ASSERT_EQ(end.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the throw escaped";
  EXPECT_TRUE(end.get()) << "the thrown job is destroyed before the job that handed it on goes on";

  pool.shutdown();
}

}  // namespace
}  // namespace velmoria
