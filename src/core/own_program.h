// Where the running program's file lies, for finding what is installed or built beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace velmoria {

// The program's own file, as the kernel knows it; none when it cannot be read.
std::optional<std::filesystem::path> own_program();

// Where a file that comes with this program may lie, in the order to try: beside the program; in
// `installed`, a folder of the install's prefix (such as "libexec/velmoria-studio"); and at
// `built`, where this build put it (empty: nowhere), only for a program of this build tree, since
// an installed program never looks into a build folder. None when the program's file is unknown.
std::vector<std::filesystem::path> companion_candidates(std::string_view file, std::string_view installed,
                                                        std::string_view built);

}  // namespace velmoria
