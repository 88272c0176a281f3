// The bridge writes the port it listens on, in decimal, to its port file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace velmoria::whatsapp {

// A port from 1 to 65535 written in decimal with white space around it allowed and a leading "+"
// accepted; anything else (empty, letters, 0, too large) is none.
std::optional<std::uint16_t> parse_port_text(std::string_view text);

// The port in `file`; none while it is missing, unreadable or not a valid port.
std::optional<std::uint16_t> read_port_file(const std::filesystem::path& file);

}  // namespace velmoria::whatsapp
