// One call to the runtime stand-in on a pool the size of the back end's blocking pool, alone and
// while 600 calls stall on another endpoint (a loopback port that never answers). The places on
// the network are shared fairly by route, so the call beside the stalled ones is answered in about
// the time it takes alone.
#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "core/pools.h"
#include "runtime/http.h"
#include "standins/runtime/standin.h"

namespace {

using namespace std::chrono_literals;

// A port that takes connections and never answers; -1 on failure.
int silent_listener(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1024) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return -1;
  port = ntohs(address.sin_port);
  return fd;
}

void BM_CallBesideStalledEndpoint(benchmark::State& state) {
  const auto stalled_calls = static_cast<std::size_t>(state.range(0));
  auto standin = velmoria::standin::RuntimeStandin::start();
  if (!standin) {
    state.SkipWithError(standin.error().c_str());
    return;
  }
  (*standin)->script({.method = "GET", .path = "/audit/config", .status = 200, .body = R"({"ok":true})"});
  int port = 0;
  const int listener = silent_listener(port);
  if (listener < 0) {
    state.SkipWithError("no loopback port");
    return;
  }
  const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
  velmoria::WorkerPool pool("blocking", cores * 4);  // as the back end's blocking pool
  for (std::size_t i = 0; i < stalled_calls; ++i)
    pool.post([port] {
      velmoria::runtime::HttpRequest request;
      request.url = "http://127.0.0.1:" + std::to_string(port) + "/stalled";
      request.timeout = 30s;
      (void)request.send();
    });
  for (auto until = std::chrono::steady_clock::now() + 30s;
       pool.census().lent < stalled_calls && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  if (pool.census().lent < stalled_calls) state.SkipWithError("the stalled calls did not all start");
  const std::string url = (*standin)->base_url() + "/audit/config";
  for (auto _ : state) {
    std::promise<bool> answered;
    pool.post([&] {
      velmoria::runtime::HttpRequest request;
      request.url = url;
      request.timeout = 30s;
      answered.set_value(static_cast<bool>(request.send()));
    });
    if (!answered.get_future().get()) {
      state.SkipWithError("the call failed");
      break;
    }
  }
  state.counters["stalled_calls"] = static_cast<double>(stalled_calls);
  state.counters["in_line"] = static_cast<double>(pool.census().queued_for_network);
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);  // the stalled calls' connections are reset and end
  pool.shutdown();
  (*standin)->stop();
}
BENCHMARK(BM_CallBesideStalledEndpoint)->Arg(0)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
