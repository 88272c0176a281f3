// A long-lived interactive child, such as a program's sign-in command: unlike run_child, it keeps
// its standard input open for a line typed later, has no deadline of its own and stays in this
// process's group (it is stopped by killing the child itself). Its output goes, chunk by chunk, to
// one reader thread per stream, which drains to the end of the stream so the child never blocks
// on a full pipe; the readers end on their own when the streams close.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria {

struct LoginChildOptions {
  // "NAME=value" entries; the child gets exactly these. Unset: it inherits this process's.
  std::optional<std::vector<std::string>> env;
  std::optional<std::filesystem::path> cwd;
};

// Called on a reader thread with each chunk (at most 1,024 bytes) of one stream, then once with
// an empty chunk when the stream has ended.
using OutputSink = std::function<void(std::string_view chunk)>;

class LoginChild {
 public:
  static constexpr std::size_t kReadChunk = 1024;

  // Starts argv[0] (a path, or a name looked up in the child's PATH). Errors: not found, could not
  // start, pipes unavailable.
  static Expected<std::unique_ptr<LoginChild>, IoError> spawn(const std::vector<std::string>& argv,
                                                              const LoginChildOptions& options, OutputSink on_stdout,
                                                              OutputSink on_stderr);

  // Kills and reaps a child still running; the readers finish by themselves.
  ~LoginChild();
  LoginChild(const LoginChild&) = delete;
  LoginChild& operator=(const LoginChild&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the child's standard input. A child that no longer reads gives EPIPE
  // here, never a SIGPIPE to this process.
  Expected<void, IoError> write_stdin(std::string_view bytes);
  void close_stdin();

  // Without blocking: the exit status once the child has ended (reaped then), none while it runs.
  // A child ended by a signal reports 128 + the signal number.
  Expected<std::optional<int>, IoError> try_wait();

  // Waits up to `limit` for the child to end: its status as try_wait gives it, none if still running.
  Expected<std::optional<int>, IoError> wait_exit(std::chrono::milliseconds limit);

  // SIGKILL to the child, then waits up to `limit` for it to be reaped. True when it was; a child
  // that had already ended counts.
  Expected<bool, IoError> kill_and_reap(std::chrono::milliseconds limit);

  // Waits up to `limit` for both output streams to reach their end. True when they did.
  bool wait_streams_closed(std::chrono::milliseconds limit);

 private:
  struct Readers;
  LoginChild(pid_t pid, int stdin_fd, int pidfd, std::shared_ptr<Readers> readers)
      : pid_(pid), stdin_fd_(stdin_fd), pidfd_(pidfd), readers_(std::move(readers)) {}
  pid_t pid_;
  int stdin_fd_;
  int pidfd_;
  std::optional<int> status_;
  std::shared_ptr<Readers> readers_;
};

}  // namespace velmoria
