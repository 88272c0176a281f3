// The calendar requests of both briefs: the scope's bearer, the personal credential when there is
// one, the Home call's bounds (30 seconds, a refusal read to 262,144 bytes and quoted to 1,000
// characters, a success body to 4 MiB), and the outcome sorted into the sentences both briefs share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/home/home_call.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::brief {

// What became of one calendar request: the success body as text, or why there is none.
struct CallFailed {
  std::string transport;  // the HTTP client's description
};
struct Refused {
  home::Reply reply;
  std::optional<PersonalAccessFailure> personal_access;
  std::string quoted;  // the refusal's body, bounded and quoted for a sentence
  std::string text;    // the body as text (empty when over its bound or not UTF-8)
};
struct Unreadable {
  std::string why;
};
using CalendarOutcome = std::variant<std::string, CallFailed, Refused, Unreadable>;

CalendarOutcome calendar_get(const std::string& url, std::string_view bearer, const std::optional<std::string>& credential);

// Query values as the runtime reads them: every byte outside the unreserved set escaped.
std::string query_value(std::string_view value);

}  // namespace velmoria::commands::brief
