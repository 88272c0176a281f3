// The HTTP client in the network lane (core/pools.h): a call's time limit counts its wait for a
// place on the network, so a call behind a stalled one ends when its own limit says, not after
// the stalled call's limit and then its own, and says it waited for a free connection. Calls
// stalled on one host, each for a record of its own, hold only that host's share of the places.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>

#include <httplib.h>

#include "core/pools.h"
#include "runtime/http.h"
#include "support/silent_listener.h"

namespace velmoria::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kTookTooLong = "The server took too long to answer. Try again in a moment.";
constexpr std::string_view kNoFreeConnection =
    "The call waited for a free connection until its time ran out: other calls were using every one. Try again "
    "in a moment.";

TEST(HttpPlaces, ACallsTimeLimitCountsItsWaitForAPlace) {
  struct Case {
    const char* what;
    std::chrono::milliseconds stalled_limit;  // the call holding the one place
    std::chrono::milliseconds limit;          // the call waiting behind it
    std::chrono::milliseconds at_least, below;
    std::string_view says;
  } cases[] = {
      // Still waiting when its time is up: it gives up there, never having reached the server.
      {"limit reached while waiting", 4000ms, 400ms, 400ms, 1800ms, kNoFreeConnection},
      // Placed part way through its time: the transfer gets only what is left.
      {"limit reached on the wire", 600ms, 1200ms, 1100ms, 1700ms, kTookTooLong},
  };
  int port = 0;
  const int listener = testing::silent_listener(port);
  ASSERT_GE(listener, 0);
  struct Closed {
    int fd;
    ~Closed() { ::close(fd); }
  } closed{listener};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerPool pool("http-places", 1, NetworkLending{.network_places = 1});
    auto call = [&](std::chrono::milliseconds limit) {
      auto done = std::make_shared<std::promise<std::pair<HttpResult, Clock::duration>>>();
      auto answer = done->get_future();
      pool.post([done, limit, port] {
        HttpRequest request;
        request.url = "http://127.0.0.1:" + std::to_string(port) + "/stalled";
        request.timeout = limit;
        const auto asked = Clock::now();
        auto result = request.send();
        done->set_value({std::move(result), Clock::now() - asked});
      });
      return answer;
    };
    auto stalled = call(c.stalled_limit);
    const auto deadline = Clock::now() + 10s;
    while (pool.census().lent != 1 && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    auto behind = call(c.limit);
    ASSERT_EQ(behind.wait_for(10s), std::future_status::ready);
    auto [result, took] = behind.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().transport_text(), c.says);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below) << "the call's wait for a place was not counted in its time";
    ASSERT_EQ(stalled.wait_for(10s), std::future_status::ready);
    pool.shutdown();
  }
}

// Six hundred calls stall on one host, each for another record: with ids of digits they share one
// route and hold its quarter of the places; with ids of letters they are routes of their own and
// hold the host's half. Either way a call to another host answers at once, and a call to another
// path of the stalled host is held to what the host has left.
TEST(HttpPlaces, CallsStalledOnOneHostForManyRecordsLeaveOtherHostsTheirPlaces) {
  constexpr int kStalled = 600;
  constexpr std::size_t kPlaces = 64;
  struct Case {
    const char* what;
    std::string (*record)(int);
    std::size_t held;           // places the stalled calls hold
    std::string_view other_path;  // what a call to another path of that host says at its limit
  } cases[] = {
      {"ids of digits", [](int i) { return "/records/" + std::to_string(1000 + i); }, kPlaces / 4, kTookTooLong},
      {"ids of letters",
       [](int i) {
         std::string id = "/notes/";
         for (int n = i, k = 0; k < 3; ++k, n /= 26) id += char('a' + n % 26);
         return id;
       },
       kPlaces / 2, kNoFreeConnection},
  };
  httplib::Server quick;
  quick.Get("/ping", [](const httplib::Request&, httplib::Response& response) {
    response.set_content("{}", "application/json");
  });
  const int quick_port = quick.bind_to_any_port("127.0.0.1");
  ASSERT_GT(quick_port, 0);
  std::thread quick_thread([&] { quick.listen_after_bind(); });
  struct Stopped {
    httplib::Server& server;
    std::thread& thread;
    ~Stopped() {
      server.stop();
      thread.join();
    }
  } stopped{quick, quick_thread};

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int port = 0;
    const int listener = testing::silent_listener(port, 1024);
    ASSERT_GE(listener, 0);
    struct Closed {
      int fd;
      ~Closed() {
        if (fd >= 0) ::close(fd);
      }
    } closed{listener};
    // As the blocking pool of a machine with sixteen cores: 64 threads, 64 places.
    WorkerPool pool("http-places", kPlaces);
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    // The calls end once the listener closes: those on the wire are reset, those in line refused.
    struct Drained {
      WorkerPool& pool;
      std::mutex& mutex;
      std::condition_variable& changed;
      int& finished;
      int& listener;
      ~Drained() {
        if (listener >= 0) ::close(std::exchange(listener, -1));
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 60s, [&] { return finished == kStalled; });
        lock.unlock();
        pool.shutdown();
      }
    } drained{pool, mutex, changed, finished, closed.fd};
    const std::string stalled_origin = "http://127.0.0.1:" + std::to_string(port);
    for (int i = 0; i < kStalled; ++i)
      pool.post([&, url = stalled_origin + c.record(i)] {
        HttpRequest request;
        request.url = url;
        request.timeout = 60s;
        (void)request.send();
        std::lock_guard lock(mutex);
        ++finished;
        changed.notify_all();
      });
    const auto deadline = Clock::now() + 60s;
    auto census = pool.census();
    while (!(census.lent == kStalled && census.queued_for_network == kStalled - c.held) && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      census = pool.census();
    }
    ASSERT_EQ(census.lent, std::size_t(kStalled));
    ASSERT_EQ(census.queued_for_network, kStalled - c.held) << "the stalled calls hold another number of places";

    auto call = [&](std::string url, std::chrono::milliseconds limit) {
      auto done = std::make_shared<std::promise<std::pair<HttpResult, Clock::duration>>>();
      auto answer = done->get_future();
      pool.post([done, url = std::move(url), limit] {
        HttpRequest request;
        request.url = url;
        request.timeout = limit;
        const auto asked = Clock::now();
        auto result = request.send();
        done->set_value({std::move(result), Clock::now() - asked});
      });
      EXPECT_EQ(answer.wait_for(30s), std::future_status::ready);
      return answer.get();
    };
    {
      SCOPED_TRACE("another host");
      auto [result, took] = call("http://127.0.0.1:" + std::to_string(quick_port) + "/ping", 20s);
      ASSERT_TRUE(result) << result.error().display();
      EXPECT_EQ(result->status, 200);
      EXPECT_LT(took, 3s) << "the call waited behind the stalled host";
    }
    {
      SCOPED_TRACE("another path of the stalled host");
      auto [result, took] = call(stalled_origin + "/audit/config", 1500ms);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().transport_text(), c.other_path);
      EXPECT_GE(took, 1400ms);
      EXPECT_LT(took, 10s);
    }
  }
}

}  // namespace
}  // namespace velmoria::runtime
