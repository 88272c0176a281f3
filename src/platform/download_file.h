// A file the window saves for the member: in their Downloads folder, under the name the page gave
// it, never over a file that is already there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria {

// The name a saved copy gets: the last component of `suggested` as the file system reads it, with
// control characters dropped; "download" when nothing of it is left or it names a folder ("." "..").
std::string download_name(std::string_view suggested);

// Creates an empty file for the copy in `folder` (made when missing): `name`, else "stem (2).ext",
// "stem (3).ext" and so on (take_numbered_name), each created only when nothing has that name yet,
// so that no existing file is ever written over, also by a writer racing this one. The answer is
// the created file. Blocks on the disk: call it off the window's main thread.
Expected<std::filesystem::path, std::string> create_download_file(const std::filesystem::path& folder,
                                                                  std::string_view name);

}  // namespace velmoria
