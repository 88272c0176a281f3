#include "core/downloads/data_name.h"

#include <array>
#include <utility>

#include "core/text/unicode_text.h"

namespace velmoria {

namespace {

constexpr std::string_view kScheme = "data:";

// The usual extension of the media types a page hands out as data; others get none.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kExtensions{{
    {"text/plain", ".txt"},
    {"text/csv", ".csv"},
    {"text/html", ".html"},
    {"text/markdown", ".md"},
    {"text/calendar", ".ics"},
    {"application/json", ".json"},
    {"application/pdf", ".pdf"},
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/gif", ".gif"},
    {"image/svg+xml", ".svg"},
    {"image/webp", ".webp"},
}};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const int high = text[i] == '%' && i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
    const int low = high >= 0 ? hex_value(text[i + 2]) : -1;
    if (low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The media type before the first ";" or ",", lowered; "text/plain" when the address names none.
std::string media_type(std::string_view after_scheme) {
  const std::string_view type = after_scheme.substr(0, after_scheme.find_first_of(";,"));
  return type.empty() ? std::string("text/plain") : text::ascii_lower(type);
}

// The name without the extension the engine adds from the media type ("15,paid" of "15,paid.csv").
std::string_view stem_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.empty() || extension.size() > 5) return name;
  for (char c : extension)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return name;
  return name.substr(0, dot);
}

// Whether `guess` is made of the address's last piece: all of it, or its start (the engine cuts a
// long one), as written or percent-decoded, with or without an extension after it.
bool made_from_piece(std::string_view guess, std::string_view piece) {
  const std::string decoded = percent_decoded(piece);
  for (std::string_view name : {guess, stem_of(guess)}) {
    if (name.empty()) continue;
    if (piece.starts_with(name) || std::string_view(decoded).starts_with(name)) return true;
  }
  return false;
}

}  // namespace

std::string data_download_name(std::string_view uri, std::string_view suggested) {
  if (uri.size() < kScheme.size() || !text::ascii_iequals(uri.substr(0, kScheme.size()), kScheme))
    return std::string(suggested);
  const std::string_view after_scheme = uri.substr(kScheme.size());
  const std::string_view piece = after_scheme.substr(after_scheme.rfind('/') + 1);
  const bool made_up = suggested.empty() || made_from_piece(suggested, piece);
  if (!made_up) return std::string(suggested);
  const std::string type = media_type(after_scheme);
  for (const auto& [known, extension] : kExtensions)
    if (type == known) return "download" + std::string(extension);
  return "download";
}

}  // namespace velmoria
