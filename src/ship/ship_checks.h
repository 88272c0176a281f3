// The checks the ship flow puts on what the interface hands it before git sees any of it: a
// branch name that git cannot read as an option or a range, and commit paths that stay inside the
// folder and are never read as options or pathspec magic.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::ship {

// The branch trimmed of white space, or the sentence that refuses it.
Expected<std::string, std::string> validate_branch(std::string_view branch);

// The path trimmed, or the sentence that refuses it (empty, an option, absolute, pathspec magic,
// a ".." component).
Expected<std::string, std::string> validate_commit_path(std::string_view path);

}  // namespace velmoria::ship
