// The workspace's audit posture on the hosted runtime: read it, override read-request auditing
// (or return to the tier's default), pause it for a bounded time with a reason, resume it. The
// runtime owns the posture and decides who may change it; every command answers it as re-read
// after the write. The workspace is always named by the caller, never taken from the active one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "ipc/command_table.h"
#include "runtime/runtime_error.h"

namespace velmoria::commands {

inline constexpr std::uint32_t kMinPauseSeconds = 60;
inline constexpr std::uint32_t kMaxPauseSeconds = 604800;
inline constexpr std::size_t kMaxPauseReasonChars = 500;

struct AuditPosture {
  std::string tenant_id;
  std::string label;
  std::string tier;
  std::optional<bool> audit_get_requests;  // null: the tier's default applies
  bool audit_get_requests_effective = false;
  bool audit_paused = false;
  std::optional<std::string> audit_paused_until;
  std::optional<std::string> audit_pause_reason;
  std::int64_t audit_redaction_policy_version = 1;

  VELMORIA_RECORD(AuditPosture, " A workspace's audit posture for read requests, as the runtime enforces it.")
  static constexpr auto fields() {
    return std::tuple{
        field("tenant_id", &AuditPosture::tenant_id, " The workspace the posture belongs to."),
        field("label", &AuditPosture::label, " The workspace's display label."),
        field("tier", &AuditPosture::tier, " The workspace's tier as the runtime names it; the runtime derives the default of read-request\n"
          " auditing from it."),
        field("audit_get_requests", &AuditPosture::audit_get_requests,
              " The explicit override; null means the tier's default applies."),
        field("audit_get_requests_effective", &AuditPosture::audit_get_requests_effective,
              " What the runtime enforces: the override when set, else the tier's default."),
        field("audit_paused", &AuditPosture::audit_paused, " A pause is in force now."),
        field("audit_paused_until", &AuditPosture::audit_paused_until,
              " The end of the current or last pause window; may lie in the past."),
        field("audit_pause_reason", &AuditPosture::audit_pause_reason, " The reason recorded with the pause."),
        field("audit_redaction_policy_version", &AuditPosture::audit_redaction_policy_version, " Version of the runtime's redaction policy for audit rows."),
    };
  }
  bool operator==(const AuditPosture&) const = default;
};

// The runtime's description of the bearer's workspace as a posture: missing keys take their
// defaults (an older runtime reads as off, not paused, policy 1); a wrong type or a repeated key
// makes the reply unreadable.
Expected<AuditPosture, std::string> read_audit_posture(std::string_view body);

// The checks that run before any keychain or network work.
Expected<std::uint32_t, IpcError> check_pause_duration(std::uint32_t seconds);
Expected<std::string, IpcError> check_pause_reason(const std::string& reason);

Async<Expected<AuditPosture, IpcError>> audit_config_get(std::string tenant_id);
Async<Expected<AuditPosture, IpcError>> audit_config_set(std::string tenant_id, std::optional<bool> audit_get_requests);
Async<Expected<AuditPosture, IpcError>> audit_pause(std::string tenant_id, std::uint32_t duration_seconds,
                                                    std::string reason);
Async<Expected<AuditPosture, IpcError>> audit_resume(std::string tenant_id);

void declare_audit_config_commands(CommandTable& table);

}  // namespace velmoria::commands
