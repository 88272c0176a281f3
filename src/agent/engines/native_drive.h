// Drives one session of a member program that reads its whole input at once and answers with JSON
// lines: the input written and closed, every output line parsed and handed to the transcript,
// cancel honoured with a group kill and a grace, the exit drained, then the transcript's end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/engines/native_command.h"
#include "agent/engines/native_process.h"
#include "agent/engines/native_session.h"
#include "core/json.h"

namespace velmoria::agent::engines {

// How a session ended, for a transcript's end rules.
struct DriveEnd {
  bool signalled = false;           // the group was killed on cancel
  std::optional<ExitStatus> exit;   // none when never seen
  std::string stderr_text;          // its kept head, empty when the reader did not finish
};

class DriveTranscript {
 public:
  virtual ~DriveTranscript() = default;
  virtual void handle(const Json& event) = 0;
  virtual SessionResult end(const DriveEnd& how) = 0;
};

// The sentence of a program that could not start: "{engine} could not start: {error}".
SessionResult drive(const NativeCommand& command, std::string_view input, std::string_view engine_name,
                    DriveTranscript& transcript, RunHooks& hooks, const NativeWaits& waits = {});

// The exit code `died` names: the code of a normal exit, none for a signal or an unknown end.
std::optional<int> exit_code_of(const std::optional<ExitStatus>& exit);

}  // namespace velmoria::agent::engines
