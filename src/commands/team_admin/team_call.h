// One runtime request of the team commands: the shared desk exchange (a fresh client, one 30-second
// limit on the whole call, a bounded read) with the bearer, an optional JSON body and, for the calls
// that carry it, the client version.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/wishes/desk_call.h"
#include "core/json.h"

namespace velmoria::commands::team_admin {

using wishes::DeskAnswer;

enum class ClientVersion { Omit, Send };

// The reply, whatever its status, or the transport's text when none arrived.
Expected<DeskAnswer, std::string> team_exchange(std::string_view method, std::string url, std::string_view bearer,
                                                const std::optional<Json>& body, ClientVersion version);

// The reply body as text, an unreadable one as empty (how refusals are read).
std::string refusal_text(const DeskAnswer& answer);

}  // namespace velmoria::commands::team_admin
