// The one place a program is started: posix_spawn with its three standard streams given, every
// other descriptor closed, no blocked signals and default dispositions (whatever this process
// ignores or blocks must not carry over into the program), in the process group asked for.
// run_child and LoginChild are built on it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace velmoria {

enum class SpawnGroup {
  Ours,        // stays in this process's group
  Own,         // leads a group of its own, so the whole tree can be killed at once
  NewSession,  // leads a new session (and so its own group)
};

struct SpawnStreams {
  int in = -1;  // -1: /dev/null
  int out = -1;
  int err = -1;
  // Kept open in the program as descriptor 3 (a channel it was started to wait on); -1: none.
  int extra = -1;
  // Kept open as descriptor 4 when `extra` is given too; -1: none.
  int second_extra = -1;
};

// Starts `program` (a path, as find_program answers) with `argv`; `env` unset: ours.
Expected<pid_t, IoError> spawn_program(const std::string& program, const std::vector<std::string>& argv,
                                       const std::optional<std::vector<std::string>>& env,
                                       const std::optional<std::filesystem::path>& cwd, SpawnStreams streams,
                                       SpawnGroup group);

// The argument and environment vectors a program is started with, pointing into `argv` and `env`
// (which outlive it); the environment is ours where `env` is unset.
class ExecVectors {
 public:
  ExecVectors(const std::vector<std::string>& argv, const std::optional<std::vector<std::string>>& env);
  char* const* argv() { return argv_.data(); }
  char* const* envp();

 private:
  std::vector<char*> argv_;
  std::vector<char*> env_;
  bool own_env_ = false;
};

}  // namespace velmoria
