/*
 * Finds the pixel width and height of a JPEG by stepping from marker to marker, using each
 * segment's own length to reach the next. The frame header sets the result, and a scan is accepted
 * only after it. The size is handed out only at the end marker, so data that is cut short gives
 * nothing.
 */
#include "documents/jpeg_frame.h"

namespace velmoria::documents {

std::optional<std::pair<std::uint32_t, std::uint32_t>> jpeg_frame_size(std::string_view d) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(d[i]); };
  if (d.size() <= 2 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
  std::size_t i = 2;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> frame;
  int scans = 0;
  for (;;) {
    if (i >= d.size() || byte(i) != 0xFF) return std::nullopt;
    while (i < d.size() && byte(i) == 0xFF) ++i;
    if (i >= d.size()) return std::nullopt;
    unsigned char marker = byte(i++);
    if (marker == 0xD9) {
      if (frame && scans > 0) return frame;
      return std::nullopt;
    }
    bool accepted = marker == 0xC0 || marker == 0xC1 || marker == 0xC4 || marker == 0xDA || marker == 0xDB ||
                    marker == 0xDD || marker == 0xFE || (marker >= 0xE0 && marker <= 0xEF);
    if (!accepted || i + 2 > d.size()) return std::nullopt;
    // The length is big-endian and counts its own two bytes, so it cannot be under 2: bytes 00 11
    // give 17, leaving 15 of content. Holding it against the data here keeps the header reads
    // below in bounds.
    std::size_t length = static_cast<std::size_t>(byte(i)) << 8 | byte(i + 1);
    if (length < 2 || i + length > d.size()) return std::nullopt;
    if (marker == 0xC0 || marker == 0xC1) {
      if (length < 8 || frame) return std::nullopt;
      std::uint32_t height = static_cast<std::uint32_t>(byte(i + 3)) << 8 | byte(i + 4);
      std::uint32_t width = static_cast<std::uint32_t>(byte(i + 5)) << 8 | byte(i + 6);
      unsigned char components = byte(i + 7);
      if (height == 0 || width == 0 || (components != 1 && components != 3 && components != 4)) return std::nullopt;
      frame = std::pair{width, height};
    }
    i += length;
    if (marker == 0xDA) {
      if (!frame || ++scans > 4) return std::nullopt;
      // Entropy-coded data up to the next marker that is neither stuffing nor a restart.
      for (;;) {
        if (i + 1 >= d.size()) return std::nullopt;
        // Stops with i on the 0xFF, where the outer loop expects a marker to begin.
        if (byte(i) == 0xFF && byte(i + 1) != 0x00 && !(byte(i + 1) >= 0xD0 && byte(i + 1) <= 0xD7)) break;
        ++i;
      }
    }
  }
}

}  // namespace velmoria::documents
