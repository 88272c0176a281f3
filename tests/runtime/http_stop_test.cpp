// The HTTP client when the process stops its network waits (core/pools.h, the headless driver past
// its drain deadline): a call waiting on a server that never answers ends within about a second
// with the sentence that says why, a stream in flight ends as failed with it, and a call made
// afterwards is refused before anything is sent. The stop is never undone, so each case runs in a
// child of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "core/pools.h"
#include "runtime/http.h"
#include "support/silent_listener.h"

namespace velmoria::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kStopped = "the call was stopped because the application is ending";

using testing::silent_listener;

class NeverStops final : public StreamReader {
 public:
  bool on_head(const HttpResponse&) override { return true; }
  bool on_body(std::string_view) override { return true; }
  bool should_stop() override { return false; }
};

// Exit status of the child: 0 when every check held, else the number of the one that failed.
int stop_cuts_calls_and_streams() {
  int port = 0;
  const int listener = silent_listener(port);
  if (listener < 0) return 1;
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(port) + "/client/requirements";
  request.timeout = 60s;
  auto call = std::async(std::launch::async, [&request] { return request.send(); });
  auto stream = std::async(std::launch::async, [&request] {
    HttpSession session;
    NeverStops reader;
    return session.stream(request, reader);
  });
  std::this_thread::sleep_for(300ms);
  if (call.wait_for(0ms) == std::future_status::ready) return 2;  // the server never answers
  const auto stopped = Clock::now();
  stop_network_waits();
  if (call.wait_for(5s) != std::future_status::ready || stream.wait_for(5s) != std::future_status::ready) return 3;
  if (Clock::now() - stopped > 3s) return 4;
  auto cut = call.get();
  if (cut || !cut.error().is_transport() || cut.error().transport_text() != kStopped) return 5;
  auto streamed = stream.get();
  if (streamed || streamed.error().transport_text() != kStopped) return 6;
  // Refused before anything is sent: at once, with the same sentence.
  const auto later = Clock::now();
  auto refused = request.send();
  if (refused || refused.error().transport_text() != kStopped || Clock::now() - later > 1s) return 7;
  ::close(listener);
  return 0;
}

TEST(HttpStopDeathTest, StoppingTheNetworkWaitsCutsCallsAndStreamsInFlightAndRefusesNewOnes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(stop_cuts_calls_and_streams()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace velmoria::runtime
