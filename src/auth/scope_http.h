// One runtime exchange of the tenant and scope calls: a fresh connection, a 30-second limit on the
// whole request, no redirects followed, and a bounded reply read as text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "runtime/http.h"

namespace velmoria::auth {

inline constexpr std::chrono::seconds kScopeCallLimit{30};
// Replies are small; a longer one is not read and counts as unreadable.
inline constexpr std::size_t kScopeReplyLimit = 1 << 20;

struct ScopeReply {
  std::uint16_t status = 0;
  std::string body;       // empty when unreadable
  bool readable = true;   // false: over the limit, or not UTF-8 text
  bool ok() const { return status >= 200 && status <= 299; }
};

// Sets the limits above on `request`: the whole exchange, the connection and the reply's length.
void apply_scope_limits(runtime::HttpRequest& request);

// Sends `request` once with the limits above. A transport failure (no reply) answers its text;
// every reply, whatever its status, is a ScopeReply.
Expected<ScopeReply, std::string> send_scope_request(runtime::HttpRequest request);

// `base` without its trailing "/" characters.
std::string without_trailing_slashes(std::string_view base);

}  // namespace velmoria::auth
