// One running member program for a session: its three pipes, its own process group, a writer
// thread fed lines through a queue, a reader thread splitting standard output into lines and one
// keeping the head of standard error. The driver meets the threads only through the queues and the
// kept error text, and never waits on them longer than it asks to.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "agent/engines/native_command.h"
#include "agent/engines/native_text.h"
#include "core/error.h"

namespace velmoria::agent::engines {

// How a program ended: a normal exit with its code, or a signal.
struct ExitStatus {
  std::optional<int> code;
  std::optional<int> signal;
};

struct ProcessShared;

class SessionProcess {
 public:
  // Starts the command with piped streams in a group of its own. `line_limit` bounds one output line.
  static Expected<std::unique_ptr<SessionProcess>, IoError> start(const NativeCommand& command,
                                                                  std::size_t line_limit = kLineLimit);
  // Kills a group still running and reaps the program; the reader threads end on their own.
  ~SessionProcess();
  SessionProcess(const SessionProcess&) = delete;
  SessionProcess& operator=(const SessionProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Queues bytes for standard input; once the input is closed (or a write failed) they are dropped.
  void send(std::string bytes);
  // Closes standard input after what is queued.
  void close_input();

  enum class Next { line, nothing, closed };
  // The next output line, waiting up to `wait`; `closed` once the reader has finished and every
  // line was taken.
  Next next_line(std::string& line, std::chrono::milliseconds wait);
  // One turn of a drive's read loop: the next line, if one comes within `wait`, handed to `take`;
  // `output_open` turns false once the output has closed, and after that a turn only waits `wait`.
  void read_turn(bool& output_open, std::chrono::milliseconds wait, const std::function<void(const std::string&)>& take);

  // Without blocking; none while it runs. A polling error reads as still running.
  std::optional<ExitStatus> poll_exit();
  // SIGKILL to the whole group.
  void signal_group();
  // SIGKILL to the program itself, then waits for it.
  std::optional<ExitStatus> kill_and_wait();

  // The kept head of standard error once its reader finished within `wait`; else none.
  std::optional<std::string> stderr_text(std::chrono::milliseconds wait, std::chrono::milliseconds poll);

 private:
  SessionProcess() = default;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::optional<ExitStatus> exit_;
  std::shared_ptr<ProcessShared> shared_;
};

// A short status run of a member program: standard input from the null device, both outputs read
// to their end (each kept to kProbeTextLimit), the exit polled every 20 ms until the deadline.
struct ProbeResult {
  std::string out;
  ExitStatus status;
  std::string err;
};
struct ProbeTimings {
  std::chrono::milliseconds deadline{std::chrono::seconds{30}};
  std::chrono::milliseconds poll{20};
  std::chrono::milliseconds reader_wait{std::chrono::seconds{2}};
};
std::optional<ProbeResult> login_check(const NativeCommand& command, const std::function<bool()>& cancelled,
                                       const ProbeTimings& timings = {});

}  // namespace velmoria::agent::engines
