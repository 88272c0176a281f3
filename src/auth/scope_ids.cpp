/*
 * Byte-by-byte allowlists that pass an identifier through unchanged or refuse it; the scope-id
 * check adds a length limit to the shared character loop, and the path-segment check also admits
 * "." and ":".
 */
#include "auth/scope_ids.h"

namespace velmoria::auth {
namespace {

constexpr bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
constexpr bool is_id_char(char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; }

}  // namespace

bool valid_scope_id(std::string_view id) {
  return !id.empty() && id.size() <= 128 && scope_id_characters_only(id);
}

bool scope_id_characters_only(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id)
    if (!is_id_char(c)) return false;
  return true;
}

Expected<std::string, IpcError> resolve_personal_scope(std::string scope_id) {
  if (!valid_scope_id(scope_id)) return std::unexpected(IpcError::runtime("invalid scope id"));
  return scope_id;
}

Expected<std::string_view, IpcError> runtime_path_segment(std::string_view description, std::string_view value) {
  // Starts true and is cleared by the first byte that is not a dot, so "." and ".." are refused as
  // path steps while "a..b" passes.
  bool dots_only = true;
  for (char c : value) {
    if (!(is_id_char(c) || c == '.' || c == ':')) return std::unexpected(IpcError::runtime("invalid " + std::string(description)));
    if (c != '.') dots_only = false;
  }
  if (value.empty() || value.size() > 256 || dots_only)
    return std::unexpected(IpcError::runtime("invalid " + std::string(description)));
  return value;
}

}  // namespace velmoria::auth
