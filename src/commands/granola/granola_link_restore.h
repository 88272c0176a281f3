// Brings one linked meeting-notes account to a usable state before anything relies on it: the
// credential refreshed when it is close to expiry, its running tool server given that token and the
// stored permissions (or a new one started), and proved to talk to the same account and workspace. A refusal stops the server, so
// an account that cannot be confirmed is never used. Callers hold the operations lock.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/granola/granola_link_state.h"

namespace velmoria::commands::granola_link {

// A credential expiring within this many seconds is refreshed first.
inline constexpr std::uint64_t kRefreshMargin = 120;

Expected<void, IpcError> restore_account_locked(const LinkServices& link, const GranolaOwner& owner,
                                                std::string_view account_id);

}  // namespace velmoria::commands::granola_link
