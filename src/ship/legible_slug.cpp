/*
 * Turns any text into a lower-case slug of ASCII letters, digits and dashes, going one UTF-8
 * character at a time so that a multi-byte character gives one dash.
 */
#include "ship/legible_slug.h"

namespace velmoria::ship {
namespace {

// The byte length of the UTF-8 character at the start of `text`; 1 for a byte that begins none.
std::size_t character_length(std::string_view text) {
  // Needs a non-empty `text`. A character that is cut off or has a wrong continuation byte counts
  // as 1, so the caller always moves forward.
  const auto lead = static_cast<unsigned char>(text.front());
  std::size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
  if (length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
  return length;
}

std::string trim_dashes(std::string text) {
  const auto first = text.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of('-') - first + 1);
}

}  // namespace

std::string legible_slug(std::string_view name) {
  std::string slug;
  while (!name.empty()) {
    const char c = name.front();
    if (c >= 'A' && c <= 'Z')
      slug += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
      slug += c;
    else
      slug += '-';
    name.remove_prefix(character_length(name));
  }
  slug = trim_dashes(std::move(slug));
  // The slug is pure ASCII by now, so the cut cannot split a character, but it can leave a dash at
  // the end.
  slug = trim_dashes(slug.substr(0, 24));
  return slug.empty() ? std::string("teammate") : slug;
}

}  // namespace velmoria::ship
