// Whole-file reads of the small journals and state files this folder keeps, and their lines.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria::reliability {

// The file's bytes as they are; none when it cannot be opened.
std::optional<std::string> read_text(const std::filesystem::path& path);

// The text split at '\n', without the separators; a final line without one is kept, and no empty
// line is added after a trailing one.
std::vector<std::string_view> lines_of(std::string_view text);

}  // namespace velmoria::reliability
