// How a tenant is named when nothing better is known, whether a stored label was made by the
// system, and when a token expires. Pure functions; `jwt_exp` never decides whether a token is
// trusted, only when it needs refreshing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmoria::auth {

// Five hyphen-separated groups of 8-4-4-4-12 hexadecimal digits (either case), nothing around.
bool is_uuid_like(std::string_view text);
// "Team workspace" for a UUID-like id; otherwise the id's words (split at "-" and "_") with an
// upper-case first letter, joined by one space; the id itself when it has no words.
std::string human_label(std::string_view tenant_id);
// True for labels the system produced (blank, "Team workspace", the id itself, the default
// personal-brain names, "Workspace · <first group>" of a UUID-like id); false for a person's own.
bool is_machine_generated_label(std::string_view tenant_id, std::string_view label);
// The payload's "exp" claim of a three-segment token, when it is a non-negative 64-bit integer.
std::optional<std::uint64_t> jwt_exp(std::string_view token);

}  // namespace velmoria::auth
