// What the agent jail shows at a git folder's `config` (and `config.worktree`): a read-only copy
// filtered as a repository's own settings are (git_config_filter.h: a clone's token in a remote's
// URL taken out, nothing git does not document), made by the back end in a folder of its own that no
// jail shows. The copy is named by what it holds, so a jail made before the member changed a
// setting is never taken for one made after.
#pragma once

#include <filesystem>
#include <optional>

namespace velmoria::shell {

// The copy of the settings file `config` in `store`, made when missing; none when the file is no
// regular file, larger than 1 MiB or unreadable, or the copy cannot be made.
std::optional<std::filesystem::path> shown_repository_config(const std::filesystem::path& config,
                                                             const std::filesystem::path& store);

}  // namespace velmoria::shell
