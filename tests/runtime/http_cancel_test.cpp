// A run's Stop reaching the HTTP call it waits on (core/call_cancel.h): a transfer in flight on a
// server that holds its answer ends soon after the cancel, a call made once the run is stopped is
// refused before anything is sent, and outside the scope the same call waits as before.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "core/call_cancel.h"
#include "runtime/http.h"
#include "support/silent_listener.h"

namespace velmoria::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kCancelled = "the call was stopped because its run was stopped";
constexpr std::string_view kTooLong = "The server took too long to answer. Try again in a moment.";

TEST(HttpCancel, TheRunsStopEndsItsCallInFlightAndOnlyThatCall) {
  int port = 0;
  const int listener = testing::silent_listener(port);
  ASSERT_GE(listener, 0);
  struct Case {
    const char* what;
    bool in_scope;
    std::chrono::milliseconds cancel_after;  // negative: already stopped before the call
    std::chrono::milliseconds timeout;
    std::string_view text;
    std::chrono::milliseconds at_least, at_most;
  };
  const Case cases[] = {
      {"cut in flight", true, 200ms, 30s, kCancelled, 150ms, 2s},
      {"refused before sending", true, -1ms, 30s, kCancelled, 0ms, 100ms},
      {"outside the scope the call waits for its own limit", false, 200ms, 1500ms, kTooLong, 1400ms, 5s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<bool> stopped{c.cancel_after.count() < 0};
    const std::function<bool()> check = [&stopped] { return stopped.load(); };
    std::thread stopper([&] {
      if (c.cancel_after.count() >= 0) std::this_thread::sleep_for(c.cancel_after);
      stopped = true;
    });
    HttpRequest request;
    request.method = "POST";
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/v1/messages";
    request.body = "{}";
    request.timeout = c.timeout;
    const auto start = Clock::now();
    HttpResult result = std::unexpected(HttpError::transport("not sent"));
    if (c.in_scope) {
      const CallCancelScope scope(check);
      result = request.send();
    } else {
      result = request.send();
    }
    const auto took = Clock::now() - start;
    stopper.join();
    ASSERT_FALSE(result.has_value());
    ASSERT_TRUE(result.error().is_transport());
    EXPECT_EQ(result.error().transport_text(), c.text);
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.at_most);
  }
  ::close(listener);
}

}  // namespace
}  // namespace velmoria::runtime
