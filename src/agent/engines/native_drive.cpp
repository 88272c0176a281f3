/*
 * Runs one program from start to result in a single loop on the caller's thread. The input is
 * queued whole and closed at once; then each pass checks for cancel, takes at most one output line
 * and polls for the exit. Lines that do not parse as JSON are skipped.
 */
#include "agent/engines/native_drive.h"

#include <fmt/format.h>

namespace velmoria::agent::engines {

std::optional<int> exit_code_of(const std::optional<ExitStatus>& exit) {
  if (!exit) return std::nullopt;
  return exit->code;
}

SessionResult drive(const NativeCommand& command, std::string_view input, std::string_view engine_name,
                    DriveTranscript& transcript, RunHooks& hooks, const NativeWaits& waits) {
  auto started = SessionProcess::start(command);
  if (!started) return failed(hooks.sink, fmt::format("{} could not start: {}", engine_name, started.error().os_text()));
  SessionProcess& process = **started;
  process.send(std::string(input));
  process.close_input();

  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> cancel_time, exit_time;
  std::optional<ExitStatus> exit;
  bool output_open = true;
  for (;;) {
    if (!cancel_time && hooks.cancelled && hooks.cancelled()) {
      process.signal_group();
      cancel_time = Clock::now();
    }
    // The grace, 2 s by default, counts from the cancel, and output is still read during it.
    if (cancel_time && Clock::now() - *cancel_time > waits.grace) {
      if (!exit) exit = process.kill_and_wait();
      break;
    }
    process.read_turn(output_open, waits.line_wait, [&](const std::string& line) {
      if (auto parsed = parse_json(line)) transcript.handle(*parsed);
    });
    if (!exit) {
      exit = process.poll_exit();
      if (exit) {
        // Lines may still be queued, or a child may hold the pipe open, so reading goes on until
        // the output closes or waits.drain has passed.
        exit_time = Clock::now();
        if (!output_open) break;
      }
    } else if (!output_open || Clock::now() - *exit_time > waits.drain) {
      break;
    }
  }
  DriveEnd how{cancel_time.has_value(), exit, process.stderr_text(waits.stderr_wait, std::chrono::milliseconds{10})
                                                  .value_or(std::string())};
  return transcript.end(how);
}

}  // namespace velmoria::agent::engines
