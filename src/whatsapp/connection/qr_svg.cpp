#include "whatsapp/connection/qr_svg.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <string>

namespace velmoria::whatsapp {

namespace {

constexpr int kQuietZone = 4;
constexpr int kMinimumPixels = 232;

struct QrFree {
  void operator()(QRcode* code) const { QRcode_free(code); }
};

std::unique_ptr<QRcode, QrFree> encode(std::string_view text) {
  // The string form lets the encoder pick numeric, alphanumeric and byte segments; it stops at a
  // NUL byte, so text holding one is encoded whole as bytes.
  if (text.find('\0') == std::string_view::npos) {
    std::string owned(text);
    return std::unique_ptr<QRcode, QrFree>(QRcode_encodeString(owned.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
  }
  return std::unique_ptr<QRcode, QrFree>(QRcode_encodeData(static_cast<int>(text.size()),
                                                           reinterpret_cast<const unsigned char*>(text.data()), 0,
                                                           QR_ECLEVEL_M));
}

}  // namespace

std::optional<std::string> qr_svg(std::string_view text) {
  if (text.size() > 8192) return std::nullopt;  // far beyond version 40 in any mode
  auto code = encode(text);
  if (!code) return std::nullopt;
  const int width = code->width;
  const int across = width + 2 * kQuietZone;
  const int module = std::max(1, (kMinimumPixels + across - 1) / across);
  const int pixels = across * module;

  std::string svg;
  svg.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(width) * 4 + 256);
  const std::string size = std::to_string(pixels);
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + size + "\" height=\"" + size +
         "\" viewBox=\"0 0 " + std::to_string(across) + " " + std::to_string(across) +
         "\" shape-rendering=\"crispEdges\">";
  svg += "<rect width=\"" + std::to_string(across) + "\" height=\"" + std::to_string(across) + "\" fill=\"#ffffff\"/>";
  svg += "<path fill=\"#000000\" d=\"";
  // One rectangle per horizontal run of dark modules keeps the document small.
  for (int y = 0; y < width; ++y) {
    int x = 0;
    while (x < width) {
      if (!(code->data[y * width + x] & 1)) {
        ++x;
        continue;
      }
      int end = x;
      while (end < width && (code->data[y * width + end] & 1)) ++end;
      svg += "M" + std::to_string(x + kQuietZone) + " " + std::to_string(y + kQuietZone) + "h" +
             std::to_string(end - x) + "v1h-" + std::to_string(end - x) + "z";
      x = end;
    }
  }
  svg += "\"/></svg>";
  return svg;
}

}  // namespace velmoria::whatsapp
