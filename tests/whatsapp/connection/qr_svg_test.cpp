// The pairing QR code is drawn to SVG, rasterised by rsvg-convert and read back by zbarimg: what a
// phone's camera would read is exactly the text the bridge gave.
#include "whatsapp/connection/qr_svg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/child_process.h"
#include "support/temp_dir.h"

namespace velmoria::whatsapp {
namespace {

using velmoria::testing::TempDir;

std::string decode(const std::string& svg, const TempDir& dir) {
  ChildOptions bounded;
  bounded.timeout = std::chrono::seconds{30};
  const auto svg_path = dir / "code.svg";
  const auto png_path = dir / "code.png";
  {
    std::ofstream out(svg_path, std::ios::binary);
    out << svg;
  }
  auto raster = run_child({"rsvg-convert", "-o", png_path.string(), svg_path.string()}, bounded);
  if (!raster || !raster->succeeded()) return "<rsvg-convert failed>";
  auto read = run_child({"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", png_path.string()}, bounded);
  if (!read || !read->succeeded()) return "<zbarimg failed>";
  std::string text = read->stdout_text;
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

int attribute(const std::string& svg, const std::string& name) {
  auto at = svg.find(" " + name + "=\"");
  if (at == std::string::npos) return -1;
  return std::stoi(svg.substr(at + name.size() + 3));
}

TEST(WhatsAppQr, DecodesBackToTheBridgeText) {
  const std::string long_pairing_text =
      "2@Q1w2E3r4T5y6U7i8O9p0AsDfGhJkLzXcVbNm+/==,AbCdEfGhIjKlMnOpQrStUvWxYz0123456789+/=,"
      "ZyXwVuTsRqPoNmLkJiHgFeDcBa9876543210+/=,MTIzNDU2Nzg5MA==";
  const std::string cases[] = {
      "1",                          // the smallest code
      "0123456789012345678901234",  // digits: numeric mode
      long_pairing_text,            // mixed text of a real pairing code's length
      "caf\xc3\xa9 \xe2\x9c\x93",   // UTF-8 text travels as its bytes
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    auto svg = qr_svg(text);
    ASSERT_TRUE(svg);
    TempDir dir("wa-qr");
    EXPECT_EQ(decode(*svg, dir), text);
  }
}

TEST(WhatsAppQr, IsAtLeast232PixelsWithWhiteQuietZone) {
  for (const std::string& text : {std::string("1"), std::string(600, 'x')}) {
    auto svg = qr_svg(text);
    ASSERT_TRUE(svg);
    const int width = attribute(*svg, "width");
    EXPECT_GE(width, 232);
    EXPECT_EQ(width, attribute(*svg, "height"));
    EXPECT_NE(svg->find("fill=\"#ffffff\""), std::string::npos);
    EXPECT_NE(svg->find("fill=\"#000000\""), std::string::npos);
    // The first dark module sits inside the four-module quiet zone.
    EXPECT_NE(svg->find("d=\"M4 4h"), std::string::npos) << svg->substr(0, 400);
  }
  // Version 1 is 21 modules, 29 with the quiet zone: 8 px modules, 232 px.
  EXPECT_EQ(attribute(*qr_svg("1"), "width"), 232);
}

TEST(WhatsAppQr, TextTooLongForAnyVersionGivesNothing) {
  EXPECT_FALSE(qr_svg(std::string(3000, 'x')));
  EXPECT_FALSE(qr_svg(std::string(100000, 'x')));
}

}  // namespace
}  // namespace velmoria::whatsapp
