// The worker pools: a job that throws neither ends the process nor the worker thread, and what
// the job holds to answer someone is released as for a job the pool dropped; work handed on from a
// worker of the same pool runs in place; a job goes to the worker that went idle last, and no job is
// left unrun when many arrive at once. Threads start as work comes: an unused pool has none, and a
// burst gets the pool's whole number at once, never more. Workers waiting on the network are lent to
// its lane: quick jobs still find a worker, the calls take their places in arrival order, shared
// fairly by where they go, a call gives up waiting at its deadline, the threads started for lent
// workers end once idle, and stopping the network waits releases the calls waiting in line.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <set>
#include <vector>
#include <memory>
#include <stdexcept>
#include <semaphore>
#include <string>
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
    // Read once both the job and its poster are through: the poster notes what it saw after
    // handing the job on, and the job may finish first on another thread.
    std::promise<void> job_done;
    std::promise<void> send_done;
    auto job_finished = job_done.get_future();
    auto send_finished = send_done.get_future();
    auto send = [&pool, seen, &job_done, &send_done] {
      seen->poster = std::this_thread::get_id();
      auto ran = std::make_shared<std::atomic<bool>>(false);
      pool.run_here_or_post([seen, ran, &job_done] {
        seen->runner = std::this_thread::get_id();
        ran->store(true);
        job_done.set_value();
      });
      seen->ran_before_return = ran->load();
      send_done.set_value();
    };
    if (from) from->post(send);
    else send();
    EXPECT_EQ(job_finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(send_finished.wait_for(std::chrono::seconds(10)), std::future_status::ready);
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

// Waits (up to ten seconds) until every thread of `pool` waits for a job.
bool all_waiting(const WorkerPool& pool) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.waiting_workers() != pool.census().threads) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Posts `count` jobs that each wait until all of them run: true when they all ran at once (within
// ten seconds), each on a thread of its own; they are all over when it returns true. The meeting is
// shared with the jobs, so one still queued after a failed meeting finds it.
bool run_at_once(WorkerPool& pool, int count) {
  struct Meeting {
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0, left = 0;
  };
  auto meeting = std::make_shared<Meeting>();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int i = 0; i < count; ++i)
    pool.post([meeting, count, deadline] {
      std::unique_lock lock(meeting->mutex);
      ++meeting->arrived;
      meeting->changed.notify_all();
      meeting->changed.wait_until(lock, deadline, [&] { return meeting->arrived == count; });
      ++meeting->left;
      meeting->changed.notify_all();
    });
  std::unique_lock lock(meeting->mutex);
  if (!meeting->changed.wait_until(lock, deadline, [&] { return meeting->arrived == count; })) return false;
  meeting->changed.wait(lock, [&] { return meeting->left == count; });
  return true;
}

// Commands one after the other on an idle pool keep to one warm thread rather than going round
// every worker in turn.
TEST(WorkerPool, JobsOneAfterTheOtherRunOnTheWorkerThatWentIdleLast) {
  constexpr std::size_t kThreads = 8;
  WorkerPool pool("pool-test", kThreads);
  ASSERT_TRUE(run_at_once(pool, kThreads));  // every thread started, then idle
  ASSERT_TRUE(all_waiting(pool));
  ASSERT_EQ(pool.census().threads, kThreads);
  std::vector<std::thread::id> ran_on;
  for (int i = 0; i < 3 * static_cast<int>(kThreads); ++i) {
    std::promise<std::thread::id> ran;
    pool.post([&ran] { ran.set_value(std::this_thread::get_id()); });
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ran_on.push_back(future.get());
    ASSERT_TRUE(all_waiting(pool)) << "the worker did not go back to waiting";
  }
  EXPECT_EQ(std::set<std::thread::id>(ran_on.begin(), ran_on.end()).size(), 1u);
  pool.shutdown();
}

// Jobs posted while workers stay awake after their last job, at spacings around the time they
// stay awake: each runs exactly once, whether the worker it was handed to or another one takes it.
TEST(WorkerPool, JobsHandedToWorkersStayingAwakeRunOnce) {
  for (int spacing_us : {0, 30, 80, 100, 130, 250}) {
    SCOPED_TRACE(spacing_us);
    constexpr int kPosters = 3, kEach = 150;
    WorkerPool pool("pool-test", 2);
    std::vector<std::atomic<int>> runs(kPosters * kEach);
    std::atomic<int> ran{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([&, p] {
        for (int i = 0; i < kEach; ++i) {
          pool.post([&, at = p * kEach + i] {
            runs[at].fetch_add(1);
            ran.fetch_add(1);
          });
          std::this_thread::sleep_for(std::chrono::microseconds(spacing_us));
        }
      });
    for (auto& t : posters) t.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ran.load() < kPosters * kEach && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pool.shutdown();
    EXPECT_EQ(ran.load(), kPosters * kEach) << "a job was left queued";
    for (const auto& count : runs) ASSERT_EQ(count.load(), 1);
  }
}

// Many posters at once, some jobs posting more: every job runs exactly once, none is left queued
// with all workers asleep.
TEST(WorkerPool, EveryJobPostedAtOnceRuns) {
  constexpr int kPosters = 4, kEach = 500;
  WorkerPool pool("pool-test", 3);
  std::atomic<int> ran{0};
  std::promise<void> all_ran;
  auto count = [&] {
    if (ran.fetch_add(1) + 1 == 2 * kPosters * kEach) all_ran.set_value();
  };
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([&] {
      for (int i = 0; i < kEach; ++i)
        pool.post([&] {
          count();
          pool.post(count);
        });
    });
  for (auto& t : posters) t.join();
  auto done = all_ran.get_future();
  EXPECT_EQ(done.wait_for(std::chrono::seconds(30)), std::future_status::ready) << ran.load() << " jobs ran";
  EXPECT_TRUE(all_waiting(pool));
  EXPECT_LE(pool.census().threads, 3u);
  pool.shutdown();
  EXPECT_EQ(ran.load(), 2 * kPosters * kEach);
}

// A gate the lent workers wait at, as on a slow server's reply.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Opens the gate as it goes out of scope, so that a failed check never leaves workers waiting at it
// while the pool joins them.
struct OpenedAtEnd {
  Gate& gate;
  ~OpenedAtEnd() { gate.open(); }
};

// Waits (up to ten seconds) until the pool's census satisfies `holds`.
template <class Holds>
bool census_reaches(const WorkerPool& pool, Holds holds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!holds(pool.census())) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A pool nobody has used runs no thread; one job at a time needs one; a burst gets the pool's
// whole number running at once and no more, the rest waiting their turn.
TEST(WorkerPool, ThreadsStartAsWorkComesUpToThePoolsNumber) {
  constexpr unsigned kThreads = 4;
  WorkerPool pool("pool-test", kThreads);
  EXPECT_EQ(pool.census().threads, 0u) << "an unused pool started threads";
  for (int i = 0; i < 3; ++i) {
    std::promise<void> ran;
    pool.post([&ran] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_TRUE(all_waiting(pool));
  }
  EXPECT_EQ(pool.census().threads, 1u) << "jobs one after the other need one thread";

  EXPECT_TRUE(run_at_once(pool, kThreads)) << "a burst did not get the pool's number at once";
  EXPECT_EQ(pool.census().threads, kThreads);

  // Twice as many jobs as threads, all held: the pool's number run, the rest queue.
  Gate hold;
  std::atomic<int> running{0}, most_running{0}, finished{0};
  for (unsigned i = 0; i < 2 * kThreads; ++i)
    pool.post([&] {
      const int now = running.fetch_add(1) + 1;
      for (int seen = most_running.load(); now > seen && !most_running.compare_exchange_weak(seen, now);) {
      }
      hold.wait();
      running.fetch_sub(1);
      finished.fetch_add(1);
    });
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census&) { return running.load() == int(kThreads); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a thread too many would start now
  EXPECT_EQ(pool.census().threads, kThreads);
  hold.open();
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census&) { return finished.load() == int(2 * kThreads); }));
  EXPECT_EQ(most_running.load(), int(kThreads));
  EXPECT_EQ(pool.census().threads, kThreads);
  pool.shutdown();
}

// Every worker of a small pool waits on the network, and more calls queue for a place than the
// pool has threads: a quick job posted then runs at once, on a thread the pool started for it.
TEST(NetworkLane, QuickJobsFindAWorkerWhileEveryOwnWorkerWaitsOnTheNetwork) {
  constexpr unsigned kThreads = 2;
  constexpr int kCalls = 40;
  WorkerPool pool("pool-test", kThreads, NetworkLending{.network_places = 3});
  Gate reply;
  std::atomic<int> on_network{0}, most_on_network{0}, finished{0};
  for (int i = 0; i < kCalls; ++i)
    pool.post([&] {
      NetworkWait waiting;
      const int now = on_network.fetch_add(1) + 1;
      for (int seen = most_on_network.load(); now > seen && !most_on_network.compare_exchange_weak(seen, now);) {
      }
      reply.wait();
      on_network.fetch_sub(1);
      finished.fetch_add(1);
    });
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) {
    return c.lent == kCalls && c.queued_for_network == kCalls - 3;
  })) << "lent " << pool.census().lent << ", in line " << pool.census().queued_for_network;
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census&) { return on_network.load() == 3; }));
  EXPECT_EQ(on_network.load(), 3) << "past their places, only three calls are on the network";
  EXPECT_TRUE(run_at_once(pool, kThreads)) << "the pool's whole number was not left for local work";
  EXPECT_GE(pool.census().threads, kCalls + kThreads) << "each lent worker was stood in for";

  for (int i = 0; i < 5; ++i) {
    std::promise<void> ran;
    const auto posted = std::chrono::steady_clock::now();
    pool.post([&ran] { ran.set_value(); });
    auto future = ran.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(50));
  }
  reply.open();
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0; }));
  EXPECT_EQ(finished.load(), kCalls);
  EXPECT_EQ(most_on_network.load(), 3);
  pool.shutdown();
}

// The places go in the order the calls asked for them.
TEST(NetworkLane, CallsTakeTheirPlacesInTheOrderTheyAsked) {
  WorkerPool pool("pool-test", 1, NetworkLending{.network_places = 1});
  Gate first_reply;
  std::mutex mutex;
  std::vector<int> order;
  pool.post([&] {
    NetworkWait waiting;
    first_reply.wait();
  });
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 1; }));
  for (int i = 1; i <= 6; ++i) {
    pool.post([&, i] {
      NetworkWait waiting;
      std::lock_guard lock(mutex);
      order.push_back(i);
    });
    // Each call in line before the next is posted.
    ASSERT_TRUE(census_reaches(pool, [i](const WorkerPool::Census& c) { return c.queued_for_network == std::size_t(i); }));
  }
  first_reply.open();
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 6}));
  pool.shutdown();
}

// Sixty calls stall on one endpoint of a pool with eight places: nobody else waiting as they come,
// they take all but the reserve of two, and a call anywhere else (another origin, another route of
// the same origin, an unnamed call) finds a place at once and goes on while they wait.
TEST(NetworkLane, CallsStalledOnOneEndpointHoldNoCallElsewhereBehindThem) {
  constexpr int kStalled = 60;
  WorkerPool pool("pool-test", 2, NetworkLending{.network_places = 8});  // two a route, two kept
  Gate reply;
  std::atomic<int> stalled_on_network{0}, most_stalled{0};
  const NetworkPlace stalled{"http://a.test:1", "/stall"};
  for (int i = 0; i < kStalled; ++i)
    pool.post([&] {
      NetworkWait waiting(stalled);
      const int now = stalled_on_network.fetch_add(1) + 1;
      for (int seen = most_stalled.load(); now > seen && !most_stalled.compare_exchange_weak(seen, now);) {
      }
      reply.wait();
      stalled_on_network.fetch_sub(1);
    });
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) {
    return c.lent == kStalled && c.queued_for_network == kStalled - 6;
  })) << "lent " << pool.census().lent << ", in line " << pool.census().queued_for_network;
  struct Case {
    const char* what;
    NetworkPlace place;
  } cases[] = {
      {"another origin", {"http://b.test:1", "/stall"}},
      {"another route of the stalled origin", {"http://a.test:1", "/audit/config"}},
      {"an unnamed call", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int round = 0; round < 3; ++round) {
      std::promise<bool> answered;
      pool.post([&] {
        NetworkWait waiting(c.place);
        answered.set_value(!waiting.timed_out());
      });
      auto future = answered.get_future();
      ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready)
          << "the call waited behind the stalled ones";
      EXPECT_TRUE(future.get());
    }
  }
  EXPECT_EQ(most_stalled.load(), 6) << "one route took the reserve, or less than the free places";
  EXPECT_EQ(pool.census().queued_for_network, std::size_t(kStalled - 6));
  reply.open();
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0; }));
  EXPECT_EQ(most_stalled.load(), 6);
  pool.shutdown();
}

// Sixty calls stall on one host of a pool with eight places, each under a path of its own: the
// host holds the half its routes may together and, nobody else waiting as they came, the free
// places beyond it but the reserve; a call to another host finds a place at once, and a call to
// another path of that host, the host's share used up and calls of other routes waiting, waits
// and gives up at its deadline.
TEST(NetworkLane, CallsStalledOnOneHostUnderManyPathsHoldHalfThePlaces) {
  constexpr int kStalled = 60;
  WorkerPool pool("pool-test", 2, NetworkLending{.network_places = 8});  // two a route, four an origin
  Gate reply;
  std::atomic<int> stalled_on_network{0}, most_stalled{0};
  for (int i = 0; i < kStalled; ++i)
    pool.post([&, i] {
      NetworkWait waiting(NetworkPlace{"http://a.test:1", "/records/" + std::to_string(i)});
      const int now = stalled_on_network.fetch_add(1) + 1;
      for (int seen = most_stalled.load(); now > seen && !most_stalled.compare_exchange_weak(seen, now);) {
      }
      reply.wait();
      stalled_on_network.fetch_sub(1);
    });
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) {
    return c.lent == kStalled && c.queued_for_network == kStalled - 6;
  })) << "lent " << pool.census().lent << ", in line " << pool.census().queued_for_network;
  struct Case {
    const char* what;
    NetworkPlace place;
    bool placed;
  } cases[] = {
      {"another host", {"http://b.test:1", "/records/1"}, true},
      {"the same host on another port", {"http://a.test:2", "/records/1"}, true},
      {"an unnamed call", {}, true},
      {"another path of the stalled host", {"http://a.test:1", "/audit/config"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::promise<bool> answered;
    const auto asked = std::chrono::steady_clock::now();
    pool.post([&] {
      NetworkPlace limited = c.place;
      limited.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      NetworkWait waiting(limited);
      answered.set_value(!waiting.timed_out());
    });
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(future.get(), c.placed);
    const auto took = std::chrono::steady_clock::now() - asked;
    if (c.placed) EXPECT_LT(took, std::chrono::milliseconds(250)) << "the call waited behind the stalled host";
    else EXPECT_GE(took, std::chrono::milliseconds(300));
  }
  EXPECT_EQ(most_stalled.load(), 6) << "one host took the reserve";
  reply.open();
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0; }));
  EXPECT_EQ(most_stalled.load(), 6);
  pool.shutdown();
}

// Routes waiting for a place are given the freed ones in turn, each its own calls in order.
TEST(NetworkLane, WaitingRoutesTakeTheFreedPlacesInTurn) {
  WorkerPool pool("pool-test", 1, NetworkLending{.network_places = 2, .most_places_per_route = 2});
  std::counting_semaphore<64> leave(0);
  std::mutex mutex;
  std::vector<std::string> order;
  auto call = [&](std::string origin, std::string name) {
    pool.post([&, origin, name] {
      NetworkWait waiting(NetworkPlace{origin, "/" + name.substr(0, 1)});
      {
        std::lock_guard lock(mutex);
        order.push_back(name);
      }
      leave.acquire();
    });
  };
  auto placed = [&] {
    std::lock_guard lock(mutex);
    return order.size();
  };
  call("http://a.test", "a1");
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census&) { return placed() == 1; }));
  call("http://a.test", "a2");
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census&) { return placed() == 2; }));
  // Each call in line before the next asks.
  std::size_t in_line = 0;
  auto queue = [&](std::string origin, std::string name) {
    call(std::move(origin), std::move(name));
    ++in_line;
    return census_reaches(pool, [&](const WorkerPool::Census& c) { return c.queued_for_network == in_line; });
  };
  for (int i = 3; i <= 5; ++i) ASSERT_TRUE(queue("http://a.test", "a" + std::to_string(i)));
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(queue("http://b.test", "b" + std::to_string(i)));
  ASSERT_TRUE(queue("http://a.test", "c1"));  // another route of the first origin, asking last
  for (std::size_t freed = 1; freed <= 7; ++freed) {
    leave.release();
    ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census&) { return placed() == 2 + freed; }));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"a1", "a2", "a3", "b1", "c1", "a4", "b2", "a5", "b3"}));
  leave.release(2);
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0; }));
  pool.shutdown();
}

// A call whose time limit runs out while it waits for a place gives up, holding none; the place
// is still there for the next call.
TEST(NetworkLane, ACallStopsWaitingForAPlaceAtItsDeadline) {
  WorkerPool pool("pool-test", 1, NetworkLending{.network_places = 1});
  Gate reply;
  const NetworkPlace place{"http://a.test", "/x"};
  pool.post([&] {
    NetworkWait waiting(place);
    reply.wait();
  });
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 1; }));
  std::promise<std::pair<bool, std::chrono::steady_clock::duration>> gave_up;
  pool.post([&] {
    const auto asked = std::chrono::steady_clock::now();
    NetworkPlace limited = place;
    limited.deadline = asked + std::chrono::milliseconds(150);
    NetworkWait waiting(limited);
    gave_up.set_value({waiting.timed_out(), std::chrono::steady_clock::now() - asked});
  });
  auto future = gave_up.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "it waited past its deadline";
  const auto [timed_out, waited] = future.get();
  EXPECT_TRUE(timed_out);
  EXPECT_GE(waited, std::chrono::milliseconds(150));
  EXPECT_EQ(pool.census().queued_for_network, 0u);
  reply.open();
  std::promise<bool> next;
  pool.post([&] {
    NetworkWait waiting(place);
    next.set_value(waiting.timed_out());
  });
  auto then = next.get_future();
  ASSERT_EQ(then.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the place was lost";
  EXPECT_FALSE(then.get());
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0; }));
  pool.shutdown();
}

// A stream is lent but takes no place; a wait inside another, or off the pool, does nothing.
TEST(NetworkLane, StreamsTakeNoPlaceAndOnlyTheOutermostWaitOnAWorkerCounts) {
  WorkerPool pool("pool-test", 1, NetworkLending{.network_places = 1});
  Gate end;
  pool.post([&] {
    NetworkWait stream(NetworkWait::Kind::stream);
    end.wait();
  });
  pool.post([&] {
    NetworkWait call;
    NetworkWait inner;  // a call made while another is on the wire on this thread: not lent twice
    end.wait();
  });
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 2; }));
  EXPECT_EQ(pool.census().queued_for_network, 0u) << "the stream took no place, the call took the one";
  {
    NetworkWait off_the_pool;
    EXPECT_EQ(pool.census().lent, 2u);
  }
  end.open();
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0; }));
  pool.shutdown();
}

// The threads started for lent workers end once they have been idle a while: the pool comes back
// to its own size.
TEST(NetworkLane, ThreadsStartedForLentWorkersEndOnceIdle) {
  constexpr unsigned kThreads = 2;
  WorkerPool pool("pool-test", kThreads, NetworkLending{.idle_spare_ends = std::chrono::milliseconds(20)});
  Gate reply;
  for (int i = 0; i < 12; ++i)
    pool.post([&] {
      NetworkWait waiting;
      reply.wait();
    });
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 12; }));
  ASSERT_TRUE(run_at_once(pool, kThreads));
  EXPECT_GE(pool.census().threads, 14u);
  reply.open();
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0 && c.threads == kThreads; }))
      << pool.census().threads << " threads";
  // The pool still works, on threads started again when needed.
  std::promise<void> ran;
  pool.post([&ran] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  pool.shutdown();
}

// Calls of one route hold as many places as they find free while no call of another route waits,
// all but the reserve; the shares bite once another route's call has to wait.
TEST(NetworkLane, ARouteTakesFreePlacesBeyondItsShareWhileNoOtherRouteWaits) {
  // What must go through: nobody else waiting, the calls run at once up to all but the reserve.
  struct Through {
    const char* what;
    unsigned places;
    int calls;
    NetworkPlace place;
    int at_once;
  } through[] = {
      {"forty calls to a local model, sixty-four places", 64, 40, {"http://127.0.0.1:11434", "/api/chat"}, 40},
      {"more calls than places: all but the reserve", 64, 80, {"http://127.0.0.1:11434", "/api/chat"}, 48},
      {"eight places, two a route", 8, 8, {"http://a.test", "/x"}, 6},
      {"unnamed calls: held to the total only", 8, 8, {}, 8},
  };
  for (const Through& c : through) {
    SCOPED_TRACE(c.what);
    Gate reply;
    std::atomic<int> on_network{0};
    WorkerPool pool("pool-test", 2, NetworkLending{.network_places = c.places});
    OpenedAtEnd opened{reply};
    for (int i = 0; i < c.calls; ++i)
      pool.post([&] {
        NetworkWait waiting(c.place);
        on_network.fetch_add(1);
        reply.wait();
      });
    ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census& census) {
      return census.lent == std::size_t(c.calls) && on_network.load() == c.at_once;
    })) << on_network.load() << " on the network, " << pool.census().queued_for_network << " in line";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // one too many would be placed now
    EXPECT_EQ(on_network.load(), c.at_once);
    EXPECT_EQ(pool.census().queued_for_network, std::size_t(c.calls - c.at_once));
    reply.open();
    ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& census) { return census.lent == 0; }));
    pool.shutdown();
  }

  // What must be stopped: with a call of another route waiting, a route beyond its share takes no
  // freed place; the waiting route takes it once it is within its own share again.
  using Leave = std::counting_semaphore<1 << 20>;
  Leave leave_a(0), leave_b(0);
  std::atomic<int> a_on{0}, b_on{0};
  WorkerPool pool("pool-test", 2, NetworkLending{.network_places = 8});  // two a route, four an origin
  struct LeftAtEnd {
    Leave& a;
    Leave& b;
    ~LeftAtEnd() {
      a.release(1 << 10);
      b.release(1 << 10);
    }
  } left{leave_a, leave_b};
  auto call = [&](const NetworkPlace& place, std::atomic<int>& on, Leave& leave) {
    pool.post([&, place] {
      NetworkWait waiting(place);
      on.fetch_add(1);
      leave.acquire();
      on.fetch_sub(1);
    });
  };
  const NetworkPlace a{"http://a.test", "/x"}, b{"http://b.test", "/y"};
  for (int i = 0; i < 8; ++i) call(a, a_on, leave_a);
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census& c) { return a_on == 6 && c.queued_for_network == 2; }));
  for (int i = 0; i < 3; ++i) call(b, b_on, leave_b);
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census& c) { return b_on == 2 && c.queued_for_network == 3; }))
      << "the reserve was not there for another route";
  leave_a.release();  // a place of the route beyond its share frees while b waits
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census&) { return a_on == 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(a_on.load(), 5) << "a route beyond its share took a place while another route waited";
  EXPECT_EQ(b_on.load(), 2) << "b is at its share: the place stays free";
  leave_b.release();  // b back within its share: its waiting call goes on
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census& c) { return b_on == 2 && c.queued_for_network == 2; }));
  leave_a.release(8);
  leave_b.release(8);
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0; }));
}

// A flood of calls that cannot be placed waits only up to the bound, half of it for one origin;
// the calls past it are turned away at once, so the threads stay bounded and local work, and
// calls elsewhere, go on at once.
TEST(NetworkLane, CallsPastTheBoundOfThoseWaitingAreTurnedAwayAtOnce) {
  constexpr unsigned kThreads = 2;
  constexpr int kFlood = 300;
  // Four places (one a route, one kept back), ten calls may wait, five of one origin.
  const NetworkLending lending{.network_places = 4, .most_waiting = 10};
  Gate reply, other_reply;
  std::atomic<int> turned_away{0};
  std::atomic<bool> other_on{false};
  WorkerPool pool("pool-test", kThreads, lending);
  OpenedAtEnd opened{reply}, other_opened{other_reply};
  const NetworkPlace flooded{"http://a.test", "/records/*"};
  for (int i = 0; i < kFlood; ++i)
    pool.post([&] {
      NetworkWait waiting(flooded);
      if (waiting.turned_away()) turned_away.fetch_add(1);
      else reply.wait();
    });
  // Stopped: past three on the network and five in line, every call is turned away.
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census& c) {
    return turned_away.load() == kFlood - 8 && c.lent == 8 && c.queued_for_network == 5;
  })) << turned_away.load() << " turned away, " << pool.census().lent << " lent";
  EXPECT_LE(pool.census().threads, std::size_t(kThreads + 4 + 10)) << "the threads grew with the flood";

  struct Case {
    const char* what;
    NetworkPlace place;
    bool placed;       // finds a place at once
    bool turned_away;  // else: waits (until its deadline), or is turned away at once
  } cases[] = {
      {"another origin: the reserve", {"http://b.test", "/x"}, true, false},
      {"an unnamed call: the reserve", {}, true, false},
      {"another path of the flooded origin: within its share", {"http://a.test", "/audit/config"}, true, false},
      {"the flooded route, its origin's line full", {"http://a.test", "/records/*"}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::promise<std::pair<bool, bool>> answered;
    const auto asked = std::chrono::steady_clock::now();
    pool.post([&] {
      NetworkPlace limited = c.place;
      limited.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      NetworkWait waiting(limited);
      answered.set_value({!waiting.timed_out() && !waiting.turned_away(), waiting.turned_away()});
    });
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [placed, away] = future.get();
    EXPECT_EQ(placed, c.placed);
    EXPECT_EQ(away, c.turned_away);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(250)) << "it waited";
  }
  // Let through: a call of another origin that must wait may, the line holding room for it.
  pool.post([&] {
    NetworkWait waiting(NetworkPlace{"http://b.test", "/x"});
    other_on = true;
    other_reply.wait();
  });
  ASSERT_TRUE(census_reaches(pool, [&](const WorkerPool::Census& c) { return c.lent == 9 && other_on; }));
  std::promise<std::pair<bool, bool>> waited;
  pool.post([&] {
    NetworkPlace limited{"http://b.test", "/y"};
    limited.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    NetworkWait waiting(limited);
    waited.set_value({waiting.timed_out(), waiting.turned_away()});
  });
  auto future = waited.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(future.get(), std::make_pair(true, false)) << "another origin's call was not let wait";
  // Local work finds a worker at once under the flood.
  for (int i = 0; i < 5; ++i) {
    std::promise<void> ran;
    const auto posted = std::chrono::steady_clock::now();
    pool.post([&ran] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(100));
  }
  reply.open();
  other_reply.open();
  ASSERT_TRUE(census_reaches(pool, [](const WorkerPool::Census& c) { return c.lent == 0 && c.queued_for_network == 0; }));
  EXPECT_EQ(turned_away.load(), kFlood - 8) << "a call in line was turned away later";
  pool.shutdown();
}

// Stopping the network waits (the process is ending) releases every call waiting for a place at
// once; it is never undone, so it runs in a child of its own.
TEST(NetworkLaneDeathTest, StoppingTheNetworkWaitsReleasesTheCallsInLine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WorkerPool pool("pool-test", 1, NetworkLending{.network_places = 1});
        Gate reply;
        std::atomic<int> released{0};
        pool.post([&] {
          NetworkWait waiting;
          reply.wait();
        });
        while (pool.census().lent != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int i = 0; i < 5; ++i)
          pool.post([&] {
            NetworkWait waiting;
            if (network_waits_stopped()) released.fetch_add(1);
          });
        while (pool.census().queued_for_network != 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (network_waits_stopped()) std::_Exit(2);
        stop_network_waits();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (released.load() != 5 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const bool all_released = released.load() == 5 && pool.census().queued_for_network == 0;
        reply.open();
        pool.shutdown();
        std::_Exit(all_released && network_waits_stopped() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmoria
