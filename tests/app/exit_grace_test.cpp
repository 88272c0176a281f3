// The window's exit and the network: a shutdown that waits on a call to a server that never
// answers ends shortly after the grace, the call cut with the sentence that says why; a shutdown
// that returns within the grace leaves the network as it was. Stopping the network waits is never
// undone, so the case that trips it runs in a child of its own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>

#include "app/exit_grace.h"
#include "core/pools.h"
#include "runtime/http.h"
#include "support/silent_listener.h"

namespace velmoria {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using testing::silent_listener;

// Exit status of the child: 0 when every check held, else the number of the one that failed.
int a_hung_call_is_cut_after_the_grace() {
  int port = 0;
  const int listener = silent_listener(port);
  if (listener < 0) return 1;
  WorkerPool blocking("blocking", 2);
  std::promise<std::string> outcome;
  auto answered = outcome.get_future();
  blocking.post([port, &outcome] {
    runtime::HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(port) + "/client/requirements";
    request.timeout = 20s;  // far past the grace: without the cut the check below fails, it does not hang
    auto reply = request.send();
    outcome.set_value(reply ? std::string("answered") : reply.error().transport_text());
  });
  std::this_thread::sleep_for(200ms);
  if (answered.wait_for(0ms) == std::future_status::ready) return 2;  // the server never answers
  const auto began = Clock::now();
  stop_within_network_grace([&] { blocking.shutdown(); }, 500ms);
  const auto took = Clock::now() - began;
  if (took < 500ms) return 3;                       // the grace was given
  if (took > 4s) return 4;                          // and the call cut soon after it
  if (answered.wait_for(0ms) != std::future_status::ready) return 5;
  if (answered.get() != "the call was stopped because the application is ending") return 6;
  ::close(listener);
  return 0;
}

TEST(ExitGraceDeathTest, AShutdownWaitingOnAHungCallEndsSoonAfterTheGrace) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(a_hung_call_is_cut_after_the_grace()), ::testing::ExitedWithCode(0), "");
}

TEST(ExitGraceDeathTest, AShutdownWithinTheGraceLeavesTheNetworkAsItWas) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        bool ran = false;
        stop_within_network_grace([&] { ran = true; }, 2s);
        std::this_thread::sleep_for(100ms);
        std::_Exit(ran && !network_waits_stopped() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ExitGrace, AStopThatThrowsStillEndsItsTimer) {
  EXPECT_THROW(stop_within_network_grace([] { throw std::runtime_error("stop failed"); }, 10s), std::runtime_error);
  EXPECT_FALSE(network_waits_stopped());
}

}  // namespace
}  // namespace velmoria
