// The entry every stand-in program shares: reads --port and the program's own options, starts the
// stand-in with SIGINT and SIGTERM blocked (so they are taken by sigwait alone), prints the base
// URL as the first line on standard output and a summary on standard error, and stops the
// stand-in on the first of those signals.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace velmoria::standin {

struct StandinArguments {
  int port = 0;                                // 0 picks a free port
  std::map<std::string, std::string> values;   // the program's own options, by name ("--data")

  std::optional<std::string> value(const std::string& option) const;
};

// A stand-in the program started.
struct StartedStandin {
  std::string base_url;
  std::string summary;              // one line for standard error; empty: none
  std::function<void()> stop;       // owns the stand-in
  std::vector<std::string> more_lines = {};  // printed after the base URL, one a line (other ports)
};

struct StandinProgram {
  std::string name;                   // "velmoria-standin-runtime"
  std::string usage;                  // the arguments after the name: "[--port N] [--data DIR]"
  std::vector<std::string> options;   // options beside --port, each taking one value
  std::function<Expected<StartedStandin, std::string>(const StandinArguments&)> start;
};

// A port number from 0 to 65535, for the program's own port options.
std::optional<int> parse_port(const std::string& value);

// The process's exit status: 0 after a signal, 1 when the stand-in does not start, 2 for bad
// arguments.
int run_standin_main(int argc, char** argv, const StandinProgram& program);

}  // namespace velmoria::standin
