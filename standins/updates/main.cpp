// velmoria-standin-updates: the update service's stand-in on 127.0.0.1.
//   --folder DIR   serve every file of DIR under its relative path (e.g. updates/manifest.json)
//   --port N       the port (0, the default, picks a free one)
// The first line on standard output is the base URL. Runs until SIGINT or SIGTERM.
#include <csignal>
#include <iostream>
#include <string>

#include "update_standin.h"

int main(int argc, char** argv) {
  std::string folder;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--folder" && i + 1 < argc) folder = argv[++i];
    else if (arg == "--port" && i + 1 < argc) port = std::atoi(argv[++i]);
    else {
      std::cerr << "usage: velmoria-standin-updates --folder DIR [--port N]\n";
      return 2;
    }
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  auto standin = velmoria::standin::updates::UpdateStandin::start(port);
  if (!standin) {
    std::cerr << "velmoria-standin-updates: " << standin.error() << "\n";
    return 1;
  }
  if (!folder.empty()) (*standin)->publish_folder(folder);
  std::cout << (*standin)->base_url() << std::endl;
  int received = 0;
  sigwait(&signals, &received);
  (*standin)->stop();
  return 0;
}
