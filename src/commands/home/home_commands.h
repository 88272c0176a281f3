// The Home commands: the command-centre read, confirming or dismissing an approval, and the
// activity seen mark. Each checks its arguments before any keychain or network work, then makes
// one runtime call on a blocking worker; nothing is cached, retried or logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/home/home_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::home {

inline constexpr std::string_view kAttentionKindsHeader = "X-Home-Attention-Kinds";
inline constexpr std::string_view kAttentionKinds = "approval,source_issue,kpi,task";
inline constexpr std::uint32_t kMaxActivityLimit = 25;

// 0 → 1, 25 and above → 25.
std::uint32_t clamp_activity_limit(std::uint32_t limit);

// 1 to 1,024 bytes with no C0 or C1 control character and no DEL.
bool valid_action_ref(std::string_view ref);

// The outcome of one approval action by status (the body is read only for 401 and 403).
Expected<std::monostate, IpcError> parse_home_approval_action(std::uint16_t status, std::string_view body,
                                                              ApprovalAction action,
                                                              std::optional<HomeActionableKind> destination);

// The whole approval action, checks included; blocks for at most one request.
Expected<std::monostate, IpcError> mutate_home_approval(std::string tenant_id, std::string capture_id,
                                                        std::string item_id, ApprovalAction action,
                                                        std::optional<HomeActionableKind> destination);

// The outcome of one seen mark by status (the body is read only for 401).
Expected<std::monostate, IpcError> parse_activity_seen(std::uint16_t status, std::string_view body);

Async<Expected<HomeCommandCenter, IpcError>> home_command_center(std::string tenant_id,
                                                                 std::optional<std::string> activity_cursor,
                                                                 std::uint32_t activity_limit);
Async<Expected<std::monostate, IpcError>> home_mark_activity_seen(std::string tenant_id, std::string cursor);
Async<Expected<std::monostate, IpcError>> home_confirm_approval(std::string tenant_id, std::string capture_id,
                                                                std::string item_id,
                                                                std::optional<HomeActionableKind> destination);
Async<Expected<std::monostate, IpcError>> home_dismiss_approval(std::string tenant_id, std::string capture_id,
                                                                std::string item_id);

void declare_home_commands(CommandTable& table);

}  // namespace velmoria::commands::home
