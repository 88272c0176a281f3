// The member's git settings as the agent jail shows them: ~/.gitconfig and the folder of
// $XDG_CONFIG_HOME/git (else ~/.config/git) are never shown themselves, since git keeps tokens
// there (`credentials`, helpers, headers). Copies stand in for them, made by the back end in a
// folder of its own that no jail shows or can write: `config` files filtered
// (git_config_filter.h), `ignore` and `attributes` as they are when they are regular files no other
// name links to, nothing else of the folder. To a `config` or ~/.gitconfig, the member's own links
// (a dotfiles folder) are followed to their own files, as their state files are (read_own_file):
// whatever such a link leads to is filtered. A copy's
// folder is named by what it holds, so a jail made before the member changed a setting is never
// taken for one made after.
#pragma once

#include <filesystem>
#include <optional>

namespace velmoria::shell {

struct JailGitSettings {
  std::optional<std::filesystem::path> gitconfig;  // shown at ~/.gitconfig; none when the member has none
  std::optional<std::filesystem::path> git_folder;  // shown at ~/.config/git; none when nothing of it is kept
};

// Where the member's settings lie: ~/.gitconfig as named, and the folder of their git settings;
// none for what is not to be read. Only files are read from them, never shown.
struct GitSettingsSources {
  std::optional<std::filesystem::path> gitconfig;
  std::optional<std::filesystem::path> git_folder;
};

// The copies of what `sources` hold, made in `store` when missing. A file that is no regular file,
// a link other than the member's own to a file of theirs, larger than 1 MiB or unreadable is left
// out, as is a filtered copy that keeps nothing, an `ignore` or `attributes` that is a link or has
// another name, and everything when the copies cannot be made.
JailGitSettings jail_git_settings(const GitSettingsSources& sources, const std::filesystem::path& store);

}  // namespace velmoria::shell
