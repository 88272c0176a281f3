/*
 * Stateless checks and derivations for one member's Granola connection. The ids are checked before
 * a session is opened; the account tool's answer is then reduced to a fingerprint that later
 * answers are compared with, and the tool rule decides what is listed and what may be called. The
 * fingerprint is taken over canonical JSON, so an answer that merely reorders object members still
 * matches.
 */
#include "mcp_host/granola.h"

#include <algorithm>
#include <vector>

#include "auth/scope_ids.h"
#include "core/text/sha256.h"
#include "core/text/unicode_text.h"

namespace velmoria::mcp_host {

namespace {

// The limit counts bytes. The range 0x21 to 0x7e leaves out space, control characters and
// everything beyond ASCII.
bool visible_ascii_id(std::string_view id, std::size_t limit) {
  return !id.empty() && id.size() <= limit &&
         std::all_of(id.begin(), id.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
}

}  // namespace

Expected<void, IpcError> validate_granola_binding(const GranolaBinding& binding) {
  if (!auth::valid_scope_id(binding.workspace_id) || !visible_ascii_id(binding.member_id, 256) ||
      !visible_ascii_id(binding.account_id, 256))
    return std::unexpected(IpcError::sentence(IpcError::Kind::Mcp, std::string(kGranolaBindingText)));
  return {};
}

bool same_granola_connection(const GranolaBinding& a, const GranolaBinding& b) {
  return a.workspace_id == b.workspace_id && a.member_id == b.member_id && a.account_id == b.account_id;
}

bool is_granola_fingerprint(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

Json canonical_granola_context(const Json& value) {
  if (value.is_object()) {
    std::vector<std::string> keys;
    for (const auto& [key, member] : value.items()) keys.push_back(key);
    // {"b":1,"a":2} and {"a":2,"b":1} both come out with a before b, at each depth. Arrays keep
    // their order, so [1,2] and [2,1] stay different.
    std::sort(keys.begin(), keys.end());
    Json out = Json::object();
    for (const auto& key : keys) out[key] = canonical_granola_context(value.at(key));
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const auto& element : value) out.push_back(canonical_granola_context(element));
    return out;
  }
  return value;
}

Expected<std::string, McpError> granola_context_fingerprint(std::string_view text, bool is_error) {
  const auto trimmed = text::trim_unicode_whitespace(text);
  if (is_error || trimmed.empty() || trimmed.size() > kGranolaAccountTextLimit)
    return std::unexpected(McpError::protocol(std::string(kGranolaVerificationFailedText)));
  // Parses without exceptions: malformed JSON gives a discarded value, and the trimmed text is
  // then hashed as it stands.
  auto parsed = Json::parse(trimmed, nullptr, false);
  if (parsed.is_discarded()) return text::sha256_hex(trimmed);
  return text::sha256_hex(canonical_granola_context(parsed).dump());
}

bool granola_tool_allowed(bool notes_enabled, bool transcripts_enabled, std::string_view tool) {
  if (tool == kGranolaAccountTool) return true;
  if (tool == "list_meeting_folders" || tool == "list_meetings" || tool == "get_meetings" ||
      tool == "get_meeting_attachment")
    return notes_enabled;
  if (tool == "get_meeting_transcript") return transcripts_enabled;
  if (tool == "query_granola_meetings") return notes_enabled && transcripts_enabled;
  // A tool the service adds later is refused until it is named above.
  return false;
}

bool granola_token_usable(std::string_view token) {
  if (token.empty() || token.size() > kGranolaTokenLimit) return false;
  for (char c : token)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

}  // namespace velmoria::mcp_host
