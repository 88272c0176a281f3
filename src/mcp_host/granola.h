// The meeting-notes connection's rules that need no session: whose connection a session serves,
// the fingerprint that proves the account behind the token is still the linked one, and which
// tools the member's permissions allow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"
#include "mcp_host/mcp_error.h"

namespace velmoria::mcp_host {

inline constexpr std::string_view kGranolaServerName = "velmoria-granola";
inline constexpr std::string_view kGranolaAccountTool = "get_account_info";
inline constexpr std::size_t kGranolaAccountTextLimit = 65536;
inline constexpr std::size_t kGranolaTokenLimit = 8192;

inline constexpr std::string_view kGranolaBindingText = "Granola requires a verified member and workspace binding";
inline constexpr std::string_view kGranolaContextInvalidText = "Granola account context is invalid";
inline constexpr std::string_view kGranolaTokenInvalidText = "Granola OAuth token is invalid";
inline constexpr std::string_view kGranolaUnverifiableText = "Granola account verification is unavailable";
inline constexpr std::string_view kGranolaVerificationFailedText = "Granola account verification failed";
inline constexpr std::string_view kGranolaChangedText = "Granola account or workspace changed. Reconnect Granola.";
inline constexpr std::string_view kGranolaToolFailedText =
    "Granola could not complete this request. Try again or reconnect Granola.";

struct GranolaBinding {
  std::string workspace_id;
  std::string member_id;
  std::string account_id;
  bool notes_enabled = false;
  bool transcripts_enabled = false;
  bool operator==(const GranolaBinding&) const = default;
};

Expected<void, IpcError> validate_granola_binding(const GranolaBinding& binding);
// The three ids, byte for byte; the permission flags do not count.
bool same_granola_connection(const GranolaBinding& a, const GranolaBinding& b);
// 64 lowercase hexadecimal digits.
bool is_granola_fingerprint(std::string_view text);

// Objects' members sorted by key (bytes), arrays in order, scalars unchanged.
Json canonical_granola_context(const Json& value);
// SHA-256 (lowercase hex) of the canonical compact JSON of the account answer, or of its trimmed
// text when that is not JSON. An error result, or an empty or oversized one, fails verification.
Expected<std::string, McpError> granola_context_fingerprint(std::string_view text, bool is_error);

bool granola_tool_allowed(bool notes_enabled, bool transcripts_enabled, std::string_view tool);

// An access token a session may carry: 1 to kGranolaTokenLimit bytes of visible ASCII.
bool granola_token_usable(std::string_view token);

}  // namespace velmoria::mcp_host
