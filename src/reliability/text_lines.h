// The lines of the small journals and state files this folder keeps.
#pragma once

#include <string_view>
#include <vector>

namespace velmoria::reliability {

// The text split at '\n', without the separators; a final line without one is kept, and no empty
// line is added after a trailing one.
std::vector<std::string_view> lines_of(std::string_view text);

}  // namespace velmoria::reliability
