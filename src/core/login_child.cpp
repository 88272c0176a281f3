/*
 * Starts a program on three pipes and follows it to its end. spawn keeps the write end of the
 * input and hands the read end of each output to a detached thread, which feeds the caller's sink.
 * Those threads share a counted state with the owner, so they may outlive it. The exit status
 * comes from waitpid in try_wait, on which wait_exit and kill_and_reap are built, and is kept
 * because a child can be reaped only once.
 */
#include "core/login_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/child_process.h"
#include "core/sigpipe_guard.h"
#include "core/spawn.h"

namespace velmoria {


// What the reader threads share with the owner; it lives as long as the last of them.
struct LoginChild::Readers {
  std::mutex mutex;
  std::condition_variable closed;
  // Readers that have not finished, guarded by mutex; wait_streams_closed waits for zero.
  int open = 0;

  void run(int fd, OutputSink sink) {
    char buffer[kReadChunk];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      // A read error ends the stream just as its end does, so the sink gets its closing empty
      // chunk either way.
      if (n <= 0) break;
      if (sink) sink(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    ::close(fd);
    // Called before the count drops: once wait_streams_closed has returned true, neither sink is
    // called again.
    if (sink) sink({});
    std::lock_guard lock(mutex);
    --open;
    closed.notify_all();
  }
};

Expected<std::unique_ptr<LoginChild>, IoError> LoginChild::spawn(const std::vector<std::string>& argv,
                                                                 const LoginChildOptions& options,
                                                                 OutputSink on_stdout, OutputSink on_stderr) {
  if (argv.empty()) return std::unexpected(IoError{"run: empty argument list", EINVAL});
  const std::string program = TRY(find_program(argv[0], options.env));
  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("pipe for stdin"));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    int code = errno;
    ::close(in[0]), ::close(in[1]);
    return std::unexpected(IoError{"pipe for stdout", code});
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    int code = errno;
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    return std::unexpected(IoError{"pipe for stderr", code});
  }

  // Same process group as ours, so the program ends with the application.
  auto spawned = spawn_program(program, argv, options.env, options.cwd, SpawnStreams{in[0], out[1], err[1]},
                               SpawnGroup::Ours);
  // The child has its own copies. Were out[1] or err[1] still open here, the readers would never
  // see the end of their streams.
  for (int fd : {in[0], out[1], err[1]}) ::close(fd);
  if (!spawned) {
    for (int fd : {in[1], out[0], err[0]}) ::close(fd);
    return std::unexpected(std::move(spawned).error());
  }
  const pid_t pid = *spawned;

  auto readers = std::make_shared<Readers>();
  // Counted before either thread starts, so a first reader that ends at once cannot bring the
  // count to zero while the second is still to come.
  readers->open = 2;
  // Negative when the system gives none; wait_exit then sleeps between checks instead of polling.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  std::unique_ptr<LoginChild> child(new LoginChild(pid, in[1], pidfd, readers));
  int fds[] = {out[0], err[0]};
  OutputSink* sinks[] = {&on_stdout, &on_stderr};
  for (int i = 0; i < 2; ++i) {
    try {
      std::thread([readers, fd = fds[i], sink = std::move(*sinks[i])]() mutable { readers->run(fd, std::move(sink)); })
          .detach();
    } catch (const std::system_error& e) {
      // No reader: the streams left are closed here and the destructor kills and reaps the child.
      std::lock_guard lock(readers->mutex);
      // From i on only: if the second thread fails, the first reader already owns out[0] and
      // closes it itself.
      for (int j = i; j < 2; ++j) {
        ::close(fds[j]);
        --readers->open;
      }
      return std::unexpected(IoError{"start output reader", e.code().value()});
    }
  }
  return child;
}

LoginChild::~LoginChild() {
  close_stdin();
  // With a status held the child is already reaped and its pid may have been given to another
  // process, so no signal is sent.
  if (!status_) (void)kill_and_reap(std::chrono::seconds{5});
  if (pidfd_ >= 0) ::close(pidfd_);
}

Expected<void, IoError> LoginChild::write_stdin(std::string_view bytes) {
  if (stdin_fd_ < 0) return std::unexpected(IoError{"write to sign-in program: input already closed", EPIPE});
  SigpipeGuard guard;
  // A pipe may take only part of the bytes, so each turn drops what was written and offers the
  // rest.
  while (!bytes.empty()) {
    ssize_t n = ::write(stdin_fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int code = errno;
      if (code == EPIPE) guard.note_raised();
      return std::unexpected(IoError{"write to sign-in program", code});
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void LoginChild::close_stdin() {
  if (stdin_fd_ >= 0) ::close(stdin_fd_);
  // Makes a second close harmless and turns later writes into EPIPE.
  stdin_fd_ = -1;
}

Expected<std::optional<int>, IoError> LoginChild::try_wait() {
  if (status_) return status_;
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid_, &status, WNOHANG);
  } while (waited < 0 && errno == EINTR);
  if (waited < 0) return std::unexpected(IoError::from_errno("wait for sign-in program"));
  if (waited == 0) return std::optional<int>{};
  // An exit code of 3 is kept as 3, an end by SIGKILL (9) as 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return status_;
}

Expected<std::optional<int>, IoError> LoginChild::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (auto state = TRY(try_wait())) return state;
    // Rounded up, so that 0.4 ms left counts as 1 ms rather than as time over.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::optional<int>{};
    if (pidfd_ >= 0) {
      // The descriptor turns readable when the child ends, which cuts the wait short.
      pollfd fd{pidfd_, POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(std::min<long>(left.count(), 100)));
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds{10}));
    }
  }
}

Expected<bool, IoError> LoginChild::kill_and_reap(std::chrono::milliseconds limit) {
  // Reaps a child that has already ended. One not yet reaped keeps its pid, so the kill below
  // cannot reach another process.
  if (TRY(try_wait())) return true;
  if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return std::unexpected(IoError::from_errno("kill sign-in program"));
  return TRY(wait_exit(limit)).has_value();
}

bool LoginChild::wait_streams_closed(std::chrono::milliseconds limit) {
  std::unique_lock lock(readers_->mutex);
  return readers_->closed.wait_for(lock, limit, [&] { return readers_->open == 0; });
}

}  // namespace velmoria
