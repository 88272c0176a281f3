// A strict walk of a JPEG's marker structure: baseline frames only, every length inside the data.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace velmoria::documents {

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_frame_size(std::string_view data);

}  // namespace velmoria::documents
