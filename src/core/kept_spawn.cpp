#include "core/kept_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <fmt/format.h>

#include "core/keeper_life.h"
#include "core/log.h"
#include "core/own_program.h"
#include "core/unique_fd.h"

extern char** environ;

namespace velmoria {
namespace {

constexpr const char* kKeeperFile = "velmoria-keeper";

// The keeper program: beside this program, where an installed one keeps its helpers, or, for a
// program of this build tree, where the build put it. None: the keeper is a fork of this process.
// Never destroyed: a thread that starts a program while the process exits still reads it.
const std::optional<std::string>& keeper_program() {
  static const auto* found = new std::optional<std::string>([]() -> std::optional<std::string> {
    const auto candidates = companion_candidates(kKeeperFile, "libexec/velmoria-studio", VELMORIA_KEEPER_BUILT);
    for (const auto& candidate : candidates)
      if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    log_line("[spawn] no {} beside the program: programs are kept by a fork of this process", kKeeperFile);
    return std::nullopt;
  }());
  return *found;
}

const char* group_word(SpawnGroup group) {
  switch (group) {
    case SpawnGroup::Own: return "own";
    case SpawnGroup::NewSession: return "session";
    case SpawnGroup::Ours: return "ours";
  }
  return "own";
}

// Starts the keeper program with posix_spawn (no copy of this process): the descriptors it keeps
// are placed above every one it is given, so that placing one never overwrites another, and it
// is told their numbers.
// The keeper, named in what its own failure says: the program it was to run is not at fault.
std::string keeper_context(const std::string& keeper, const std::string& program) {
  return "start " + keeper + " (the keeper of " + program + ")";
}

Expected<pid_t, IoError> spawn_keeper_program(const std::string& keeper, const std::string& program,
                                              const std::vector<std::string>& argv, char* const* envp,
                                              const std::optional<std::filesystem::path>& cwd,
                                              const SpawnStreams& streams, SpawnGroup group, int report) {
  const int given[6] = {streams.in, streams.out, streams.err, streams.extra,
                        streams.extra >= 0 ? streams.second_extra : -1, report};
  int base = STDERR_FILENO + 1;
  for (int fd : given) base = std::max(base, fd + 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string numbers[6];
  for (int i = 0; i < 6; ++i) {
    if (given[i] < 0) {
      numbers[i] = "-1";
      continue;
    }
    posix_spawn_file_actions_adddup2(&actions, given[i], base + i);
    numbers[i] = std::to_string(base + i);
  }
  const std::string parent = std::to_string(::getpid());
  const std::string cwd_text = cwd ? cwd->string() : std::string("-");
  std::vector<const char*> keeper_argv = {kKeeperFile,       parent.c_str(),     group_word(group), cwd_text.c_str(),
                                          numbers[0].c_str(), numbers[1].c_str(), numbers[2].c_str(), numbers[3].c_str(),
                                          numbers[4].c_str(), numbers[5].c_str(), program.c_str()};
  for (const auto& arg : argv) keeper_argv.push_back(arg.c_str());
  keeper_argv.push_back(nullptr);
  // Every signal blocked in the keeper from its first instruction: it takes the ones it answers
  // with sigtimedwait, and none reaches it before it is ready.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t keeper_pid = -1;
  const int code = ::posix_spawn(&keeper_pid, keeper.c_str(), &actions, &attributes,
                                 const_cast<char* const*>(keeper_argv.data()), envp);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (code != 0) return std::unexpected(IoError{keeper_context(keeper, program), code});
  return keeper_pid;
}

}  // namespace

Expected<KeptProgram, IoError> spawn_kept(const std::string& program, const std::vector<std::string>& argv,
                                          const std::optional<std::vector<std::string>>& env,
                                          const std::optional<std::filesystem::path>& cwd, SpawnStreams streams,
                                          SpawnGroup group) {
  return spawn_kept_by(keeper_program(), program, argv, env, cwd, streams, group);
}

Expected<KeptProgram, IoError> spawn_kept_by(const std::optional<std::string>& keeper_file, const std::string& program,
                                             const std::vector<std::string>& argv,
                                             const std::optional<std::vector<std::string>>& env,
                                             const std::optional<std::filesystem::path>& cwd, SpawnStreams streams,
                                             SpawnGroup group) {
  ExecVectors vectors(argv, env);
  char* const* envp = vectors.envp();
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("run " + program));
  UniqueFd report_read(report[0]), report_write(report[1]);

  pid_t keeper = -1;
  if (keeper_file) {
    keeper = TRY(spawn_keeper_program(*keeper_file, program, argv, envp, cwd, streams, group, report_write.get()));
  } else {
    const std::string cwd_text = cwd ? cwd->string() : std::string();
    keeper::KeeperPlan plan;
    plan.parent = ::getpid();
    plan.program = program.c_str();
    plan.argv = vectors.argv();
    plan.envp = envp;
    plan.cwd = cwd ? cwd_text.c_str() : nullptr;
    plan.own_group = group == SpawnGroup::Own;
    plan.new_session = group == SpawnGroup::NewSession;
    plan.in = streams.in;
    plan.out = streams.out;
    plan.err = streams.err;
    plan.extra = streams.extra;
    plan.second_extra = streams.second_extra;
    plan.report = report_write.get();
    // Every signal blocked across the fork, as in the keeper program.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    keeper = ::fork();
    if (keeper == 0) keeper::keep(plan);
    const int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (keeper < 0) return std::unexpected(IoError{"run " + program, fork_error});
  }
  report_write.reset();

  // The program's pid once it runs in its group, then its errno if it could not be executed; the
  // end of the stream comes with its exec (or the keeper's end).
  KeptProgram kept{keeper, -1};
  std::optional<int> failed;
  keeper::KeeperReport message;
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(report_read.get(), reinterpret_cast<char*>(&message) + got, sizeof message - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got < sizeof message) continue;
    got = 0;
    if (message.kind == keeper::KeeperReport::started) kept.group = message.value;
    else if (message.kind == keeper::KeeperReport::failed) failed = message.value;
  }
  if (!failed && kept.group > 1) return kept;
  int status = 0;
  while (::waitpid(keeper, &status, 0) < 0 && errno == EINTR) {
  }
  if (failed && kept.group > 1) return std::unexpected(IoError{"run " + program, *failed});
  // The keeper ended without starting the program: a keeper file that is no longer what it was.
  const std::string context = keeper_file ? keeper_context(*keeper_file, program) : "start the keeper of " + program;
  if (failed) return std::unexpected(IoError{context, *failed});
  const std::string how = WIFEXITED(status) ? fmt::format("it exited with status {}", WEXITSTATUS(status))
                          : WIFSIGNALED(status) ? fmt::format("it was ended by signal {}", WTERMSIG(status))
                                                : std::string("it ended");
  return std::unexpected(IoError{fmt::format("{}: {} before it started the program", context, how), 0});
}

void ask_kept_to_end_cleanly(pid_t keeper) {
  if (keeper > 1) ::kill(keeper, SIGTERM);
}

void end_kept_now(pid_t keeper) {
  if (keeper > 1) ::kill(keeper, SIGUSR1);
}

void end_kept_group(const KeptProgram& kept) {
  // The group outlives its leader while any member lives, so until then its id names no one
  // else's group; once none is left the kill finds nobody.
  if (kept.group > 1) ::kill(-kept.group, SIGKILL);
}

}  // namespace velmoria
