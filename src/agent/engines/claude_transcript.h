// The member's Claude Code transcript, one JSON object a line after the control checks: its steps
// (sub-agents' steps wrapped), its tool calls for the audit log, the session id for a later
// continuation, a login that would bill elsewhere, and the result assembled at the end.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/engines/native_drive.h"

namespace velmoria::agent::engines::claude {

inline constexpr std::string_view kEngineName = "Claude Code";
inline constexpr std::string_view kRanNote =
    "Run by the member's own Claude Code under their own permissions; Velmoria did not gate it.";
inline constexpr std::string_view kDeniedNote = "Refused by the member's own Claude Code permissions.";
inline constexpr std::string_view kStoppedOnError = "Claude Code stopped on an error before it finished.";

class Transcript {
 public:
  Transcript(StepSink& sink, CallAuditLog& audit_log) : sink_(sink), audit_log_(audit_log) {}

  // One output line after the handshake.
  void read_line(std::string_view line);
  SessionResult end(const DriveEnd& how);

  bool has_outcome() const { return outcome_ != Outcome::none; }
  bool billing() const { return billing_; }
  const std::optional<std::string>& session_id() const { return session_id_; }

 private:
  void emit(const std::optional<std::string>& parent, AgentStep step);
  void flush_text();
  void assistant(const Json& content, const std::optional<std::string>& parent);
  void user(const Json& content, const std::optional<std::string>& parent);
  void result(const Json& line);

  StepSink& sink_;
  CallAuditLog& audit_log_;
  enum class Outcome { none, success, cut, error };  // cut: a success its model's output limit ended
  Outcome outcome_ = Outcome::none;
  std::string outcome_text_;  // the success text or the error message
  std::string error_text_;    // the error message as the program wrote it, before any cut
  std::string result_text_;
  std::optional<std::string> session_id_;
  bool billing_ = false;
  struct Pending {
    std::optional<std::string> parent;
    std::string text;
  };
  std::optional<Pending> pending_;
  std::map<std::string, Call> calls_;
  std::vector<std::string> order_;
  std::set<std::string> denied_;
  struct SubAgent {
    std::uint64_t number = 0;
    std::string task;
  };
  std::map<std::string, SubAgent> subagents_;
};

}  // namespace velmoria::agent::engines::claude
