#include "core/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include "core/unique_fd.h"

extern char** environ;

namespace velmoria {
namespace {

// posix_spawn's attribute and file-action objects, destroyed on every path out.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

Expected<pid_t, IoError> spawn_program(const std::string& program, const std::vector<std::string>& argv,
                                       const std::optional<std::vector<std::string>>& env,
                                       const std::optional<std::filesystem::path>& cwd, SpawnStreams streams,
                                       SpawnGroup group) {
  SpawnSetup setup;
  if (streams.in >= 0)
    posix_spawn_file_actions_adddup2(&setup.actions, streams.in, STDIN_FILENO);
  else
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, streams.out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, streams.err, STDERR_FILENO);
  constexpr int kExtraFd = STDERR_FILENO + 1;
  int kept_from = kExtraFd;
  // A second descriptor that is itself number 3 would be replaced by the first before its turn:
  // it is moved out of the way for the start.
  UniqueFd moved_second;
  if (streams.extra >= 0 && streams.second_extra == kExtraFd) {
    moved_second.reset(::fcntl(streams.second_extra, F_DUPFD_CLOEXEC, kExtraFd + 2));
    if (!moved_second) return std::unexpected(IoError::from_errno("run " + program));
    streams.second_extra = moved_second.get();
  }
  if (streams.extra >= 0) {
    posix_spawn_file_actions_adddup2(&setup.actions, streams.extra, kExtraFd);
    kept_from = kExtraFd + 1;
    if (streams.second_extra >= 0) {
      posix_spawn_file_actions_adddup2(&setup.actions, streams.second_extra, kExtraFd + 1);
      kept_from = kExtraFd + 2;
    }
  }
  // Descriptors some other code opened without O_CLOEXEC must not leak into the program either.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, kept_from);
  if (cwd) posix_spawn_file_actions_addchdir_np(&setup.actions, cwd->c_str());

  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  // A session leader also leads its own group (and may not set one), so a group kill still works.
  if (group == SpawnGroup::Own) flags |= POSIX_SPAWN_SETPGROUP;
  if (group == SpawnGroup::NewSession) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attr, flags);
  if (group == SpawnGroup::Own) posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &all);

  ExecVectors vectors(argv, env);
  pid_t pid = -1;
  int spawn_error = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr, vectors.argv(), vectors.envp());
  if (spawn_error != 0) return std::unexpected(IoError{"run " + program, spawn_error});
  return pid;
}

ExecVectors::ExecVectors(const std::vector<std::string>& argv, const std::optional<std::vector<std::string>>& env)
    : own_env_(env.has_value()) {
  for (const auto& arg : argv) argv_.push_back(const_cast<char*>(arg.c_str()));
  argv_.push_back(nullptr);
  if (env) {
    for (const auto& entry : *env) env_.push_back(const_cast<char*>(entry.c_str()));
    env_.push_back(nullptr);
  }
}

char* const* ExecVectors::envp() { return own_env_ ? env_.data() : environ; }

}  // namespace velmoria
