// What both member-program engines share around one session: the waits (one record tests shorten),
// the engine's part of the run result, the recorded tool call and its audit row, the sink that
// holds back the first steps of a continued session, and the standard way to end a run that cannot
// go on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/runs/run_records.h"
#include "agent/runs/step.h"

namespace velmoria::agent::engines {

struct NativeWaits {
  std::chrono::milliseconds handshake{std::chrono::seconds{60}};  // all three control answers
  std::chrono::milliseconds grace{std::chrono::seconds{2}};       // after the group signal, before the kill
  std::chrono::milliseconds drain{std::chrono::seconds{2}};       // output read after the exit
  std::chrono::milliseconds stderr_wait{std::chrono::seconds{2}};
  std::chrono::milliseconds probe{std::chrono::seconds{30}};      // a status probe's deadline
  std::chrono::milliseconds line_wait{100};                       // one wait for the next output line
};

// The engine's part of a run result; the run command adds the rest (no grounded tenant, no
// fallback, no file changes, its own undrained steers).
struct SessionResult {
  std::optional<std::string> final_answer;
  std::uint32_t steps_taken = 0;
  StopReason stop_reason = StopReason::completed;
  std::optional<std::string> stop_detail;
  std::optional<NativeOutcome> native;
  bool operator==(const SessionResult&) const = default;
};

// One error step and a model-error result with the message and no native outcome.
SessionResult failed(StepSink& sink, std::string message);

// A tool call the member's program reported.
struct Call {
  std::string tool;
  std::string input;  // compact JSON
  std::optional<bool> ok;
  bool audited = false;
};

// One audit row of a call the member's program made.
struct NativeCallRow {
  std::string reason;  // the note
  std::string tool;
  std::string input;
  bool refused = false;  // written as decision Deny, else Allow
  std::optional<bool> ok;
};

// Where the rows go (the run's audit logger). An error is its text.
class CallAuditLog {
 public:
  virtual ~CallAuditLog() = default;
  virtual std::optional<std::string> log(const NativeCallRow& row) = 0;
};

// Marks the call audited first (never twice, even when writing fails), writes its row, and reports
// a row that could not be written on standard error and in the application log.
void audit(CallAuditLog& log, Call& call, bool refused, std::string_view note, std::string_view engine_name);

// Holds back routed and error steps until any other step arrives, then lets them through in order.
class Held final : public StepSink {
 public:
  explicit Held(StepSink& inner) : inner_(inner) {}
  void emit(const AgentStep& step) override;
  bool holding() const;
  // Sends the held steps to the inner sink in order and stops holding.
  void release();
  // Forgets the held steps; nothing more is held or passed for them.
  void drop();

 private:
  StepSink& inner_;
  mutable std::mutex mutex_;
  std::optional<std::vector<AgentStep>> held_ = std::vector<AgentStep>{};
};

// What an engine needs of the run it serves.
struct RunHooks {
  StepSink& sink;
  CallAuditLog& audit_log;
  std::function<bool()> cancelled;
};

// A continued session that failed at once is judged after it ends: kept (its held steps released)
// or dropped for a fresh session. `kept_detail` is the engine's sentence that ends retrying; a usage
// limit and a reply cut at its output limit end it too.
enum class ResumeVerdict { stands, fresh };
ResumeVerdict judge_resumed(Held& held, SessionResult& result, bool cancelled, std::string_view kept_detail);

}  // namespace velmoria::agent::engines
