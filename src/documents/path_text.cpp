#include "documents/path_text.h"

#include <string>

namespace velmoria::documents {

bool holds_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    // U+0080..U+009F are C2 80..C2 9F.
    if (byte == 0xC2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

Expected<void, IpcError> refuse_control_characters(std::string_view path, std::string_view what) {
  if (holds_control_character(path))
    return std::unexpected(IpcError::runtime(std::string(what) + " must not contain control characters"));
  return {};
}

}  // namespace velmoria::documents
