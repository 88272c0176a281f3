// The member's Codex event lines read into the run's steps, its tool calls into audit rows, and
// the end of the session into the engine's result.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/engines/codex_checks.h"
#include "agent/engines/native_drive.h"

namespace velmoria::agent::engines::codex {

inline constexpr std::string_view kEngineName = "Codex";
inline constexpr std::string_view kRanNote =
    "Run by the member's own Codex under their own sandbox and config; Velmoria did not gate it.";
inline constexpr std::string_view kDeclinedNote = "Refused by the member's own Codex.";
inline constexpr std::string_view kUsageLimitLead = "The Codex account this run used is at its usage limit.";
inline constexpr std::string_view kStoppedOnError = "Codex stopped on an error before it finished.";

class Transcript final : public DriveTranscript {
 public:
  Transcript(StepSink& sink, CallAuditLog& audit_log) : sink_(sink), audit_log_(audit_log) {}

  // One event line; anything it does not know is skipped.
  void handle(const Json& event) override;
  SessionResult end(const DriveEnd& how) override;

  // Records a call (once per id) and answers its id.
  std::string call(const Json& item);

  const std::optional<std::string>& session_id() const { return session_id_; }

 private:
  void completed_tool(const Json& item);
  void flush_pending();

  StepSink& sink_;
  CallAuditLog& audit_log_;
  std::map<std::string, Call> calls_;
  std::vector<std::string> order_;
  std::optional<std::string> pending_;
  enum class Turn { none, completed, failed };
  Turn turn_ = Turn::none;
  std::string failed_text_;
  std::optional<std::string> error_text_;
  std::optional<std::string> session_id_;
};

// The lines of an item's changes: each entry's kind and path, joined by one space.
std::vector<std::string> outcome_of(const Json& item);

}  // namespace velmoria::agent::engines::codex
