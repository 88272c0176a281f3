// The pairing QR code drawn as an SVG document for the connection card.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmoria::whatsapp {

// Error correction M, the smallest version that holds the text, a quiet zone of four modules and
// modules of ceil(232 / modules across) pixels (at least 1), so the picture is at least 232 px
// wide. Nothing when the text is too long for any QR version.
std::optional<std::string> qr_svg(std::string_view text);

}  // namespace velmoria::whatsapp
