// The checks on identifiers that reach a file path, a keyring account or a runtime URL. A value
// either passes unchanged or is refused; nothing is escaped or rewritten, and nothing falls back
// to the active tenant.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "ipc/ipc_error.h"

namespace velmoria::auth {

// 1 to 128 bytes of ASCII letters, digits, "-" and "_"; case is kept.
bool valid_scope_id(std::string_view id);
// At least one byte, every byte an ASCII letter, digit, "-" or "_", with no length limit (the
// argument check of the scope refresh and scope summary commands).
bool scope_id_characters_only(std::string_view id);
// The id unchanged, or "runtime error: invalid scope id".
Expected<std::string, IpcError> resolve_personal_scope(std::string scope_id);
// `value` itself when it is 1 to 256 bytes of ASCII letters, digits, "-", ".", ":" and "_" and not
// dots only; otherwise "runtime error: invalid <description>".
Expected<std::string_view, IpcError> runtime_path_segment(std::string_view description, std::string_view value);

}  // namespace velmoria::auth
