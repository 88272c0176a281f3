// What the founding setup reads and proves: the creation and connector-permission replies, the
// connector names it accepts, and the checks of the new roster.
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

namespace velmoria::commands::team_admin {

inline constexpr std::string_view kSourceSentence =
    "connector source must be slack, drive, gmail, calendar, notion, or github";

struct RuntimeTenantCreateResponse {
  std::string tenant_id;
  std::string tenant_name;
  std::vector<std::string> roles;
  std::string token;  // never stored: the founder's own bearer comes from the sign-in exchange
  std::int64_t ttl_seconds = 0;
  std::optional<std::string> owner_user_id;
};

// An object, or the six values as a list in that order. The tenant id must already be in the
// normalised tenant-id form, since it goes into paths and the keyring.
Expected<RuntimeTenantCreateResponse, runtime::RuntimeError> read_create_reply(std::string_view text);
// The sources echoed: {connector_permissions: {source} or [{source}…]}, or a bare [{source}…].
Expected<std::vector<std::string>, runtime::RuntimeError> read_connector_reply(std::string_view text);

// Trimmed, ASCII lower-cased, "-" as "_", then one of the six names (google_drive, google_calendar
// as drive, calendar); none for anything else.
std::optional<std::string> canonical_source(std::string_view source);

// A row keyed by the subject, role exactly "admin", status exactly "active".
Expected<void, IpcError> assert_owner_seat(const std::vector<TeamMemberRow>& roster, std::string_view subject);
std::int64_t active_seat_count(const std::vector<TeamMemberRow>& roster);

}  // namespace velmoria::commands::team_admin
