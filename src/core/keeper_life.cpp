#include "core/keeper_life.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace velmoria::keeper {
namespace {

void write_report(int fd, KeeperReport::Kind kind, int value) {
  const KeeperReport message{kind, value};
  while (::write(fd, &message, sizeof message) < 0 && errno == EINTR) {
  }
}

void write_errno(int fd, int code) { write_report(fd, KeeperReport::failed, code); }

// Moves `fd` out of the way of descriptors 0 to 5, so placing one never overwrites another.
int lift(int fd) { return fd < 0 ? -1 : ::fcntl(fd, F_DUPFD, 64); }

void place(int from, int to, int null_flags) {
  if (from < 0) {
    from = ::open("/dev/null", null_flags);
    if (from < 0) return;
  }
  if (from != to) {
    ::dup2(from, to);
    ::close(from);
  }
}

// ---- the descendants, read from /proc (no allocation: a mapping of our own) ----

constexpr std::size_t kMostProcesses = 1 << 16;

struct ProcessTable {
  pid_t* pid = nullptr;
  pid_t* parent = nullptr;
  pid_t* found = nullptr;  // the descendants of one count
  std::size_t count = 0;
};

// The parent named by /proc/<pid>/stat: "pid (name) S ppid ...", the name may hold ')'.
pid_t parent_of(const char* name) {
  char path[64] = "/proc/";
  std::size_t at = 6;
  for (const char* c = name; *c && at < sizeof path - 6; ++c) path[at++] = *c;
  std::memcpy(path + at, "/stat", 6);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[512];
  ssize_t n;
  do {
    n = ::read(fd, text, sizeof text - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* close_paren = nullptr;
  for (const char* c = text; *c; ++c)
    if (*c == ')') close_paren = c;
  if (!close_paren || close_paren[1] != ' ' || close_paren[2] == '\0' || close_paren[3] != ' ') return -1;
  pid_t parent = 0;
  for (const char* c = close_paren + 4; *c >= '0' && *c <= '9'; ++c) parent = parent * 10 + (*c - '0');
  return parent;
}

void read_processes(ProcessTable& table) {
  table.count = 0;
  const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  alignas(8) char buffer[8192];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long offset = 0; offset < n;) {
      // struct linux_dirent64
      const char* entry = buffer + offset;
      unsigned short length;
      std::memcpy(&length, entry + 16, sizeof length);
      const char* name = entry + 19;
      offset += length;
      pid_t pid = 0;
      const char* c = name;
      for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
      if (*c != '\0' || pid <= 0 || table.count == kMostProcesses) continue;
      const pid_t parent = parent_of(name);
      if (parent < 0) continue;
      table.pid[table.count] = pid;
      table.parent[table.count] = parent;
      ++table.count;
    }
  }
  ::close(dir);
}

// Sends `sig` to every process descended from this one as /proc shows them now. True when any.
bool signal_descendants(ProcessTable& table, int sig) {
  if (!table.pid) {
    void* memory = ::mmap(nullptr, 3 * kMostProcesses * sizeof(pid_t), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    table.pid = static_cast<pid_t*>(memory);
    table.parent = table.pid + kMostProcesses;
    table.found = table.parent + kMostProcesses;
  }
  read_processes(table);
  // A descendant's parent is this process or a descendant found before: passes over the table
  // until one finds none more (one pass a generation). A found entry's pid is set to 0.
  std::size_t found = 0;
  auto is_ours = [&](pid_t parent) {
    if (parent == ::getpid()) return true;
    for (std::size_t j = 0; j < found; ++j)
      if (table.found[j] == parent) return true;
    return false;
  };
  for (bool more = true; more;) {
    more = false;
    for (std::size_t i = 0; i < table.count; ++i) {
      if (table.pid[i] == 0 || !is_ours(table.parent[i])) continue;
      ::kill(table.pid[i], sig);
      table.found[found++] = table.pid[i];
      table.pid[i] = 0;
      more = true;
    }
  }
  return found > 0;
}

void pause_ms(long ms) {
  timespec pause{0, ms * 1'000'000};
  while (::nanosleep(&pause, &pause) < 0 && errno == EINTR) {
  }
}

}  // namespace

[[noreturn]] void keep(const KeeperPlan& plan) {
  ::setpgid(0, 0);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  ::prctl(PR_SET_PDEATHSIG, SIGUSR1);
  // Children must stay ours to reap whatever this process set for SIGCHLD.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &default_action, nullptr);

  // The streams at 0 to 4, the report right after, and nothing else of the parent's: another
  // run's pipe end kept open here would hold that run's reader until this program ended.
  const int in = lift(plan.in), out = lift(plan.out), err = lift(plan.err);
  const int extra = lift(plan.extra);
  const int second = plan.extra >= 0 ? lift(plan.second_extra) : -1;
  const int report_lifted = lift(plan.report);
  place(in, STDIN_FILENO, O_RDONLY);
  place(out, STDOUT_FILENO, O_WRONLY);
  place(err, STDERR_FILENO, O_WRONLY);
  int kept_from = STDERR_FILENO + 1;
  if (extra >= 0) {
    place(extra, kept_from++, O_RDONLY);
    if (second >= 0) place(second, kept_from++, O_RDONLY);
  }
  const int report = kept_from;
  place(report_lifted, report, O_WRONLY);
  ::fcntl(report, F_SETFD, FD_CLOEXEC);
  ::syscall(SYS_close_range, report + 1, ~0U, 0);
  if (::getppid() != plan.parent) _exit(127);  // the parent ended already: nobody to run for

  const pid_t keeper = ::getpid();
  const pid_t program = ::fork();
  if (program < 0) {
    write_errno(report, errno);
    _exit(127);
  }
  if (program == 0) {
    if (plan.new_session) ::setsid();
    else if (plan.own_group) ::setpgid(0, 0);
    // The program never outlives its keeper: a keeper killed outright (SIGKILL) ends nothing
    // itself. The caller is told the program's group, which it ends then.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != keeper) _exit(127);
    write_report(report, KeeperReport::started, ::getpid());
    for (int sig = 1; sig < NSIG; ++sig)
      if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &default_action, nullptr);
    if (plan.cwd && ::chdir(plan.cwd) != 0) {
      write_errno(report, errno);
      _exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.program, plan.argv, plan.envp);
    write_errno(report, errno);
    _exit(127);
  }
  // The keeper holds no end of the program's streams: they close when the program's side does.
  ::syscall(SYS_close_range, 0, static_cast<unsigned>(report), 0);

  ProcessTable table;
  int status = 0;
  bool program_ended = false;
  // Reaps every child that ended; true when none is left at all.
  auto reap = [&] {
    for (;;) {
      int child_status = 0;
      const pid_t ended = ::waitpid(-1, &child_status, WNOHANG);
      if (ended == program) {
        status = child_status;
        program_ended = true;
      }
      if (ended > 0) continue;
      if (ended < 0 && errno == EINTR) continue;
      return ended < 0 && errno == ECHILD;
    }
  };
  // Kills every descendant until none is left, for a few seconds at most (a process asleep in the
  // kernel ends only when it wakes).
  auto end_all = [&] {
    for (int round = 0; round < 2500 && !reap(); ++round) {
      signal_descendants(table, SIGKILL);
      pause_ms(2);
    }
  };
  sigset_t asked;
  sigemptyset(&asked);
  sigaddset(&asked, SIGCHLD);
  sigaddset(&asked, SIGTERM);
  sigaddset(&asked, SIGUSR1);
  for (;;) {
    timespec tick{0, 100'000'000};
    const int sig = ::sigtimedwait(&asked, nullptr, &tick);
    const bool none_left = reap();
    if (sig == SIGTERM) signal_descendants(table, SIGTERM);
    if (sig == SIGUSR1 || program_ended || none_left) {
      if (!none_left) end_all();
      break;
    }
  }
  if (!program_ended || WIFSIGNALED(status)) {
    // Ended by a signal (or never reaped: killed): the same signal ends the keeper, without a core.
    const int sig = program_ended ? WTERMSIG(status) : SIGKILL;
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::sigaction(sig, &default_action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::kill(::getpid(), sig);
    _exit(128 + sig);
  }
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 127);
}


}  // namespace velmoria::keeper
