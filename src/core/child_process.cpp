#include "core/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/call_cancel.h"
#include "core/kept_spawn.h"
#include "core/log.h"
#include "core/sigpipe_guard.h"
#include "core/spawn.h"
#include "core/unique_fd.h"

namespace velmoria {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::string_view kDefaultPath = "/usr/local/bin:/usr/bin:/bin";

// Keeps the first `head_limit` and the last `tail_limit` bytes of a stream and counts the rest.
class BoundedText {
 public:
  BoundedText(std::size_t head_limit, std::size_t tail_limit) : head_limit_(head_limit), tail_limit_(tail_limit) {}

  void append(std::string_view data) {
    std::size_t to_head = std::min(head_limit_ - head_.size(), data.size());
    head_.append(data.substr(0, to_head));
    data.remove_prefix(to_head);
    if (data.empty()) return;
    if (data.size() >= tail_limit_) {
      dropped_ += tail_.size() + (data.size() - tail_limit_);
      tail_.assign(data.substr(data.size() - tail_limit_));
      return;
    }
    tail_.append(data);
    if (tail_.size() > tail_limit_) {
      std::size_t excess = tail_.size() - tail_limit_;
      dropped_ += excess;
      tail_.erase(0, excess);
    }
  }

  std::string text() const { return head_ + tail_; }
  std::uint64_t dropped() const { return dropped_; }

 private:
  std::size_t head_limit_, tail_limit_;
  std::string head_, tail_;
  std::uint64_t dropped_ = 0;
};

struct Pipe {
  UniqueFd read, write;
};

Expected<Pipe, IoError> make_pipe(const char* what) {
  int fds[2];
  // O_CLOEXEC: a fork+exec in another thread must not inherit our ends, or EOF never comes.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    int code = errno;
    return std::unexpected(IoError{std::string("pipe for ") + what, code});
  }
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool has_nul(const std::string& s) { return s.find('\0') != std::string::npos; }

std::optional<std::string_view> path_variable(const std::optional<std::vector<std::string>>& env) {
  if (env) {
    for (const auto& entry : *env)
      if (entry.starts_with("PATH=")) return std::string_view(entry).substr(5);
    return std::nullopt;
  }
  if (const char* ours = ::getenv("PATH")) return std::string_view(ours);
  return std::nullopt;
}

bool is_executable_file(const std::string& candidate) {
  struct stat st {};
  return ::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

Expected<std::string, IoError> find_program(const std::string& name, const std::optional<std::vector<std::string>>& env) {
  if (name.find('/') != std::string::npos) return name;
  std::string_view search = path_variable(env).value_or(kDefaultPath);
  while (true) {
    auto colon = search.find(':');
    std::string_view dir = search.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + name;
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    search.remove_prefix(colon + 1);
  }
  return std::unexpected(IoError{"run " + name + ": not found in PATH", ENOENT});
}

namespace {

// Reads what is available now; false once the stream has ended (or failed).
bool drain(int fd, BoundedText& into) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      into.append(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (static_cast<std::size_t>(n) < sizeof buffer) return true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    return errno == EAGAIN;
  }
}

// Kills a whole process group. A group already gone is no failure; any other refusal is logged, as
// it leaves programs running that nobody waits for.
void signal_group(pid_t group) {
  if (group < 2) return;
  if (::kill(-group, SIGKILL) == 0 || errno == ESRCH) return;
  const int code = errno;
  log_line("[VMA-3189] could not kill process group {}: {}", group, std::strerror(code));
}

// True once the child has exited; it stays unreaped so its pid (our group id) cannot be reused.
// How long a program whose run was stopped has between SIGTERM and SIGKILL.
constexpr std::chrono::milliseconds kCancelGrace{500};

bool child_exited(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
  return info.si_pid == pid;
}

}  // namespace

namespace {

// `kept`: the program runs under a keeper of its own (core/kept_spawn.h), which ends every
// descendant, filled in by `start`; null: a child some starter brought up, whose process group is
// all there is to end.
Expected<ChildResult, IoError> supervise(const std::string& program, const ChildStarter& start,
                                         const ChildOptions& options, const KeptProgram* kept);

// Whether the ended, unreaped child `pid` was killed with SIGKILL.
bool killed_outright(pid_t pid) {
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;
  return info.si_pid == pid && info.si_code == CLD_KILLED && info.si_status == SIGKILL;
}

}  // namespace

Expected<ChildResult, IoError> run_child(const std::vector<std::string>& argv, const ChildOptions& options) {
  if (argv.empty()) return std::unexpected(IoError{"run: empty argument list", EINVAL});
  for (const auto& arg : argv)
    if (has_nul(arg)) return std::unexpected(IoError{"run " + argv[0] + ": argument contains a NUL byte", EINVAL});
  if (options.env)
    for (const auto& entry : *options.env)
      if (has_nul(entry) || entry.find('=') == std::string::npos)
        return std::unexpected(IoError{"run " + argv[0] + ": environment entry is not NAME=value", EINVAL});
  if (options.cwd) {
    struct stat st {};
    if (::stat(options.cwd->c_str(), &st) != 0) {
      int code = errno;
      return std::unexpected(IoError{"run " + argv[0] + ": working folder " + options.cwd->string(), code});
    }
    if (!S_ISDIR(st.st_mode))
      return std::unexpected(IoError{"run " + argv[0] + ": working folder " + options.cwd->string(), ENOTDIR});
  }
  const std::string program = TRY(find_program(argv[0], options.env));
  UniqueFd null_device;
  if (options.stdout_to_null || options.stderr_to_null) {
    null_device = UniqueFd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null_device) return std::unexpected(IoError::from_errno("run " + argv[0] + ": open /dev/null"));
  }
  KeptProgram kept;
  return supervise(
      program,
      [&](SpawnStreams streams) -> Expected<pid_t, IoError> {
        // The pipe end the child is not given closes with ours, so its reader sees the end at once.
        if (options.stdout_to_null) streams.out = null_device.get();
        if (options.stderr_to_null) streams.err = null_device.get();
        streams.extra = options.extra_fd;
        streams.second_extra = options.second_extra_fd;
        kept = TRY(spawn_kept(program, argv, options.env, options.cwd, streams,
                              options.new_session ? SpawnGroup::NewSession : SpawnGroup::Own));
        return kept.keeper;
      },
      options, &kept);
}

Expected<ChildResult, IoError> run_started_child(const std::string& program, const ChildStarter& start,
                                                 const ChildOptions& options) {
  return supervise(program, start, options, nullptr);
}

namespace {

Expected<ChildResult, IoError> supervise(const std::string& program, const ChildStarter& start,
                                         const ChildOptions& options, const KeptProgram* kept) {
  // Ends the program at once: a kept one through its keeper, which kills every descendant, left
  // a second to do it before its group is killed as any other's (and the program's with it: the
  // keeper that did not end in time ends nothing more).
  auto end_now = [kept](pid_t pid) {
    if (kept) {
      end_kept_now(pid);
      const auto until = Clock::now() + std::chrono::seconds(1);
      while (!child_exited(pid) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      if (!child_exited(pid) || killed_outright(pid)) end_kept_group(*kept);
    }
    signal_group(pid);
  };
  Pipe out = TRY(make_pipe("stdout"));
  Pipe err = TRY(make_pipe("stderr"));
  std::optional<Pipe> in;
  if (options.stdin_bytes) in = TRY(make_pipe("stdin"));

  // The caller's probe, and the Stop of the run whose call this program serves (core/call_cancel.h).
  const bool watch_stop = options.stop_requested || call_cancel_watched();
  bool cancelled_call = false;
  auto stop_now = [&] {
    if (options.stop_requested && options.stop_requested()) return true;
    cancelled_call = call_cancelled();
    return cancelled_call;
  };
  if (watch_stop && stop_now()) {
    ChildResult never_started;
    never_started.stopped = true;
    return never_started;
  }
  const auto deadline = Clock::now() + options.timeout;
  const pid_t pid = TRY(start(SpawnStreams{in ? in->read.get() : -1, out.write.get(), err.write.get()}));

  // Only the child may hold these ends, or our reads would never see end-of-file.
  out.write.reset();
  err.write.reset();
  if (in) in->read.reset();

  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  BoundedText out_text(options.head_bytes, options.tail_bytes);
  BoundedText err_text(options.head_bytes, options.tail_bytes);
  set_nonblocking(out.read.get());
  set_nonblocking(err.read.get());
  std::string_view to_write;
  SigpipeGuard sigpipe_guard;
  if (in) {
    to_write = *options.stdin_bytes;
    set_nonblocking(in->write.get());
    if (to_write.empty()) in->write.reset();
  }

  ChildResult result;
  bool exited = false, group_killed = false;
  auto next_probe = Clock::now() + options.stop_poll;
  while (out.read || err.read || !exited) {
    if (!exited && !pidfd) exited = child_exited(pid);
    // The run ends with the program: whatever it left behind goes now rather than at the deadline,
    // so a leftover still holding our pipes cannot keep us waiting. What the program itself wrote
    // is already in the pipes and still gets read. The leader is unreaped, so the group id is
    // still ours to signal.
    if (exited && !group_killed) {
      // A keeper killed outright took its program with it but not what the program started.
      if (kept && killed_outright(pid)) end_kept_group(*kept);
      signal_group(pid);
      group_killed = true;
    }
    if (exited && !out.read && !err.read) break;
    auto now = Clock::now();
    if (now >= deadline) {
      result.timed_out = true;
      break;
    }
    // Asked on a schedule rather than on every wake-up: a chatty program wakes us often. Still
    // asked once the program has ended, while something it left holds its output open.
    if (watch_stop && now >= next_probe) {
      if (stop_now()) {
        result.stopped = true;
        break;
      }
      next_probe = now + std::max(options.stop_poll, std::chrono::milliseconds{1});
    }
    pollfd fds[4];
    nfds_t count = 0;
    auto watch = [&](bool wanted, int fd, short events) {
      if (!wanted) return -1;
      fds[count] = {fd, events, 0};
      return static_cast<int>(count++);
    };
    int out_slot = watch(out.read.valid(), out.read.get(), POLLIN);
    int err_slot = watch(err.read.valid(), err.read.get(), POLLIN);
    int in_slot = watch(in && in->write, in ? in->write.get() : -1, POLLOUT);
    int pid_slot = watch(pidfd && !exited, pidfd.get(), POLLIN);
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    // Without a pidfd the exit is only noticed by asking, so ask often.
    if (!pidfd && !exited) left = std::min<decltype(left)>(left, 10);
    if (watch_stop) left = std::min(left, std::chrono::ceil<std::chrono::milliseconds>(next_probe - now).count());
    int ready = ::poll(fds, count, static_cast<int>(std::min<decltype(left)>(left, 60'000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      end_now(pid);
      ::waitpid(pid, nullptr, 0);
      return std::unexpected(IoError{"run " + program + ": poll", code});
    }
    auto fired = [&](int slot, short events) { return slot >= 0 && (fds[slot].revents & events) != 0; };
    if (fired(out_slot, POLLIN | POLLHUP | POLLERR) && !drain(out.read.get(), out_text)) out.read.reset();
    if (fired(err_slot, POLLIN | POLLHUP | POLLERR) && !drain(err.read.get(), err_text)) err.read.reset();
    if (fired(in_slot, POLLOUT | POLLERR | POLLHUP)) {
      ssize_t n = ::write(in->write.get(), to_write.data(), to_write.size());
      if (n > 0) to_write.remove_prefix(static_cast<std::size_t>(n));
      if (n < 0 && errno == EPIPE) sigpipe_guard.note_raised();
      // A reader that stopped reading is not our failure: the rest is simply not delivered.
      if (to_write.empty() || (n < 0 && errno != EAGAIN && errno != EINTR)) in->write.reset();
    }
    if (fired(pid_slot, POLLIN)) exited = true;
  }

  if (result.stopped && cancelled_call) {
    // The member stopped the run: the program gets a moment to end cleanly (its session saved,
    // its temporary files gone) before the group is killed.
    if (kept) ask_kept_to_end_cleanly(pid);
    else ::kill(-pid, SIGTERM);
    const auto until = Clock::now() + kCancelGrace;
    while (!child_exited(pid) && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (result.timed_out || result.stopped) {
    end_now(pid);
    ::kill(pid, SIGKILL);  // in case it moved itself to another group
  } else if (!group_killed) {
    // The exit and the pipes' end were seen in the same wake-up, so the loop ended before its
    // first pass could end the leftovers.
    signal_group(pid);
  }
  if (out.read) drain(out.read.get(), out_text);
  if (err.read) drain(err.read.get(), err_text);

  int status = 0;
  pid_t waited = -1;
  if (result.timed_out || result.stopped) {
    // SIGKILL ends a process at once unless it sleeps inside the kernel (a hung network mount):
    // the caller waits a second at most, then a detached thread reaps it whenever it goes.
    for (int tries = 0; tries < 200; ++tries) {
      waited = ::waitpid(pid, &status, WNOHANG);
      if (waited != 0 && !(waited < 0 && errno == EINTR)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (waited == 0) {
      try {
        std::thread([pid] {
          while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
          }
        }).detach();
      } catch (const std::system_error&) {
        // No thread to be had: the child is left to be reaped when this process ends.
      }
    }
  } else {
    do {
      waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
  }
  if (waited == pid) {
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  }
  result.stdout_text = out_text.text();
  result.stderr_text = err_text.text();
  result.stdout_dropped = out_text.dropped();
  result.stderr_dropped = err_text.dropped();
  return result;
}

}  // namespace

namespace {

void escape_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80)
    out += fmt::format("\\x{:02x}", static_cast<unsigned>(cp));
  else
    out += fmt::format("\\u{{{:04x}}}", static_cast<unsigned>(cp));
}

bool must_escape(char32_t cp) {
  if (cp < 0x20) return cp != '\n' && cp != '\t';
  if (cp >= 0x7f && cp <= 0x9f) return true;                     // DEL and the C1 controls
  if (cp >= 0x202a && cp <= 0x202e) return true;                 // bidi embeddings and overrides
  if (cp >= 0x2066 && cp <= 0x2069) return true;                 // bidi isolates
  if (cp == 0x200e || cp == 0x200f || cp == 0x061c) return true;  // bidi marks
  return false;
}

// Length of the valid UTF-8 sequence at the start of `s` and its code point; 0 when invalid
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decode_utf8(std::string_view s, char32_t& cp) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(0);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  char32_t min;
  if ((b0 & 0xe0) == 0xc0) len = 2, cp = b0 & 0x1f, min = 0x80;
  else if ((b0 & 0xf0) == 0xe0) len = 3, cp = b0 & 0x0f, min = 0x800;
  else if ((b0 & 0xf8) == 0xf0) len = 4, cp = b0 & 0x07, min = 0x10000;
  else return 0;
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

}  // namespace

std::string sanitize_for_log(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    char32_t cp = 0;
    std::size_t len = decode_utf8(text, cp);
    if (len == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD, one per offending byte
      text.remove_prefix(1);
      continue;
    }
    if (must_escape(cp))
      escape_code_point(out, cp);
    else
      out.append(text.substr(0, len));
    text.remove_prefix(len);
  }
  return out;
}

}  // namespace velmoria

namespace velmoria {

// The standard-error drain: a detached thread keeps the last bytes; it ends at the stream's end
// (the group is killed on drop, so that comes soon after).
struct PipedChild::ErrDrain {
  mutable std::mutex mutex;
  std::condition_variable ended;
  std::string tail;
  std::size_t keep = 0;
  bool closed = false;

  void run(UniqueFd fd) {
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::lock_guard lock(mutex);
        closed = true;
        ended.notify_all();
        return;
      }
      std::lock_guard lock(mutex);
      tail.append(buffer, static_cast<std::size_t>(n));
      if (tail.size() > keep) tail.erase(0, tail.size() - keep);
    }
  }
};

PipedChild::PipedChild(pid_t pid, int stdin_fd, int stdout_fd, int pidfd, std::shared_ptr<ErrDrain> drain)
    : pid_(pid), stdin_(stdin_fd), stdout_(stdout_fd), pidfd_(pidfd), drain_(std::move(drain)) {}

Expected<std::unique_ptr<PipedChild>, IoError> PipedChild::spawn(const std::vector<std::string>& argv,
                                                                 const PipedChildOptions& options) {
  if (argv.empty()) return std::unexpected(IoError{"run: empty argument list", EINVAL});
  const std::string program = TRY(find_program(argv[0], options.env));
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("pipe for stdin"));
  UniqueFd in_read(in[0]), in_write(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("pipe for stdout"));
  UniqueFd out_read(out[0]), out_write(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("pipe for stderr"));
  UniqueFd err_read(err[0]), err_write(err[1]);

  auto spawned = spawn_program(program, argv, options.env, options.cwd,
                               SpawnStreams{in_read.get(), out_write.get(), err_write.get()}, SpawnGroup::Own);
  in_read.reset(), out_write.reset(), err_write.reset();
  if (!spawned) return std::unexpected(std::move(spawned).error());
  const pid_t pid = *spawned;

  auto drain = std::make_shared<ErrDrain>();
  drain->keep = options.stderr_keep;
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  set_nonblocking(in_write.get());
  std::unique_ptr<PipedChild> child(
      new PipedChild(pid, in_write.release(), out_read.release(), pidfd, drain));
  try {
    std::thread([drain, fd = std::move(err_read)]() mutable { drain->run(std::move(fd)); }).detach();
  } catch (const std::system_error& e) {
    return std::unexpected(IoError{"start error-stream reader", e.code().value()});  // the drop kills the child
  }
  return child;
}

PipedChild::~PipedChild() {
  close_stdin();
  kill_group();
  if (!wait_exit(std::chrono::seconds{5}))
    log_line("[child] pid {} did not end within 5 s of SIGKILL; left to the system", pid_);
}

Expected<void, IoError> PipedChild::write_stdin(std::string_view bytes, Clock::time_point deadline, int wake_fd,
                                                std::size_t* sent) {
  std::lock_guard lock(stdin_mutex_);
  std::size_t gone = 0;
  if (!sent) sent = &gone;
  *sent = 0;
  if (!stdin_) return std::unexpected(IoError{"write to child: input already closed", EPIPE});
  SigpipeGuard guard;
  while (!bytes.empty()) {
    // Our end is non-blocking: a full pipe waits here, where the deadline and the wake can end it.
    ssize_t n = ::write(stdin_.get(), bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      *sent += static_cast<std::size_t>(n);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      int code = errno;
      if (code == EPIPE) guard.note_raised();
      return std::unexpected(IoError{"write to child", code});
    }
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return std::unexpected(IoError{"write to child: it stopped reading", ETIMEDOUT});
      timeout = static_cast<int>(std::min<long long>(left, 60'000));
    }
    pollfd fds[2] = {{stdin_.get(), POLLOUT, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, wake_fd >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR)
      return std::unexpected(IoError::from_errno("wait to write to child"));
    if (wake_fd >= 0 && (fds[1].revents & POLLIN)) return std::unexpected(IoError{"write to child: stopped", ECANCELED});
  }
  return {};
}

void PipedChild::close_stdin() {
  std::lock_guard lock(stdin_mutex_);
  stdin_.reset();
}

UniqueFd PipedChild::take_stdout() { return std::move(stdout_); }

std::string PipedChild::stderr_tail() const {
  std::lock_guard lock(drain_->mutex);
  return drain_->tail;
}

std::optional<int> PipedChild::exit_status() {
  std::lock_guard lock(mutex_);
  if (status_) return status_;
  siginfo_t info{};
  int polled;
  do {
    polled = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (polled < 0 && errno == EINTR);
  if (polled < 0 || info.si_pid != pid_) return std::nullopt;
  // The leader has ended but is not reaped yet, so its id still names our group: whatever it left
  // behind goes with it, and the id is never reused under us.
  signal_group(pid_);
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

bool PipedChild::wait_stderr_closed(std::chrono::milliseconds limit) const {
  std::unique_lock lock(drain_->mutex);
  return drain_->ended.wait_for(lock, limit, [&] { return drain_->closed; });
}

bool PipedChild::running() { return !exit_status().has_value(); }

void PipedChild::kill_group() {
  // Once the leader is reaped its group was already killed (exit_status), and the id may since
  // name someone else's group.
  std::lock_guard lock(mutex_);
  if (!status_) signal_group(pid_);
}

bool PipedChild::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    if (exit_status()) return true;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    if (pidfd_) {
      pollfd fd{pidfd_.get(), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds{10}));
    }
  }
}

}  // namespace velmoria
