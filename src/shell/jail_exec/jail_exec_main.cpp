// The first program inside a jail. In the agent jail it narrows its own writes with Landlock to the
// folders named after --write (the mounts already make everything else read-only; this holds even
// where a mount was forgotten; a name that is missing or not a folder gives no right) and forgets
// the starting-folder variable bubblewrap adds; a kernel without Landlock runs the command under
// the mounts alone, a kernel that has it but refuses the rules runs nothing. Where Landlock has
// scopes (ABI 6) nothing in the jail reaches an abstract unix socket or signals a process made
// outside it (with the network allowed the desktop's sockets are otherwise in reach). It joins a
// session keyring of its own, and the command's process loads the system-call filter
// (syscall_filter.h) just before its exec. With --unconfined (the helper jail) the mounts alone
// decide, the environment is left as it is, and the filter is the helper jail's.
//
//   velmoria-jail-exec [--write FOLDER]... [--processes N] [--scratch FOLDER]... [--scratch-files N]
//                      [--disk FOLDER]... [--terminals N] [--unconfined] [--status-fd FD] -- PROGRAM [ARGUMENT]...
//   velmoria-jail-exec [--write FOLDER]... [--processes N] [--scratch FOLDER]... [--scratch-files N]
//                      [--disk FOLDER]... [--terminals N] --await FD
//   velmoria-jail-exec --join-cgroup FILE [--join-cgroup FILE]... -- PROGRAM [ARGUMENT]...
//
// It then starts the command as its own child (in its own process group and session), passes on
// the signals a caller may end it with, waits for it and ends with its status, and writes how it
// ended on the status descriptor (see jail_status.h; before that, a notice that the jail is made): bubblewrap would report a command a signal
// ended as 128 + the signal, as a command exiting with that code also reads. The command never
// holds the status descriptor. A command that cannot be started writes no record: the launcher
// names it in one line and ends with 125.
//
// With --processes the jail's processes and threads are at most N (RLIMIT_NPROC, which the kernel
// counts per user namespace and id: the jail's own), and the launcher, the first process of the
// jail's process space, looks fifty times a second, and once more after the command, whether the
// command is at that bound (or could have been since the last look, by the process ids given out
// meanwhile: a burst that fills the bound and ends between two looks), whether a --scratch folder is full, whether the scratch folders hold
// --scratch-files files together (tmpfs has no bound of files bubblewrap can set, and each costs
// the kernel memory: the launcher, the first process of the jail's process space, then ends every
// other process in it), whether a --disk folder's disk has no space left, and whether the jail's
// own /dev/pts holds --terminals terminals (the machine's other jails share the rest: it then ends
// the command likewise); it tells each on the status descriptor as soon as it sees it.
//
// With --await the jail is a spare started ahead of use: once confined, the launcher waits on the
// socket FD for its command (see jail_request.h), takes the three streams sent with it as its own,
// answers one byte and starts the command; its end is written on the same socket. An end of the
// socket before a whole request ends it.
//
// With --join-cgroup it runs before the jail, outside it: it writes its own process id into each
// FILE (a cgroup's process list) and becomes PROGRAM (bubblewrap), so the jail starts inside the
// cgroups and nothing it starts is ever outside them.
//
// In every form it first makes itself, and so everything it starts, the first the kernel ends when
// the machine runs out of memory (oom_score_adj 1000; no process without privileges can lower it
// again), so a jailed command spread over many processes never has the back end ended first.
#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/jail_exec/syscall_filter.h"
#include "shell/sandbox/jail_request.h"
#include "shell/sandbox/jail_status.h"

namespace {

constexpr int kSetupFailed = 125;

[[noreturn]] void fail(const char* what, int code) {
  std::fprintf(stderr, "velmoria-jail-exec: %s: %s\n", what, std::strerror(code));
  std::_Exit(kSetupFailed);
}

long landlock_abi() {
  long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return abi < 0 ? 0 : abi;
}

// Every right that creates, changes or removes something, as far as this kernel knows them.
std::uint64_t write_rights(long abi) {
  std::uint64_t rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
                         LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                         LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
                         LANDLOCK_ACCESS_FS_MAKE_SYM;
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= (1ULL << 14);  // truncate
  return rights;
}

void allow_beneath(int ruleset, const char* folder, std::uint64_t rights) {
  int fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;  // no folder there to write into
    fail(folder, errno);
  }
  landlock_path_beneath_attr rule{};
  rule.allowed_access = rights;
  rule.parent_fd = fd;
  if (::syscall(SYS_landlock_add_rule, ruleset, LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0) fail(folder, errno);
  ::close(fd);
}

// Landlock's scopes (ABI 6): no abstract unix socket made outside the jail's own domain (an X
// server's, a session bus's on a shared network) and no signal to a process outside it. This
// system's headers predate them.
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;
struct RulesetWithScopes {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};

// A session keyring of the jail's own, so the back end's keys (its session's) are not the
// command's; a kernel without keys has none to share.
void own_keyring() {
  constexpr int kJoinSessionKeyring = 1;  // KEYCTL_JOIN_SESSION_KEYRING, an anonymous one
  if (::syscall(SYS_keyctl, kJoinSessionKeyring, nullptr) < 0 && errno != ENOSYS) fail("session keyring", errno);
}

void confine(const std::vector<const char*>& writable) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) fail("no_new_privs", errno);
  own_keyring();
  if (const long abi = landlock_abi(); abi >= 1) {
    const std::uint64_t rights = write_rights(abi);
    RulesetWithScopes attr{};
    attr.handled_access_fs = rights;
    if (abi >= 6) attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    // An older kernel reads the fields it knows; one before the scopes is handed only those.
    const std::size_t size = abi >= 6 ? sizeof attr : sizeof(landlock_ruleset_attr);
    int ruleset = static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) fail("landlock ruleset", errno);
    for (const char* folder : writable) allow_beneath(ruleset, folder, rights);
    // Writing to the null device, a terminal or a pipe of /dev/fd is not making anything.
    allow_beneath(ruleset, "/dev", LANDLOCK_ACCESS_FS_WRITE_FILE | (abi >= 3 ? (1ULL << 14) : 0));
    if (::syscall(SYS_landlock_restrict_self, ruleset, 0) != 0) fail("landlock restrict", errno);
    ::close(ruleset);
  }
}

// Reads exactly `size` bytes; false at an end or error before them.
bool read_exactly(int fd, char* into, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, into, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    into += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The command handed to a spare, its streams made ours. Ends the launcher quietly when the socket
// ends first (the spare was ended unused) or the request is malformed.
std::vector<std::string> await_request(int socket) {
  using namespace velmoria::shell::jail_request;
  ::fcntl(socket, F_SETFD, FD_CLOEXEC);
  char header[kHeaderBytes];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kStreamCount)];
  iovec io{header, sizeof header};
  msghdr message{};
  message.msg_iov = &io;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do {
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) std::_Exit(kSetupFailed);
  const cmsghdr* rights = CMSG_FIRSTHDR(&message);
  if (!rights || rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS ||
      rights->cmsg_len != CMSG_LEN(sizeof(int) * kStreamCount) || (message.msg_flags & MSG_CTRUNC))
    std::_Exit(kSetupFailed);
  int streams[kStreamCount];
  std::memcpy(streams, CMSG_DATA(rights), sizeof streams);
  if (!read_exactly(socket, header + got, sizeof header - static_cast<std::size_t>(got))) std::_Exit(kSetupFailed);
  const std::uint32_t size = decode_size(header);
  if (size == 0 || size > kLargestRequest) std::_Exit(kSetupFailed);
  std::string body(size, '\0');
  if (!read_exactly(socket, body.data(), size)) std::_Exit(kSetupFailed);
  std::vector<std::string> args = split_arguments(body);
  if (args.empty()) std::_Exit(kSetupFailed);
  for (int i = 0; i < kStreamCount; ++i) {
    if (::dup2(streams[i], i) < 0) std::_Exit(kSetupFailed);
    ::close(streams[i]);
  }
  // The caller's command has its streams now; from here on a failure is reported on them.
  const char ready = kReady;
  if (::write(socket, &ready, 1) != 1) std::_Exit(kSetupFailed);
  return args;
}

void write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a caller that has gone learns nothing more
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
}

// What the launcher watches while its command runs.
struct Watch {
  long processes = 0;                // the bound of processes and threads; 0: none
  std::vector<const char*> scratch;  // the folders whose filling is told
  unsigned long long scratch_files = 0;  // the files they may hold together; 0: no bound
  std::vector<const char*> disks;    // folders whose disk running full is told
  long terminals = 0;                // the terminals the jail may hold open; 0: no bound
  int status_fd = -1;
  // The jail's last process id and its threads at the last look: a burst of starts that reaches
  // the bound and ends between two looks leaves its starts in the process ids it used.
  long last_pid = -1;   // -1: not known
  long threads_then = 1;
  bool probed = false;  // the last look started a process of its own
  bool told_processes = false;
  bool told_scratch = false;
  bool told_files = false;
  bool told_disk = false;
  bool told_terminals = false;
};

// The terminals open in the jail's own devpts: its entries but ptmx.
long terminals_open() {
  DIR* pts = ::opendir("/dev/pts");
  if (!pts) return 0;
  long open = 0;
  while (const dirent* entry = ::readdir(pts))
    if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9') ++open;
  ::closedir(pts);
  return open;
}

void tell(Watch& watch, bool& told, char notice) {
  told = true;
  if (watch.status_fd >= 0) write_all(watch.status_fd, &notice, 1);
}

// The number of threads of one process, from its stat line ("pid (name) state ppid ...": the 20th
// field); one for a process that has gone meanwhile (it was there when the folder was listed).
long threads_of(const char* pid) {
  char path[sizeof "/proc//stat" + NAME_MAX];
  std::snprintf(path, sizeof path, "/proc/%s/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1;
  char line[1024];
  const ssize_t n = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (n <= 0) return 1;
  line[n] = '\0';
  const char* at = std::strrchr(line, ')');
  for (int field = 2; at && field < 20; ++field) at = std::strchr(at + 1, ' ');
  return at ? std::max(1L, std::strtol(at + 1, nullptr, 10)) : 1;
}

// Every thread of the jail's process space, which the launcher heads: all the command has started.
long threads_in_jail() {
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  long threads = 0;
  while (const dirent* entry = ::readdir(proc))
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9') threads += threads_of(entry->d_name);
  ::closedir(proc);
  return threads;
}

// The last process id given out in the jail's process space, which the launcher heads; -1 when it
// cannot be read.
long last_pid_given() {
  const int fd = ::open("/proc/sys/kernel/ns_last_pid", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[32];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  return std::strtol(text, nullptr, 10);
}

// The most the jail's threads can have been since the last look: its threads then and every
// process and thread started since (ids are given out in turn; after they wrap, not known).
long most_since_last_look(const Watch& watch, long last_pid) {
  if (watch.last_pid < 0 || last_pid < watch.last_pid) return 0;
  return watch.threads_then + (last_pid - watch.last_pid) - (watch.probed ? 1 : 0);
}

// Whether the system refuses the jail one more process now: the same bound the command's own forks
// meet, asked of it directly (a count of forks that come and go lags behind).
bool start_refused() {
  const pid_t probe = ::vfork();
  if (probe == 0) ::_exit(0);
  if (probe < 0) return errno == EAGAIN;
  while (::waitpid(probe, nullptr, 0) < 0 && errno == EINTR) {
  }
  return false;
}

// A fork bomb under the process bound can come and go within a tenth of a second; a look (a vfork
// and a walk of the jail's few /proc entries) costs microseconds, so it is taken often.
constexpr long long kLookEvery = 20'000'000;  // nanoseconds

long long now_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// What the command runs now: at its bound when a start is refused or its threads come within a
// sixty-fourth of it (a look takes a moment, and the bound's forks come and go meanwhile), or
// could have since the last look (threads that filled the bound for a moment, then ended); its
// scratch folder full when nothing more fits.
void look(Watch& watch) {
  const long near = watch.processes - std::max(1L, watch.processes / 64);
  if (watch.processes > 0) {
    // The id first, then the threads: a start between the two is counted twice, never missed.
    const long last_pid = last_pid_given();
    const long threads = threads_in_jail();
    watch.probed = false;
    if (!watch.told_processes && (threads >= near || most_since_last_look(watch, last_pid) >= near ||
                                  (watch.probed = true, start_refused()))) {
      watch.told_processes = true;
      if (watch.status_fd >= 0) write_all(watch.status_fd, &velmoria::shell::jail_status::kProcessLimit, 1);
    }
    watch.last_pid = last_pid;
    watch.threads_then = threads;
  }
  using namespace velmoria::shell;
  unsigned long long files = 0;
  for (const char* folder : watch.scratch) {
    struct statvfs space {};
    if (::statvfs(folder, &space) != 0) continue;
    files += space.f_files - space.f_ffree;
    if (!watch.told_scratch && (space.f_bavail == 0 || space.f_favail == 0))
      tell(watch, watch.told_scratch, jail_status::kScratchFull);
  }
  if (watch.scratch_files > 0 && files >= watch.scratch_files && !watch.told_files) {
    tell(watch, watch.told_files, jail_status::kScratchFiles);
    ::kill(-1, SIGKILL);  // every process of the jail's process space but this one
  }
  if (watch.terminals > 0 && !watch.told_terminals && terminals_open() >= watch.terminals) {
    tell(watch, watch.told_terminals, jail_status::kTerminals);
    ::kill(-1, SIGKILL);
  }
  for (const char* folder : watch.disks) {
    struct statvfs space {};
    if (!watch.told_disk && ::statvfs(folder, &space) == 0 && space.f_bavail == 0)
      tell(watch, watch.told_disk, jail_status::kDiskFull);
  }
}

// The signals a caller may end or nudge the command with; they reach the command, not the launcher.
constexpr int kPassedOn[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2};

// Closes every descriptor from 3 up but `keep`, so the command holds only its three streams.
void close_all_but(int keep) {
  auto close_from = [](unsigned first, unsigned last) {
    if (first > last) return;
    if (::syscall(SYS_close_range, first, last, 0) == 0) return;
    const long most = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd <= std::min<long>(last, most < 0 ? 1024 : most); ++fd) ::close(static_cast<int>(fd));
  };
  if (keep < 3) return close_from(3, ~0U);
  close_from(3, static_cast<unsigned>(keep) - 1);
  close_from(static_cast<unsigned>(keep) + 1, ~0U);
}

// Starts args[0] (looked up in PATH when it is a bare name) as our child, waits for it and ends as
// it ended, with the record of its end on `status_fd` (-1: none), after the start notice when
// `notice` (the caller of a fresh jail waits for it to start the spares of its next commands);
// meanwhile it looks at what `watch` names and tells it there. The command's process loads
// `filter` (none: no filter) just before its exec, the last step of its setup.
[[noreturn]] void run_and_wait(char* const* args, int status_fd, bool notice, Watch watch, scmp_filter_ctx filter) {
  sigset_t waited, before;
  sigemptyset(&waited);
  for (int signal : kPassedOn) sigaddset(&waited, signal);
  sigaddset(&waited, SIGCHLD);
  // Blocked before the start, so an end or a signal that comes at once waits for sigwaitinfo.
  if (::sigprocmask(SIG_BLOCK, &waited, &before) != 0) fail("signal mask", errno);
  struct sigaction default_child{}, child_before{};
  default_child.sa_handler = SIG_DFL;
  if (::sigaction(SIGCHLD, &default_child, &child_before) != 0) fail("SIGCHLD", errno);
  if (status_fd >= 0 && ::fcntl(status_fd, F_SETFD, FD_CLOEXEC) != 0) fail("status descriptor", errno);
  // The command is not to reach the status descriptor through /proc either; its exec makes it
  // dumpable again.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  int start_report[2];  // the command's exec error; closed unread when the exec succeeded
  if (::pipe2(start_report, O_CLOEXEC) != 0) fail("pipe", errno);
  const pid_t parent = ::getpid();
  watch.last_pid = last_pid_given();  // before the command's start: its every thread is counted
  const pid_t child = ::fork();
  if (child < 0) fail("fork", errno);
  if (child == 0) {
    ::close(start_report[0]);
    // It dies with the launcher, as it would with bubblewrap had it been started there.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
    if (::getppid() != parent) std::_Exit(kSetupFailed);
    ::sigaction(SIGCHLD, &child_before, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    close_all_but(start_report[1]);
    // A filter that cannot be loaded is told as a negative error: nothing runs unfiltered.
    int code = filter ? velmoria::jail_exec::load_syscall_filter(filter) : 0;
    if (code == 0) {
      ::execvp(args[0], args);
      code = errno;
    }
    write_all(start_report[1], reinterpret_cast<const char*>(&code), sizeof code);
    std::_Exit(kSetupFailed);
  }
  ::close(start_report[1]);
  ::signal(SIGPIPE, SIG_IGN);  // a status reader that has gone is no reason to die
  if (notice && status_fd >= 0) write_all(status_fd, &velmoria::shell::jail_status::kStarted, 1);
  int exec_error = 0;
  const bool exec_failed = read_exactly(start_report[0], reinterpret_cast<char*>(&exec_error), sizeof exec_error);
  ::close(start_report[0]);

  watch.status_fd = status_fd;
  const bool watching = watch.processes > 0 || !watch.scratch.empty() || !watch.disks.empty() || watch.terminals > 0;
  // Looked at on time however many signals come (a fork bomb's ends never let a wait time out).
  long long next_look = now_ns() + kLookEvery;
  int status = 0;
  for (bool done = false; !done;) {
    siginfo_t info{};
    const long long left = std::max(0LL, next_look - now_ns());
    const timespec until{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    const int signal = watching ? ::sigtimedwait(&waited, &info, &until) : ::sigwaitinfo(&waited, &info);
    const int wait_error = errno;
    if (watching && now_ns() >= next_look) {
      look(watch);
      next_look = now_ns() + kLookEvery;
    }
    if (signal < 0 && (wait_error == EAGAIN || wait_error == EINTR)) continue;
    if (signal < 0) {  // no way left to wait for signals: the command's end is waited for alone
      while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR) fail("wait", errno);
      break;
    }
    if (signal != SIGCHLD) {
      ::kill(child, signal);
      continue;
    }
    // Whatever else became our child (an orphan, where we are the namespace's first process) is
    // reaped too; the command's end ends the wait.
    for (pid_t ended; !done && (ended = ::waitpid(-1, &status, WNOHANG)) != 0;) {
      if (ended < 0 && errno == EINTR) continue;
      if (ended < 0) fail("wait", errno);
      done = ended == child;
    }
  }
  if (exec_failed) {
    if (exec_error < 0) {
      std::fprintf(stderr, "velmoria-jail-exec: system-call filter: %s\n", std::strerror(-exec_error));
    } else {
      std::fprintf(stderr, "velmoria-jail-exec: %s: %s\n", args[0], std::strerror(exec_error));
    }
    std::_Exit(kSetupFailed);
  }
  if (watching) look(watch);  // what the command left running, or in the scratch folder
  const bool signalled = WIFSIGNALED(status);
  const int value = signalled ? WTERMSIG(status) : WEXITSTATUS(status);
  if (status_fd >= 0) {
    const auto record = velmoria::shell::jail_status::encode({signalled, value});
    write_all(status_fd, record.data(), record.size());
  }
  // Without a reader of the record, the status reads as bubblewrap's own would.
  std::_Exit(signalled ? 128 + value : value);
}

// Joins the cgroups whose process lists are `procs`, then becomes the program.
[[noreturn]] void join_and_become(const std::vector<const char*>& procs, char* const* args) {
  char pid[24];
  const int length = std::snprintf(pid, sizeof pid, "%d\n", static_cast<int>(::getpid()));
  for (const char* list : procs) {
    const int fd = ::open(list, O_WRONLY | O_CLOEXEC);
    if (fd < 0) fail(list, errno);
    if (::write(fd, pid, static_cast<std::size_t>(length)) != length) fail(list, errno);
    ::close(fd);
  }
  ::execvp(args[0], args);
  fail(args[0], errno);
}

// The first the kernel ends when memory runs out. A kernel without the file has no such order, and
// a jail that shows the machine's own /proc read-only (not ours: each of ours mounts its own) none
// it may set.
void first_to_end() {
  const int fd = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == EROFS) return;
    fail("/proc/self/oom_score_adj", errno);
  }
  if (::write(fd, "1000\n", 5) != 5) fail("/proc/self/oom_score_adj", errno);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> writable;
  int await_fd = -1;
  int status_fd = -1;
  bool unconfined = false;
  std::vector<const char*> cgroups;
  Watch watch;
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    }
    if (std::strcmp(argv[i], "--write") == 0 && i + 1 < argc) {
      writable.push_back(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--unconfined") == 0) {
      unconfined = true;
      continue;
    }
    if (std::strcmp(argv[i], "--processes") == 0 && i + 1 < argc) {
      char* end = nullptr;
      watch.processes = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || watch.processes < 1) {
        std::fprintf(stderr, "velmoria-jail-exec: no bound of processes %s\n", argv[i]);
        return kSetupFailed;
      }
      continue;
    }
    if (std::strcmp(argv[i], "--scratch") == 0 && i + 1 < argc) {
      watch.scratch.push_back(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--terminals") == 0 && i + 1 < argc) {
      char* end = nullptr;
      watch.terminals = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || watch.terminals < 1) {
        std::fprintf(stderr, "velmoria-jail-exec: no bound of terminals %s\n", argv[i]);
        return kSetupFailed;
      }
      continue;
    }
    if (std::strcmp(argv[i], "--disk") == 0 && i + 1 < argc) {
      watch.disks.push_back(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--scratch-files") == 0 && i + 1 < argc) {
      char* end = nullptr;
      watch.scratch_files = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0' || watch.scratch_files < 1) {
        std::fprintf(stderr, "velmoria-jail-exec: no bound of files %s\n", argv[i]);
        return kSetupFailed;
      }
      continue;
    }
    if (std::strcmp(argv[i], "--join-cgroup") == 0 && i + 1 < argc) {
      cgroups.push_back(argv[++i]);
      continue;
    }
    if (std::strcmp(argv[i], "--status-fd") == 0 && i + 1 < argc) {
      char* end = nullptr;
      const long fd = std::strtol(argv[++i], &end, 10);
      if (*end != '\0' || fd < 3 || fd > 1024 || ::fcntl(static_cast<int>(fd), F_GETFD) < 0) {
        std::fprintf(stderr, "velmoria-jail-exec: no status descriptor %s\n", argv[i]);
        return kSetupFailed;
      }
      status_fd = static_cast<int>(fd);
      continue;
    }
    if (std::strcmp(argv[i], "--await") == 0 && i + 2 == argc) {
      await_fd = std::atoi(argv[++i]);
      ++i;
      break;
    }
    std::fprintf(stderr, "velmoria-jail-exec: unexpected argument %s\n", argv[i]);
    return kSetupFailed;
  }
  if (await_fd < 0 && i >= argc) {
    std::fprintf(stderr, "velmoria-jail-exec: no program given\n");
    return kSetupFailed;
  }
  first_to_end();
  if (!cgroups.empty()) join_and_become(cgroups, argv + i);
  if (!unconfined) {
    ::unsetenv("PWD");
    ::unsetenv("OLDPWD");
    confine(writable);
  }
  // Every jailed program gets the system-call filter; the helper jail's keeps what the model
  // programs need (see syscall_filter.h).
  using velmoria::jail_exec::FilterFor;
  int filter_error = 0;
  scmp_filter_ctx filter = velmoria::jail_exec::build_syscall_filter(
      unconfined ? FilterFor::Helper : FilterFor::AgentCommand, filter_error);
  if (!filter) fail("system-call filter", -filter_error);
  if (watch.processes > 0) {
    const rlimit bound{static_cast<rlim_t>(watch.processes), static_cast<rlim_t>(watch.processes)};
    if (::setrlimit(RLIMIT_NPROC, &bound) != 0) fail("process bound", errno);
  }
  if (await_fd < 0) run_and_wait(argv + i, status_fd, true, watch, filter);
  std::vector<std::string> args = await_request(await_fd);
  std::vector<char*> exec_args;
  for (std::string& arg : args) exec_args.push_back(arg.data());
  exec_args.push_back(nullptr);
  // The socket stays ours (it closes on the command's exec) and carries the command's end.
  run_and_wait(exec_args.data(), await_fd, false, watch, filter);
}
