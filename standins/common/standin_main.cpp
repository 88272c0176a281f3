#include "standin_main.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <stdexcept>

namespace velmoria::standin {

std::optional<int> parse_port(const std::string& value) {
  try {
    std::size_t used = 0;
    int port = std::stoi(value, &used);
    // stoi stops at the first character that is not a digit, so "80x" gives 80 with used at 2
    // against a size of 3 and is refused. Text with no number, or one too large for int, throws
    // instead.
    if (used != value.size() || port < 0 || port > 65535) return std::nullopt;
    return port;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> StandinArguments::value(const std::string& option) const {
  auto it = values.find(option);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

int run_standin_main(int argc, char** argv, const StandinProgram& program) {
  StandinArguments arguments;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    const bool own = std::find(program.options.begin(), program.options.end(), arg) != program.options.end();
    // An option given last, with no value after it, fails this test and is reported below as
    // unknown.
    if ((arg == "--port" || own) && i + 1 < argc) {
      std::string value = argv[++i];
      if (own) {
        arguments.values[arg] = value;
        continue;
      }
      auto port = parse_port(value);
      if (!port) {
        std::cerr << program.name << ": --port wants a number from 0 to 65535, not " << value << "\n";
        return 2;
      }
      arguments.port = *port;
      continue;
    }
    std::cerr << program.name << ": unknown option " << arg << "\n"
              << "usage: " << program.name << " " << program.usage << "\n";
    return 2;
  }

  // Blocked before the stand-in's threads start, so they inherit the mask and sigwait below takes
  // the signal.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  auto standin = program.start(arguments);
  if (!standin) {
    std::cerr << program.name << ": " << standin.error() << "\n";
    return 1;
  }
  std::cout << standin->base_url << "\n";
  for (const auto& line : standin->more_lines) std::cout << line << "\n";
  // Flushed at once, because output to a pipe is buffered and a parent process waiting for the
  // address would otherwise see nothing while sigwait blocks.
  std::cout << std::flush;
  if (!standin->summary.empty()) std::cerr << standin->summary << std::endl;

  int received = 0;
  sigwait(&signals, &received);
  standin->stop();
  return 0;
}

}  // namespace velmoria::standin
