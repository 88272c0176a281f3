// The roster routes' replies and refusals: strict readers of the roster and member-write replies,
// the refusal detail of a failed call, and the sentences a member sees for each failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/team_admin/roster_records.h"
#include "core/error.h"
#include "ipc/ipc_error.h"
#include "runtime/runtime_error.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::team_admin {

inline constexpr std::string_view kListFallback = "The member list could not be loaded. Try again.";
inline constexpr std::string_view kChangeFallback = "That change could not be confirmed. Check the list, then try again.";

// A list of rows, bare or as {members, tenant_id?}; a tenant_id other than `tenant` (byte for byte)
// is the malformed reply "the roster belongs to a different workspace".
Expected<std::vector<TeamMemberRow>, runtime::RuntimeError> read_roster(std::string_view text, std::string_view tenant);
// A list of rows as read from the wire (one row's members; repeats refused).
runtime::WireResult<std::vector<TeamMemberRow>> read_roster_rows(const runtime::WireValue& value);
// {member_count} or a one-element list holding it.
Expected<std::int64_t, runtime::RuntimeError> read_member_count(std::string_view text);

// The own-seat reply: its workspace and, when the seat is limited, its teammates.
struct WireMySeat {
  std::string tenant_id;
  std::optional<std::vector<std::string>> teammates;
};
runtime::WireResult<WireMySeat> read_my_seat(std::string_view text);

// The status failure of a roster call: detail is the body's `detail` text, or the `error` text of an
// object `detail`, else the status in decimal; at most 400 characters.
runtime::RuntimeError translate_roster_error(std::uint16_t status, std::string_view body);

// A roster call's failure as the member's sentence; `fallback` for any status the table does not
// name and for an unreadable reply; other failures keep their own text.
IpcError member_runtime_to_ipc(const runtime::RuntimeError& error, std::string_view fallback);

// Team administration's conversion: the runtime kind carrying the failure's display text.
IpcError runtime_to_ipc(const runtime::RuntimeError& error);

}  // namespace velmoria::commands::team_admin
