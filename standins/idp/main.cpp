// velmoria-standin-idp: the identity provider's stand-in on 127.0.0.1.
//   --port N   the port to serve on (0, the default, picks a free one)
// The first line on standard output is the base URL (point VELMORIA_IDP_URL at it); the seeded
// client, organisations and member follow on standard error. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <iostream>
#include <string>

#include "idp_standin.h"

int main(int argc, char** argv) {
  using namespace velmoria::standin::idp;
  StandinOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--port" && i + 1 < argc) {
      std::string value = argv[++i];
      try {
        std::size_t used = 0;
        int port = std::stoi(value, &used);
        if (used != value.size() || port < 0 || port > 65535) throw std::out_of_range(value);
        options.port = port;
      } catch (const std::exception&) {
        std::cerr << "velmoria-standin-idp: --port wants a number from 0 to 65535, not " << value << "\n";
        return 2;
      }
      continue;
    }
    std::cerr << "velmoria-standin-idp: unknown option " << arg << "\n"
              << "usage: velmoria-standin-idp [--port N]\n";
    return 2;
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto standin = IdpStandin::start(options);
  if (!standin) {
    std::cerr << "velmoria-standin-idp: " << standin.error() << "\n";
    return 1;
  }
  std::cout << (*standin)->base_url() << std::endl;
  Seed seed = (*standin)->seed();
  std::cerr << "client " << seed.client_id;
  for (const auto& user : seed.users) std::cerr << ", member " << user.id << " <" << user.email << ">";
  for (const auto& org : seed.organizations) std::cerr << ", organization " << org.id << " (" << org.name << ")";
  std::cerr << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  (*standin)->stop();
  return 0;
}
