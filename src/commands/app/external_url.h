// Opening an outside page in the member's default browser. Only a secure web address with a host is
// handed to the desktop; anything else is refused with a sentence before any worker is involved.
#pragma once

#include <optional>
#include <string>

#include "ipc/command_table.h"

namespace velmoria::commands {

// "host:port" of the identity provider when this run set it to plain http on this machine (the local
// stand-in), else none.
std::optional<std::string> local_idp_authority(const Environment& env);

// The trimmed address to open, or the refusal text. `local_idp` (from local_idp_authority) admits the
// plain-http pages of that one local address.
Expected<std::string, std::string> check_external_url(std::string_view url,
                                                      std::optional<std::string_view> local_idp = std::nullopt);

Async<Expected<std::monostate, std::string>> open_external_url(AppHandle& app, std::string url);

void declare_external_url_commands(CommandTable& table);

}  // namespace velmoria::commands
