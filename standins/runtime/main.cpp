// velmoria-standin-runtime: the hosted runtime's stand-in on 127.0.0.1.
//   --port N     the port to serve on (0, the default, picks a free one)
//   --data DIR   keep the records in DIR/runtime.db (default: in memory)
// The first line on standard output is the base URL; the seeded development organisation follows
// on standard error. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

#include "standin.h"

int main(int argc, char** argv) {
  using namespace velmoria::standin;
  StandinOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--port" || arg == "--data") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--data") {
        options.data_dir = value;
        continue;
      }
      try {
        std::size_t used = 0;
        int port = std::stoi(value, &used);
        if (used != value.size() || port < 0 || port > 65535) throw std::out_of_range(value);
        options.port = port;
      } catch (const std::exception&) {
        std::cerr << "velmoria-standin-runtime: --port wants a number from 0 to 65535, not " << value << "\n";
        return 2;
      }
      continue;
    }
    std::cerr << "velmoria-standin-runtime: unknown option " << arg << "\n"
              << "usage: velmoria-standin-runtime [--port N] [--data DIR]\n";
    return 2;
  }

  // Signals are taken by sigwait below, on this thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto standin = RuntimeStandin::start(options);
  if (!standin) {
    std::cerr << "velmoria-standin-runtime: " << standin.error() << "\n";
    return 1;
  }
  std::cout << (*standin)->base_url() << std::endl;
  const Seed& seed = (*standin)->seed();
  std::cerr << "organisation " << seed.org_id << " (" << seed.org_name << "), member " << seed.user_id << " <"
            << seed.email << ">, workspace " << seed.tenant_id << "; its bearer: GET /__standin/seed" << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  (*standin)->stop();
  return 0;
}
