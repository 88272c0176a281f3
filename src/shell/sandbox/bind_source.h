// Where a read-only bind of a folder the member named (a PATH entry, a program's folder, a working
// folder, one of HOME's tool entries) really leads. bubblewrap follows links in a bind's source, so
// every check on what a jail may show is made on this real path, and the bind uses it as its source.
#pragma once

#include <filesystem>
#include <optional>

namespace velmoria::shell {

// `entry` (absolute) with every link resolved. None when it does not exist, is not a folder, or
// cannot be read and entered: bubblewrap would refuse to start the jail at all over it.
std::optional<std::filesystem::path> readable_real_folder(const std::filesystem::path& entry);

// The same for an entry that may also be a single file (~/.gitconfig): a readable folder or a
// readable regular file; never a device, socket or pipe.
std::optional<std::filesystem::path> readable_real_entry(const std::filesystem::path& entry);

}  // namespace velmoria::shell
