// The HTTP client in the network lane (core/pools.h): a call's time limit counts its wait for a
// place on the network, so a call behind a stalled one ends when its own limit says, not after
// the stalled call's limit and then its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>

#include "core/pools.h"
#include "runtime/http.h"
#include "support/silent_listener.h"

namespace velmoria::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(HttpPlaces, ACallsTimeLimitCountsItsWaitForAPlace) {
  struct Case {
    const char* what;
    std::chrono::milliseconds stalled_limit;  // the call holding the one place
    std::chrono::milliseconds limit;          // the call waiting behind it
    std::chrono::milliseconds at_least, below;
  } cases[] = {
      // Still waiting when its time is up: it gives up there.
      {"limit reached while waiting", 4000ms, 400ms, 400ms, 1800ms},
      // Placed part way through its time: the transfer gets only what is left.
      {"limit reached on the wire", 600ms, 1200ms, 1100ms, 1700ms},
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
    EXPECT_EQ(result.error().transport_text(), "The server took too long to answer. Try again in a moment.");
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below) << "the call's wait for a place was not counted in its time";
    ASSERT_EQ(stalled.wait_for(10s), std::future_status::ready);
    pool.shutdown();
  }
}

}  // namespace
}  // namespace velmoria::runtime
