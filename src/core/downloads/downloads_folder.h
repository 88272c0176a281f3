// The member's Downloads folder, as the desktop's user folders name it: one rule for the back end's
// saved copies and the window's downloads.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/context.h"

namespace velmoria {

// $XDG_DOWNLOAD_DIR when it is an absolute path, else the XDG_DOWNLOAD_DIR line of
// $XDG_CONFIG_HOME/user-dirs.dirs (its "$HOME/" expanded; a line naming the home folder itself
// turns the folder off), else ~/Downloads. The empty path when there is no home folder. Reads the
// desktop's settings file: call it off the main thread.
std::filesystem::path downloads_folder(const Context& context);

// The folder the XDG_DOWNLOAD_DIR line of a user-dirs.dirs text names, or the empty path when no
// line names one. A value is "$HOME/…" or an absolute path, in double quotes, as xdg-user-dirs
// writes them.
std::filesystem::path download_dir_in_user_dirs(std::string_view text, const std::filesystem::path& home);

}  // namespace velmoria
