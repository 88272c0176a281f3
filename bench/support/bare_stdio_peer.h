// The bare side of a figure against a line-speaking child (a tool server over stdio): the child
// started with two pipes, one line written, lines read until the one answering it. No client
// library, no parse, no checks beyond finding the answer's id.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria::bench {

class BareStdioPeer {
 public:
  // Starts argv[0] (a path) with its standard error sent to /dev/null.
  static Expected<std::unique_ptr<BareStdioPeer>, std::string> start(const std::vector<std::string>& argv);
  ~BareStdioPeer();  // closes the child's input, then kills and reaps it
  BareStdioPeer(const BareStdioPeer&) = delete;
  BareStdioPeer& operator=(const BareStdioPeer&) = delete;

  // Writes `line` (a newline is added) and answers the first line read back that carries
  // `"id":<id>`; lines between (notifications) are dropped.
  Expected<std::string, std::string> exchange(std::string_view line, long id);
  // Writes `line` and reads nothing (a notification).
  Expected<void, std::string> send(std::string_view line);

 private:
  BareStdioPeer(pid_t pid, int to_child, int from_child) : pid_(pid), to_child_(to_child), from_child_(from_child) {}
  Expected<std::string, std::string> read_line();

  pid_t pid_;
  int to_child_;
  int from_child_;
  std::string pending_;  // read past the last line answered
};

}  // namespace velmoria::bench
