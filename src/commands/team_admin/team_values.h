// The value rules of the team administration commands: tenant ids, member keys, addresses, roles,
// teammate lists and invitation ids, each checked before anything is sent. The refusals are
// runtime-kind sentences the interface shows as they are.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::team_admin {

inline constexpr std::string_view kSampleAddress = "ana@example.com";

// Trimmed (Unicode White_Space), ASCII lower-cased, then 3 to 64 of ASCII letters, digits, "-", "_".
Expected<std::string, IpcError> normalize_tenant_id(std::string_view id);
// "user_" (case-sensitive) and at least one more byte, all ASCII letters or digits, at most 256 bytes.
bool is_workos_subject_shape(std::string_view text);
// Trimmed, ASCII lower-cased, one local part and a dotted domain; refuses with the roster's hint.
Expected<std::string, IpcError> normalize_email_shape(std::string_view text);
// A subject unchanged (case kept), anything else as an address.
Expected<std::string, IpcError> normalize_member_principal(std::string_view text);
// "admin", "member" or "viewer" after trimming and ASCII lower-casing.
Expected<std::string, IpcError> normalize_role(std::string_view text);
// 1 to 32 names, each 1 to 40 bytes of "a"-"z", "0"-"9" and "-" starting with a letter, no repeats.
bool teammates_list_ok(const std::vector<std::string>& names);
// Absent stays absent (all teammates); a list passes unchanged or is refused.
Expected<std::optional<std::vector<std::string>>, IpcError> validated_teammates(
    std::optional<std::vector<std::string>> names);
// "invitation_" and at least one ASCII letter or digit after it, nothing else, at most 256 bytes.
bool valid_invitation_id(std::string_view id);
// The id unchanged when it is a valid scope id, else "Choose a valid Team workspace.".
Expected<std::string, IpcError> checked_tenant(std::string id);
// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as %XX, upper-case hex.
std::string encode_path_segment(std::string_view text);

}  // namespace velmoria::commands::team_admin
