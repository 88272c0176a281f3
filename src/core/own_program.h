// Where the running program's file lies, for finding what is installed or built beside it.
#pragma once

#include <filesystem>
#include <optional>

namespace velmoria {

// The program's own file, as the kernel knows it; none when it cannot be read.
std::optional<std::filesystem::path> own_program();

}  // namespace velmoria
