/*
 * Checks the text a member supplies and formats it as quoted `key: value` lines. The validators
 * return the trimmed text or a refusal, most of them naming the field by its `label`. Free text
 * goes through `check_representable`, and `quote` depends on that: it escapes only the apostrophe,
 * so line breaks and control characters have to be refused earlier.
 */
#include "commands/trips/write_checks.h"

#include <fmt/format.h>

#include "commands/trips/bound.h"
#include "commands/trips/frontmatter.h"
#include "commands/trips/itinerary.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::trips {

IpcError refusal(std::string sentence) { return IpcError::sentence(IpcError::Kind::Runtime, std::move(sentence)); }

bool is_master(std::string_view scope_id) { return text::ascii_iequals(scope_id, "master"); }

// The first check gives slashes and dots their own sentence; the loop then limits the rest to
// ASCII, so "é" is refused. " kyoto-2026 " comes back as "kyoto-2026".
Expected<std::string, IpcError> validated_slug(std::string_view text) {
  auto slug = trim(text);
  if (!is_single_path_segment(slug)) return std::unexpected(refusal("A trip id must be one plain name, with no slashes or dots."));
  for (char c : slug)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return std::unexpected(refusal("A trip id can use letters, numbers, hyphens and underscores."));
  return std::string(slug);
}

// Counts code points, not bytes: "Kyōto" is 5 characters in 6 bytes. The whole text is scanned
// before anything is refused, so length is reported first, then a line break, then a control
// character. A tab counts as a control character.
Expected<void, IpcError> check_representable(std::string_view text, std::string_view label) {
  std::size_t chars = 0;
  bool line_break = false, control = false;
  for (std::size_t pos = 0; pos < text.size();) {
    auto unit = text::decode_utf8_at(text, pos);
    // Moves on by at least one byte, so a unit of length zero cannot stall the loop.
    pos += unit.length ? unit.length : 1;
    ++chars;
    char32_t c = unit.code_point;
    if (c == '\n' || c == '\r') line_break = true;
    else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) control = true;
  }
  if (chars > kMaxTextChars)
    return std::unexpected(refusal(fmt::format("{} is too long \u2014 keep it under {} characters.", label, kMaxTextChars)));
  if (line_break) return std::unexpected(refusal(fmt::format("{} has to stay on one line.", label)));
  if (control) return std::unexpected(refusal(fmt::format("{} contains a character Wayfen cannot store.", label)));
  return {};
}

Expected<std::string, IpcError> required_scalar(std::string_view text, std::string_view label) {
  auto t = trim(text);
  if (t.empty()) return std::unexpected(refusal(fmt::format("{} cannot be empty.", label)));
  TRY_VOID(check_representable(t, label));
  return std::string(t);
}

// Blank text means no value and is not an error, unlike in `required_scalar`.
Expected<std::optional<std::string>, IpcError> optional_scalar(const std::optional<std::string>& text,
                                                               std::string_view label) {
  if (!text || is_blank(*text)) return std::optional<std::string>();
  auto t = trim(*text);
  TRY_VOID(check_representable(t, label));
  return std::optional<std::string>(t);
}

// The date is parsed only to prove it is real; the member's trimmed text is returned as written.
Expected<std::string, IpcError> validated_date(std::string_view text, std::string_view label) {
  auto t = trim(text);
  if (!parse_date(t)) return std::unexpected(refusal(fmt::format("{} has to be a real date, like 2026-10-08.", label)));
  return std::string(t);
}

// Blank names are dropped, so {" x ", "", "y"} gives "x, y". A comma inside a name is refused
// because it is the separator.
Expected<std::optional<std::string>, IpcError> optional_companions(const std::optional<std::vector<std::string>>& names) {
  if (!names) return std::optional<std::string>();
  std::string joined;
  for (const auto& name : *names) {
    auto n = trim(name);
    if (n.empty()) continue;
    TRY_VOID(check_representable(n, "A companion's name"));
    if (n.find(',') != std::string_view::npos) return std::unexpected(refusal("A companion's name cannot contain a comma."));
    if (!joined.empty()) joined += ", ";
    joined += n;
  }
  if (joined.empty()) return std::optional<std::string>();
  // Names that each fit the limit can exceed it once joined, so the list is checked again.
  TRY_VOID(check_representable(joined, "The companions list"));
  return std::optional(std::move(joined));
}

// Doubles each apostrophe, as YAML single-quoted text requires: it's becomes 'it''s'.
std::string quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// An absent value writes no line at all, so the key is left out instead of standing empty.
void optional_line(std::string& out, std::string_view indent, std::string_view key,
                   const std::optional<std::string>& value) {
  if (!value) return;
  out += indent;
  out += key;
  out += ": ";
  out += quote(*value);
  out += '\n';
}

}  // namespace velmoria::trips
