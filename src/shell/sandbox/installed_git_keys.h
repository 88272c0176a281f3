// The settings the installed git documents, asked once a process (`git help --config`, run
// without the member's or the system's settings), so that a copy of the member's settings keeps
// only keys git itself knows. Where git is missing or its list cannot be read, the shorter list
// kept without git stands in: less is kept, never more.
#pragma once

#include <optional>
#include <string>

#include "shell/sandbox/git_config_keys.h"

namespace velmoria::shell {

// The keys of git's answer `listing` (none: git could not be asked) with those git documents
// elsewhere; the list kept without git where the answer is missing or documents no user name.
GitConfigKeys git_keys_from(const std::optional<std::string>& listing);

// git_keys_from the git on PATH, asked on the first call; later calls answer the same keys.
const GitConfigKeys& installed_git_keys();

}  // namespace velmoria::shell
