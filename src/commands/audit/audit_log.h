// The runtime's own audit trail of a workspace, newest last, as a display-safe projection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ipc/command_table.h"

namespace velmoria::commands {

inline constexpr std::uint32_t kMaxAuditLogLimit = 10000;

struct AuditLogEntry {
  std::string ts;
  std::string operation;
  std::string target_path;
  std::string status;  // "ok" or "error": the row's outcome, not an HTTP status

  VELMORIA_RECORD(AuditLogEntry, " One row of a workspace's audit trail on the runtime.")
  static constexpr auto fields() {
    return std::tuple{field("ts", &AuditLogEntry::ts, " ISO-8601 UTC completion time of the operation."),
                      field("operation", &AuditLogEntry::operation, " Such as http.get or memory.write.decision."),
                      field("target_path", &AuditLogEntry::target_path, " The path the operation acted on, such as /retrieve/v1/query."),
                      field("status", &AuditLogEntry::status, " \"ok\" or \"error\", the audit row's outcome and not an HTTP status code.")};
  }
  bool operator==(const AuditLogEntry&) const = default;
};

struct AuditLogRecent {
  std::string tenant_id;
  std::vector<AuditLogEntry> entries;

  VELMORIA_RECORD(AuditLogRecent, " The most recent audit rows of one workspace, newest last.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &AuditLogRecent::tenant_id, " The workspace id as the runtime's reply names it."), field("entries", &AuditLogRecent::entries, " The rows in the runtime's order, newest last, after the filter below.")};
  }
  bool operator==(const AuditLogRecent&) const = default;
};

// 0 asks for 1 row, anything above 10,000 for 10,000.
std::uint32_t clamp_audit_log_limit(std::uint32_t limit);

// The runtime's answer (or refusal) as the command's result.
Expected<AuditLogRecent, IpcError> parse_audit_log(std::uint16_t status, std::string_view body);

Async<Expected<AuditLogRecent, IpcError>> audit_log_recent(std::string tenant_id, std::uint32_t limit);

void declare_audit_log_commands(CommandTable& table);

}  // namespace velmoria::commands
