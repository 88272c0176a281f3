/*
 * Drives one child process from the first control request to its result. Until every check is
 * accepted, output lines go to the current check's rule, and only the last acceptance sends the
 * member's message; later lines go to the transcript. A refusal, a cancellation, a missed
 * handshake or a billing finding signals the process and starts a grace period.
 */
#include "agent/engines/claude_session.h"

#include "agent/engines/claude_checks.h"
#include "agent/engines/claude_command.h"

namespace velmoria::agent::engines::claude {

SessionResult run_session(const NativeCommand& command, std::string_view task, RunHooks& hooks,
                          const NativeWaits& waits) {
  auto started = SessionProcess::start(command);
  if (!started) return failed(hooks.sink, "Claude Code could not start: " + started.error().os_text());
  SessionProcess& process = **started;
  Transcript transcript(hooks.sink, hooks.audit_log);

  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  std::size_t position = 0;  // control answers accepted
  std::optional<std::string> refusal;
  std::optional<Clock::time_point> stop_time, exit_time;
  std::optional<ExitStatus> exit;
  bool output_open = true;
  bool input_open = true;
  // Only the first call signals. stop_time keeps that moment, so a later reason to stop cannot
  // lengthen the grace period.
  auto signal = [&] {
    if (stop_time) return;
    process.signal_group();
    stop_time = Clock::now();
  };
  auto close_input = [&] {
    if (!input_open) return;
    process.close_input();
    input_open = false;
  };
  process.send(std::string(kControlChecks[0].request_line) + "\n");

  auto handle = [&](const std::string& line) {
    if (position < kControlChecks.size()) {
      const ControlAnswer answer = kControlChecks[position].rule(line);
      if (answer.kind == ControlAnswer::Kind::not_an_answer) return;
      if (answer.kind == ControlAnswer::Kind::refused) {
        if (!refusal) refusal = answer.sentence;
        signal();
        return;
      }
      // The loop tests for cancellation only between reads, so it is asked again here, right
      // before something is sent.
      if (stop_time || (hooks.cancelled && hooks.cancelled())) return;
      ++position;
      // position already counts this acceptance: after the first it is 1 and request 1 goes out,
      // after the third it is 3 and the message goes out.
      process.send(position < kControlChecks.size() ? std::string(kControlChecks[position].request_line) + "\n"
                                                    : message_line(task) + "\n");
      return;
    }
    transcript.read_line(line);
    // Nothing more will be sent after the outcome, and end of input lets a program that reads a
    // stream of messages finish.
    if (transcript.has_outcome()) close_input();
    if (transcript.billing()) signal();
  };

  for (;;) {
    if (!stop_time && hooks.cancelled && hooks.cancelled()) signal();
    // One deadline covers all the checks together, measured from the start of the session.
    if (position < kControlChecks.size() && !refusal && Clock::now() - start > waits.handshake) {
      refusal = std::string(kNotConfirmed);
      signal();
    }
    if (stop_time && Clock::now() - *stop_time > waits.grace) break;
    process.read_turn(output_open, waits.line_wait, handle);
    if (!exit) {
      exit = process.poll_exit();
      if (exit) exit_time = Clock::now();
    }
    // Exit alone does not end the loop, because output may still be waiting in the pipe. The drain
    // limit covers a pipe that stays open after the exit, for example one held by a child process.
    if (exit && (!output_open || Clock::now() - *exit_time > waits.drain)) break;
  }
  close_input();
  // Without an exit by now, the grace period has run out.
  if (!exit) exit = process.kill_and_wait();
  // A refusal can only arise before the message is sent, so there is no transcript worth ending.
  if (refusal) return failed(hooks.sink, *refusal);
  DriveEnd how{stop_time.has_value(), exit,
               process.stderr_text(waits.stderr_wait, std::chrono::milliseconds{10}).value_or(std::string())};
  return transcript.end(how);
}

}  // namespace velmoria::agent::engines::claude
