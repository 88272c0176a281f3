// The name of a workspace as a member gives it: the workspace's own name when one is minted, or
// its label when it is added with a bearer. Both are shown in the scope switcher, so both follow
// the rule of text::normalise_given_name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ipc/ipc_error.h"

namespace velmoria::commands {

// The interface offers 40 characters for a new workspace's name.
inline constexpr std::size_t kMaxWorkspaceNameCharacters = 40;
// A label may come with a workspace made elsewhere, whose name was not held to the 40 above; the
// label has no bound of its own, so it gets a roomier one that still keeps the index file small.
inline constexpr std::size_t kMaxWorkspaceLabelCharacters = 120;

// The name in its stored form, or a tenant error whose sentence says how to fix it. `what` is how
// the sentence names it ("workspace name", "workspace label"). An empty name is the caller's to judge.
Expected<std::string, IpcError> given_workspace_name(std::string_view given, std::string_view what,
                                                     std::size_t max_characters);

}  // namespace velmoria::commands
