// A stand-in executable a test starts, running until the object goes: its standard output is read
// line by line (the base URLs it prints first), and it is stopped with SIGTERM.
#pragma once

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/spawn.h"

namespace velmoria::testing {

class StandinProcess {
 public:
  StandinProcess(std::string program, std::vector<std::string> args) {
    args.insert(args.begin(), std::move(program));
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    auto spawned = spawn_program(args[0], args, std::nullopt, std::nullopt, SpawnStreams{-1, out[1], STDERR_FILENO},
                                 SpawnGroup::Ours);
    pid_ = spawned ? *spawned : -1;
    close(out[1]);
    out_ = fdopen(out[0], "r");
  }
  ~StandinProcess() {
    stop();
    if (out_) fclose(out_);
  }
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  // The next line of standard output, without its line feed; empty at the end of the output.
  std::string next_line() {
    if (!out_) return {};
    char buffer[256] = {};
    if (!fgets(buffer, sizeof buffer, out_)) return {};
    std::string line(buffer);
    if (line.ends_with('\n')) line.pop_back();
    return line;
  }
  // Sends SIGTERM and answers the exit status.
  int stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace velmoria::testing
