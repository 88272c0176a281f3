// The roster requests the setup shares with the roster commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/team_admin/roster_records.h"
#include "core/error.h"
#include "runtime/runtime_error.h"

namespace velmoria::commands::team_admin {

// GET {base}/admin/tenants/{tenant}/members; the rows in reply order.
Expected<std::vector<TeamMemberRow>, runtime::RuntimeError> fetch_roster(std::string_view base, std::string_view bearer,
                                                                        std::string_view tenant);
// PUT {base}/admin/tenants/{tenant}/members/{encoded principal} with {role, teammates}; the count.
Expected<std::int64_t, runtime::RuntimeError> upsert_member(std::string_view base, std::string_view bearer,
                                                            std::string_view tenant, std::string_view principal,
                                                            std::string_view role,
                                                            const std::optional<std::vector<std::string>>& teammates);

}  // namespace velmoria::commands::team_admin
