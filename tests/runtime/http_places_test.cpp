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
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>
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

// Three letters for each i, as an id without a digit.
std::string letters(int i) {
  std::string id;
  for (int n = i, k = 0; k < 3; ++k, n /= 26) id += char('a' + n % 26);
  return id;
}

// Six hundred calls stall on one host, each for another record, nobody else waiting as they come:
// they take all the free places but the reserve of a quarter. When their ids (digits, slugs, or
// any id under the command the calls are made for) make them one route, that route holds only its
// quarter within the host's share, so a call to another path of the host finds a place at once
// and goes on to its own time limit on the silent server; with bare ids of three letters and no
// command, each is a route of its own and together they hold the host's whole share, so the other
// path waits for a place until its limit. Either way a call to another host answers at once.
TEST(HttpPlaces, CallsStalledOnOneHostForManyRecordsLeaveOtherHostsTheirPlaces) {
  constexpr int kStalled = 600;
  constexpr std::size_t kPlaces = 64;
  constexpr std::size_t kHeld = kPlaces - kPlaces / 4;
  struct Case {
    const char* what;
    std::string (*record)(int);
    const char* command;          // the command the stalled calls are made for, if any
    std::string_view other_path;  // what a call to another path of that host says at its limit
  } cases[] = {
      {"ids of digits", [](int i) { return "/records/" + std::to_string(1000 + i); }, nullptr, kTookTooLong},
      {"slugs", [](int i) { return "/catalog/items/cert-support-" + letters(i); }, nullptr, kTookTooLong},
      {"uuids", [](int i) { return fmt::format("/items/{:08x}-7d3c-4a1e-9b2f-1c2d3e4f5a6b", i); }, nullptr, kTookTooLong},
      {"query strings", [](int i) { return "/search?q=" + letters(i); }, nullptr, kTookTooLong},
      {"ids of letters under one command", [](int i) { return "/catalog/items/" + letters(i); }, "catalog_get_item",
       kTookTooLong},
      {"ids of letters, no command", [](int i) { return "/notes/" + letters(i); }, nullptr, kNoFreeConnection},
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
    // As the blocking pool of a machine with sixteen cores: 64 threads, 64 places; every stalled
    // call may wait here.
    WorkerPool pool("http-places", kPlaces, NetworkLending{.most_waiting = 2 * kStalled});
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
        std::optional<NetworkCaller> caller;
        if (c.command) caller.emplace(c.command);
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
    while (!(census.lent == kStalled && census.queued_for_network == kStalled - kHeld) && Clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      census = pool.census();
    }
    ASSERT_EQ(census.lent, std::size_t(kStalled));
    ASSERT_EQ(census.queued_for_network, kStalled - kHeld) << "the stalled calls hold another number of places";

    auto call = [&](std::string url, std::chrono::milliseconds limit) {
      auto done = std::make_shared<std::promise<std::pair<HttpResult, Clock::duration>>>();
      auto answer = done->get_future();
      pool.post([done, url = std::move(url), limit] {
        const NetworkCaller caller("audit_config_get");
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
      auto [result, took] = call(stalled_origin + "/admin/v1/tenants/personal/audit-config", 1500ms);
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().transport_text(), c.other_path);
      EXPECT_GE(took, 1400ms);
      EXPECT_LT(took, 10s);
    }
  }
}

// The spellings of one server are one origin, so that a flood written two ways holds one share;
// what differs in scheme, host or port stays apart.
TEST(HttpPlaces, OneServerWrittenManyWaysIsOneOrigin) {
  struct Same {
    const char* a;
    const char* b;
  } same[] = {
      {"http://127.0.0.1:8080/x", "http://localhost:8080/y"},
      {"http://LocalHost:8080/x", "http://localhost.:8080/x"},
      {"http://[::1]:8080/x", "http://127.0.0.1:8080/x"},
      {"HTTPS://API.Example.com/v1", "https://api.example.com./v1"},
      {"https://api.example.com:443/v1", "https://api.example.com/v1"},
      {"http://example.com:80/", "http://example.com"},
      {"http://example.com:0080/", "http://example.com/"},
      {"https://user:secret@example.com/v1", "https://example.com/v1"},
      {"http://example.com?q=1", "http://example.com/"},
  };
  for (const Same& c : same) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(network_origin_of(c.a), network_origin_of(c.b));
  }
  struct Apart {
    const char* a;
    const char* b;
  } apart[] = {
      {"http://127.0.0.1:8080/x", "http://127.0.0.1:8081/x"},
      {"http://example.com/", "https://example.com/"},
      {"https://example.com:8443/", "https://example.com/"},
      {"http://example.com:443/", "https://example.com/"},
      {"https://api.example.com/", "https://example.com/"},
      {"http://127.0.0.2:8080/", "http://127.0.0.1:8080/"},
      {"http://[::2]:8080/", "http://[::1]:8080/"},
  };
  for (const Apart& c : apart) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_NE(network_origin_of(c.a), network_origin_of(c.b));
  }
  EXPECT_EQ(network_origin_of("https://user@Example.COM:443/a?b#c"), "https://example.com");
}

// A route is the command the calls are made for; without one, the path with its id-like segments
// standing for any, while the names of endpoints stay apart.
TEST(HttpPlaces, IdsOfAnyShapeShareTheirEndpointsRoute) {
  struct Same {
    const char* a;
    const char* b;
  } same[] = {
      {"http://h/records/1001", "http://h/records/42"},
      {"http://h/catalog/items/cert-support-basics", "http://h/catalog/items/onboarding-for-new-hires"},
      {"http://h/items/123e4567-e89b-12d3-a456-426614174000", "http://h/items/f47ac10b-58cc-4372-a567-0e02b2c3d479"},
      {"http://h/search?q=alpha", "http://h/search?q=beta#top"},
      {"http://h/files/report_q3_final", "http://h/files/notes_from_monday"},
      {"http://h/tokens/aB3xK9mQ2pL7vR4tZq9vX2mK", "http://h/tokens/Zm9vYmFyYmF6cXV4MTIzNDU2"},
  };
  for (const Same& c : same) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(network_route_of(c.a), network_route_of(c.b));
  }
  struct Apart {
    const char* a;
    const char* b;
  } apart[] = {
      {"http://h/audit/config", "http://h/catalog/items"},
      {"http://h/admin/v1/tenants/t1/audit-config", "http://h/admin/v1/tenants/t1/members"},
      {"http://h/v1/messages", "http://h/v1/models"},
      {"http://h/chat-completions", "http://h/embeddings"},
  };
  for (const Apart& c : apart) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_NE(network_route_of(c.a), network_route_of(c.b));
  }
  {
    const NetworkCaller caller("catalog_get_item");
    const std::string outer = network_route_of("http://h/catalog/items/abc");
    EXPECT_EQ(outer, network_route_of("http://h/catalog/items/xyz/reviews"));
    EXPECT_EQ(outer, network_route_of("http://h/audit/config")) << "a path made a route of its own under a command";
    {
      const NetworkCaller inner("audit_config_get");
      EXPECT_NE(network_route_of("http://h/catalog/items/abc"), outer) << "the route is not the innermost command's";
    }
    EXPECT_EQ(network_route_of("http://h/x"), network_route_of("http://h/y")) << "the outer command was lost";
  }
  EXPECT_NE(network_route_of("http://h/x"), network_route_of("http://h/y")) << "the command outlived its scope";
}

// Twelve hundred calls stall on one server written two ways, in the blocking pool of a machine of
// sixteen cores with its default bounds: one origin's share of the places and half the line are
// theirs, the rest are turned away at once, the threads stay bounded, and local work and a call to
// another host answer at once.
TEST(HttpPlaces, AFloodOnOneServerWrittenTwoWaysKeepsTheThreadsBounded) {
  constexpr int kStalled = 1200;
  constexpr unsigned kThreads = 64;
  constexpr std::size_t kHeld = kThreads - kThreads / 4;  // all but the reserve
  constexpr std::size_t kLine = 384;                      // half of the 768 calls that may wait
  // The calls held and waiting, the pool's own for work, and as many again for calls on their way
  // to being turned away; the pool's cap would allow 64 + 64 + 768.
  constexpr std::size_t kMostThreads = kHeld + kLine + 2 * kThreads;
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
  int port = 0;
  int listener = testing::silent_listener(port, 1024);
  ASSERT_GE(listener, 0);
  WorkerPool pool("http-flood", kThreads);
  std::mutex mutex;
  std::condition_variable changed;
  int finished = 0, turned_away = 0;
  std::size_t most_threads = 0;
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
  } drained{pool, mutex, changed, finished, listener};
  const std::string spellings[] = {"http://127.0.0.1:" + std::to_string(port), "http://localhost:" + std::to_string(port)};
  for (int i = 0; i < kStalled; ++i)
    pool.post([&, url = spellings[i % 2] + "/records/" + std::to_string(i)] {
      HttpRequest request;
      request.url = url;
      request.timeout = 60s;
      auto result = request.send();
      std::lock_guard lock(mutex);
      ++finished;
      if (!result && result.error().transport_text().find("too many other calls") != std::string::npos) ++turned_away;
      most_threads = std::max(most_threads, pool.census().threads);
      changed.notify_all();
    });
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 60s, [&] { return finished == int(kStalled - kHeld - kLine); });
    EXPECT_EQ(turned_away, int(kStalled - kHeld - kLine)) << "only the calls past the line are turned away";
  }
  const auto census = pool.census();
  EXPECT_EQ(census.lent, kHeld + kLine);
  EXPECT_EQ(census.queued_for_network, kLine);
  EXPECT_LE(std::max(most_threads, census.threads), kMostThreads) << "the threads grew with the flood";

  for (int round = 0; round < 5; ++round) {
    std::promise<void> ran;
    const auto posted = Clock::now();
    pool.post([&ran] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_LT(Clock::now() - posted, 100ms) << "local work waited behind the flood";
  }
  auto done = std::make_shared<std::promise<std::pair<HttpResult, Clock::duration>>>();
  auto answer = done->get_future();
  pool.post([done, quick_port] {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(quick_port) + "/ping";
    request.timeout = 20s;
    const auto asked = Clock::now();
    auto result = request.send();
    done->set_value({std::move(result), Clock::now() - asked});
  });
  ASSERT_EQ(answer.wait_for(30s), std::future_status::ready);
  auto [result, took] = answer.get();
  ASSERT_TRUE(result) << result.error().display();
  EXPECT_LT(took, 3s) << "the call waited behind the flood";
}

}  // namespace
}  // namespace velmoria::runtime
