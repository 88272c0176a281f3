/*
 * Starts a program in its own process group and moves its streams through pipes on detached
 * threads. For a session, send and close_input feed a queue the writer thread empties, while
 * reader threads fill the line queue and the error text; all of this sits in one ProcessShared
 * behind one mutex. The threads own their pipe ends and a share of that state, so they can outlive
 * the SessionProcess and are never joined. login_check uses the same pipes and spawning for a
 * short run without input, and waits for its end itself.
 */
#include "agent/engines/native_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/fd_io.h"
#include "core/sigpipe_guard.h"
#include "core/spawn.h"
#include "core/text/utf8.h"
#include "core/unique_fd.h"

namespace velmoria::agent::engines {

// Held by shared_ptr from the SessionProcess and each thread. One condition serves waiters with
// different conditions, so changes are announced with notify_all.
struct ProcessShared {
  std::mutex mutex;
  std::condition_variable changed;
  // To the writer.
  std::deque<std::string> input;
  bool input_closed = false;
  // From the output reader.
  std::deque<std::string> lines;
  bool output_done = false;
  // From the error reader.
  std::string err;
  bool err_done = false;
};

namespace {

// An exit with code 3 gives {3, none}, a death by SIGKILL gives {none, 9}, and any other state
// leaves both empty.
ExitStatus status_of(int raw) {
  if (WIFEXITED(raw)) return {WEXITSTATUS(raw), std::nullopt};
  if (WIFSIGNALED(raw)) return {std::nullopt, WTERMSIG(raw)};
  return {};
}

struct Pipes {
  UniqueFd in_read, in_write, out_read, out_write, err_read, err_write;
};

// Without input the first two ends stay unset, which spawn_command passes on as -1. O_CLOEXEC
// keeps the ends from leaking into other programs started meanwhile, where a stray write end would
// hold back the end of the stream.
Expected<Pipes, IoError> make_pipes(bool with_input) {
  Pipes p;
  int fds[2];
  if (with_input) {
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("pipe for standard input"));
    p.in_read.reset(fds[0]);
    p.in_write.reset(fds[1]);
  }
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("pipe for standard output"));
  p.out_read.reset(fds[0]);
  p.out_write.reset(fds[1]);
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno("pipe for standard error"));
  p.err_read.reset(fds[0]);
  p.err_write.reset(fds[1]);
  return p;
}

Expected<pid_t, IoError> spawn_command(const NativeCommand& command, const Pipes& pipes) {
  std::vector<std::string> argv;
  argv.reserve(command.args.size() + 1);
  // The program's path is also its argv[0], so two arguments make an argv of three.
  argv.push_back(command.program);
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  return spawn_program(command.program, argv, command.env, command.cwd,
                       SpawnStreams{pipes.in_read ? pipes.in_read.get() : -1, pipes.out_write.get(),
                                    pipes.err_write.get()},
                       SpawnGroup::Own);
}

// Reads `fd` to its end in 8 KiB reads, handing each chunk on.
template <class F>
void read_to_end(int fd, F&& chunk) {
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An interrupted read is tried again; any other error ends the stream just as its normal end
    // does.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    chunk(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

// Keeps the first `limit` bytes of a stream, reads and drops the rest.
template <class F>
void keep_head(int fd, std::size_t limit, std::string& kept, F&& done) {
  read_to_end(fd, [&](std::string_view chunk) {
    // With a limit of 10 and 8 bytes kept, a chunk of 5 adds 2. Later chunks are still read, since
    // a full pipe would block the program in its write.
    if (kept.size() < limit) kept.append(chunk.substr(0, limit - kept.size()));
  });
  done();
}

}  // namespace

Expected<std::unique_ptr<SessionProcess>, IoError> SessionProcess::start(const NativeCommand& command,
                                                                         std::size_t line_limit) {
  auto pipes = make_pipes(true);
  if (!pipes) return std::unexpected(pipes.error());
  auto pid = spawn_command(command, *pipes);
  if (!pid) return std::unexpected(pid.error());
  std::unique_ptr<SessionProcess> process(new SessionProcess());
  process->pid_ = *pid;
  process->shared_ = std::make_shared<ProcessShared>();
  // The program has its own copies of these ends. If this process kept the write ends open, the
  // readers would never see the end of the output.
  pipes->in_read.reset();
  pipes->out_write.reset();
  pipes->err_write.reset();
  auto shared = process->shared_;
  try {
    std::thread([shared, fd = std::make_shared<UniqueFd>(std::move(pipes->in_write))] {
      SigpipeGuard guard;
      for (;;) {
        std::string bytes;
        {
          std::unique_lock lock(shared->mutex);
          // Closing wakes the writer but does not end it while bytes are queued, so send followed
          // by close_input still writes everything before the pipe is closed.
          shared->changed.wait(lock, [&] { return !shared->input.empty() || shared->input_closed; });
          if (shared->input.empty()) break;
          bytes = std::move(shared->input.front());
          shared->input.pop_front();
        }
        // The write runs outside the lock, because it can block on a full pipe and must not hold
        // up send or next_line. After a failure the input counts as closed, so later sends are
        // dropped instead of piling up.
        if (!write_fully(fd->get(), bytes)) {
          guard.note_raised();
          std::lock_guard lock(shared->mutex);
          shared->input_closed = true;
          shared->input.clear();
          break;
        }
      }
      fd->reset();
    }).detach();
    std::thread([shared, line_limit, fd = std::make_shared<UniqueFd>(std::move(pipes->out_read))] {
      LineSplitter splitter(
          [&](std::string line) {
            std::lock_guard lock(shared->mutex);
            shared->lines.push_back(std::move(line));
            shared->changed.notify_all();
          },
          line_limit);
      read_to_end(fd->get(), [&](std::string_view chunk) { splitter.feed(chunk); });
      // finish comes before output_done is set, so a last line it hands over is queued before
      // next_line can answer closed.
      splitter.finish();
      fd->reset();
      std::lock_guard lock(shared->mutex);
      shared->output_done = true;
      shared->changed.notify_all();
    }).detach();
    std::thread([shared, fd = std::make_shared<UniqueFd>(std::move(pipes->err_read))] {
      std::string kept;
      keep_head(fd->get(), kStderrKeep, kept, [] {});
      fd->reset();
      std::lock_guard lock(shared->mutex);
      // The cut at kStderrKeep can fall inside a character, so the text is repaired before it is
      // shared.
      shared->err = text::repair_utf8(kept);
      shared->err_done = true;
      shared->changed.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    // The threads that did start end once the program's pipes close.
    return std::unexpected(IoError::from_errno("start a reader thread", error.code().value()));
  }
  return process;
}

SessionProcess::~SessionProcess() {
  close_input();
  // A pid of 0 would turn the kill below on this process's own group, and -1 would aim it at
  // process 1.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);  // what the program left in its group goes too
  // A program already reaped by poll_exit or kill_and_wait cannot be waited for again; one not yet
  // reaped would stay a zombie.
  if (!reaped_) {
    int raw = 0;
    while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
    }
  }
}

void SessionProcess::send(std::string bytes) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->input_closed) return;
  shared_->input.push_back(std::move(bytes));
  shared_->changed.notify_all();
}

void SessionProcess::close_input() {
  // The destructor calls this too, and it may run before start has set shared_.
  if (!shared_) return;
  std::lock_guard lock(shared_->mutex);
  shared_->input_closed = true;
  shared_->changed.notify_all();
}

SessionProcess::Next SessionProcess::next_line(std::string& line, std::chrono::milliseconds wait) {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait_for(lock, wait, [&] { return !shared_->lines.empty() || shared_->output_done; });
  // Queued lines win over the closed state: with two lines left and the reader done, two calls
  // give line and the third gives closed.
  if (!shared_->lines.empty()) {
    line = std::move(shared_->lines.front());
    shared_->lines.pop_front();
    return Next::line;
  }
  return shared_->output_done ? Next::closed : Next::nothing;
}

void SessionProcess::read_turn(bool& output_open, std::chrono::milliseconds wait,
                               const std::function<void(const std::string&)>& take) {
  if (!output_open) {
    // next_line would answer closed at once here, so without this sleep the caller's loop would
    // spin until the exit.
    std::this_thread::sleep_for(wait);
    return;
  }
  std::string line;
  switch (next_line(line, wait)) {
    case Next::line:
      take(line);
      break;
    case Next::closed:
      output_open = false;
      break;
    case Next::nothing:
      break;
  }
}

std::optional<ExitStatus> SessionProcess::poll_exit() {
  // The status can be collected only once, so it is kept and given again on later calls.
  if (exit_) return exit_;
  int raw = 0;
  const pid_t r = ::waitpid(pid_, &raw, WNOHANG);
  // waitpid gives 0 while the program runs and -1 on an error; both leave exit_ empty.
  if (r == pid_) {
    reaped_ = true;
    exit_ = status_of(raw);
  }
  return exit_;
}

void SessionProcess::signal_group() {
  // Until it is reaped, the program's id cannot pass to another process, so the negative id still
  // names its group.
  if (!reaped_) ::kill(-pid_, SIGKILL);
}

std::optional<ExitStatus> SessionProcess::kill_and_wait() {
  if (exit_) return exit_;
  ::kill(pid_, SIGKILL);
  int raw = 0;
  pid_t r;
  while ((r = ::waitpid(pid_, &raw, 0)) < 0 && errno == EINTR) {
  }
  // If the wait fails, exit_ stays empty and the caller gets no status.
  if (r == pid_) {
    reaped_ = true;
    exit_ = status_of(raw);
  }
  return exit_;
}

std::optional<std::string> SessionProcess::stderr_text(std::chrono::milliseconds wait, std::chrono::milliseconds poll) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    {
      std::lock_guard lock(shared_->mutex);
      // The flag is tested before the deadline, so even a wait of zero returns a text that is
      // already complete.
      if (shared_->err_done) return shared_->err;
    }
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(poll);
  }
}

// Answers none when the pipes, the program or the threads cannot be started, on cancel and past
// the deadline. A program that ended gives a result whatever its exit code.
std::optional<ProbeResult> login_check(const NativeCommand& command, const std::function<bool()>& cancelled,
                                       const ProbeTimings& timings) {
  auto pipes = make_pipes(false);
  if (!pipes) return std::nullopt;
  auto pid = spawn_command(command, *pipes);
  if (!pid) return std::nullopt;
  pipes->out_write.reset();
  pipes->err_write.reset();
  struct Texts {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::string> out, err;
  };
  // Shared with the readers because one may still be running when this function returns.
  auto texts = std::make_shared<Texts>();
  auto reader = [texts](std::shared_ptr<UniqueFd> fd, bool is_err) {
    std::string kept;
    std::size_t total = 0;
    read_to_end(fd->get(), [&](std::string_view chunk) {
      // Counts the dropped bytes too, so a total above the kept size shows that the stream was
      // cut.
      total += chunk.size();
      if (kept.size() < kProbeTextLimit) kept.append(chunk.substr(0, kProbeTextLimit - kept.size()));
    });
    fd->reset();
    // A cut stream ends on a character boundary; a stream that is not UTF-8 reads as empty.
    if (total > kept.size()) kept.resize(text::truncate_utf8_bytes(kept, kProbeTextLimit).size());
    if (!text::is_valid_utf8(kept)) kept.clear();
    std::lock_guard lock(texts->mutex);
    (is_err ? texts->err : texts->out) = std::move(kept);
    texts->done.notify_all();
  };
  auto kill_group = [&] {
    ::kill(-*pid, SIGKILL);
    int raw = 0;
    while (::waitpid(*pid, &raw, 0) < 0 && errno == EINTR) {
    }
  };
  try {
    std::thread(reader, std::make_shared<UniqueFd>(std::move(pipes->out_read)), false).detach();
    std::thread(reader, std::make_shared<UniqueFd>(std::move(pipes->err_read)), true).detach();
  } catch (const std::system_error&) {
    kill_group();
    return std::nullopt;
  }
  const auto start = std::chrono::steady_clock::now();
  std::optional<ExitStatus> status;
  for (;;) {
    int raw = 0;
    // The exit is tested before cancel and deadline, so a program that has already ended still
    // gives its result.
    if (::waitpid(*pid, &raw, WNOHANG) == *pid) {
      status = status_of(raw);
      break;
    }
    if ((cancelled && cancelled()) || std::chrono::steady_clock::now() - start > timings.deadline) {
      kill_group();
      return std::nullopt;
    }
    std::this_thread::sleep_for(timings.poll);
  }
  // Whatever the program left running in its group goes with it.
  ::kill(-*pid, SIGKILL);
  ProbeResult result{{}, *status, {}};
  std::unique_lock lock(texts->mutex);
  // The waits follow one another, so with the default 2 s each they take up to 4 s. A stream whose
  // reader is not done by then stays empty.
  if (texts->done.wait_for(lock, timings.reader_wait, [&] { return texts->out.has_value(); })) result.out = *texts->out;
  if (texts->done.wait_for(lock, timings.reader_wait, [&] { return texts->err.has_value(); })) result.err = *texts->err;
  return result;
}

}  // namespace velmoria::agent::engines
