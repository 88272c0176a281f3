// Running another program and collecting what it says, without a shell: the arguments go to the
// program exactly as given, so nothing in them is ever interpreted. The program runs in a process
// group of its own under a keeper (core/kept_spawn.h) that is the subreaper of all it starts; when
// the deadline passes, when the run is stopped, or when the program itself exits, every descendant
// is ended, one that made a session of its own or lost its parent included, so nothing it started
// outlives the run. Output is bounded to a head and a tail.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/spawn.h"
#include "core/unique_fd.h"

namespace velmoria {

struct ChildOptions {
  // "NAME=value" entries; the child gets exactly these. Unset: it inherits this process's.
  std::optional<std::vector<std::string>> env;
  // The folder the program starts in. Unset: ours.
  std::optional<std::filesystem::path> cwd;
  // Fed to the program's standard input, which is then closed. Unset: /dev/null.
  std::optional<std::string> stdin_bytes;
  // Counted from the start; at the deadline the whole process group gets SIGKILL.
  std::chrono::milliseconds timeout{std::chrono::seconds{60}};
  // Of each of stdout and stderr, the first head_bytes and the last tail_bytes are kept.
  std::size_t head_bytes = 64 * 1024;
  std::size_t tail_bytes = 64 * 1024;
  // The stream goes to the null device instead of a pipe: nothing of it is read or kept.
  bool stdout_to_null = false;
  bool stderr_to_null = false;
  // Asked before the start and then at least every stop_poll while the program runs; once it
  // answers true the whole process group gets SIGKILL and the result says `stopped`. It runs on
  // the calling thread, so it must be quick.
  std::function<bool()> stop_requested;
  std::chrono::milliseconds stop_poll{200};
  // Start the program in a session of its own (setsid) rather than only a process group: it then
  // has no controlling terminal, so an interactive shell cannot stop itself waiting for one.
  bool new_session = false;
  // Given to the program as descriptors 3 and 4 (the second only with the first): a channel it
  // reports on, a file it runs. -1: none. run_child only; a ChildStarter hands its own.
  int extra_fd = -1;
  int second_extra_fd = -1;
};

struct ChildResult {
  std::optional<int> exit_code;  // the program exited with this status
  std::optional<int> signal;     // a signal ended it (SIGKILL after a timeout)
  // The deadline came before the program had exited and its output had closed (output held open
  // by something that left the process group counts); exit_code is set if the program had exited.
  bool timed_out = false;
  // stop_requested answered true: before the start (nothing ran, no exit status) or while it ran.
  bool stopped = false;
  // Head and tail joined; when *_dropped is non-zero the join is where bytes were left out.
  std::string stdout_text;
  std::string stderr_text;
  std::uint64_t stdout_dropped = 0;
  std::uint64_t stderr_dropped = 0;

  bool succeeded() const { return !timed_out && !stopped && exit_code == 0; }
};

// Runs argv[0] with `argv`. A name without '/' is looked up in PATH (the child's PATH when `env`
// is given, else ours; empty PATH entries are skipped rather than meaning the current folder).
// Errors: the program could not be found or started (ENOENT, EACCES...), a bad argument (EINVAL:
// empty argv, a NUL byte inside an argument), or a failed pipe/poll. A program that runs and
// fails is not an error: see ChildResult.
Expected<ChildResult, IoError> run_child(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Starts the program of a supervised run given the child's ends of its streams (stdin -1: no
// bytes to feed) and answers its pid: a child of this process that leads a process group of its own.
using ChildStarter = std::function<Expected<pid_t, IoError>(const SpawnStreams& streams)>;

// run_child's supervision (deadline, stop probe, group kill, bounded output) of a program `start`
// brings up, which may be one started earlier and waiting to be handed its streams. It has no
// keeper: its process group is all that is ended. `what` names it in errors. An error from
// `start` is returned as it is, before anything ran.
Expected<ChildResult, IoError> run_started_child(const std::string& what, const ChildStarter& start,
                                                 const ChildOptions& options);

// The file to execute for `name`: itself when it names a path, else the first executable hit in
// PATH (that of `env` when given, else ours; empty entries skipped).
Expected<std::string, IoError> find_program(const std::string& name,
                                            const std::optional<std::vector<std::string>>& env = std::nullopt);

// `text` made safe to put in a log line: control characters other than \n and \t are escaped
// (\x1b, \u{0085}), as are the bidirectional-override characters that can make a line read other
// than it is; bytes that are not valid UTF-8 become U+FFFD.
std::string sanitize_for_log(std::string_view text);

// A long-lived child that speaks over pipes: its standard input and output are ours to write and
// read, its standard error is drained by a thread of its own and only the last `stderr_keep` bytes
// are kept (so a chatty error stream neither blocks the child nor grows our memory). It leads a
// process group of its own; dropping it kills the whole group and reaps the child.
struct PipedChildOptions {
  // "NAME=value" entries; the child gets exactly these. Unset: it inherits this process's.
  std::optional<std::vector<std::string>> env;
  std::optional<std::filesystem::path> cwd;
  std::size_t stderr_keep = 64 * 1024;
};

class PipedChild {
 public:
  // Starts argv[0] (a path, or a name looked up in the child's PATH, as run_child does).
  static Expected<std::unique_ptr<PipedChild>, IoError> spawn(const std::vector<std::string>& argv,
                                                              const PipedChildOptions& options = {});
  // Kills the group and reaps the child (bounded; a child that cannot be reaped is left to the
  // system after a log line).
  ~PipedChild();
  PipedChild(const PipedChild&) = delete;
  PipedChild& operator=(const PipedChild&) = delete;

  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the child's standard input; a child that no longer reads gives EPIPE,
  // never a SIGPIPE to this process. A child that stops reading while its pipe is full holds the
  // write until `deadline` (then ETIMEDOUT) or until `wake_fd` becomes readable (then ECANCELED).
  // `sent`, when given, is how many of the bytes went into the pipe, a failed write's too.
  Expected<void, IoError> write_stdin(std::string_view bytes,
                                      std::chrono::steady_clock::time_point deadline =
                                          std::chrono::steady_clock::time_point::max(),
                                      int wake_fd = -1, std::size_t* sent = nullptr);
  void close_stdin();
  // The read end of the child's standard output, handed over once (empty afterwards).
  UniqueFd take_stdout();
  // The last bytes the child wrote on standard error.
  std::string stderr_tail() const;
  // Waits up to `limit` for the error stream to reach its end (the child and whatever shares the
  // stream have gone), so that stderr_tail() is final. True when it did.
  bool wait_stderr_closed(std::chrono::milliseconds limit) const;

  // Without blocking: whether the child is still running (it is reaped once it has ended).
  bool running();
  // The exit status once ended: the code, or 128 + the signal number.
  std::optional<int> exit_status();
  // SIGKILL to the whole group; reaping is left to running(), exit_status() or the destructor.
  void kill_group();
  // Waits up to `limit` for the child to end. True when it has.
  bool wait_exit(std::chrono::milliseconds limit);

 private:
  struct ErrDrain;
  PipedChild(pid_t pid, int stdin_fd, int stdout_fd, int pidfd, std::shared_ptr<ErrDrain> drain);
  pid_t pid_;
  // Apart, so a write held by a child that stopped reading never holds whoever asks whether the
  // child still runs.
  std::mutex stdin_mutex_;  // guards stdin
  std::mutex mutex_;        // guards the reaping state
  UniqueFd stdin_;
  UniqueFd stdout_;
  UniqueFd pidfd_;
  std::optional<int> status_;
  std::shared_ptr<ErrDrain> drain_;
};

}  // namespace velmoria
