#include "core/text/redact/line_joins.h"

#include <string_view>

#include "core/text/redact/char_kinds.h"

namespace velmoria::text::redaction {

namespace {

bool is_key_char(char c) { return class_of(c) != CharClass::other || c == '_' || c == '-'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Where a string join at `at` ends: a closing quote, blanks and line breaks, "+", blanks and line
// breaks, the same quote opening again. npos when none stands there.
std::size_t after_string_join(std::string_view text, std::size_t at) {
  if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return std::string_view::npos;
  const char quote = text[at];
  std::size_t k = at + 1;
  auto blanks = [&] {
    while (k < text.size() && (is_blank(text[k]) || text[k] == '\n' || text[k] == '\r')) ++k;
  };
  blanks();
  if (k >= text.size() || text[k] != '+') return std::string_view::npos;
  ++k;
  blanks();
  if (k >= text.size() || text[k] != quote) return std::string_view::npos;
  return k + 1;
}

// Where the break at `at` ends with the next line's indentation, or npos.
std::size_t after_break(std::string_view text, std::size_t at) {
  std::size_t after = after_line_break(text, at);
  if (after == std::string_view::npos) return after_string_join(text, at);
  while (after < text.size() && is_blank(text[after])) ++after;
  return after;
}

}  // namespace

std::size_t after_line_break(std::string_view text, std::size_t at) {
  if (text.substr(at).starts_with("\r\n")) return at + 2;
  if (at < text.size() && (text[at] == '\n' || text[at] == '\r')) return at + 1;
  std::size_t k = at;
  while (k < text.size() && text[k] == '\\') ++k;
  if (k == at || k >= text.size()) return std::string_view::npos;
  if (text[k] == '\n') return k + 1;
  if (text[k] == 'n') return k + 1;
  if (text[k] == 'r') {
    std::size_t n = k + 1;
    while (n < text.size() && text[n] == '\\') ++n;
    if (n > k + 1 && n < text.size() && text[n] == 'n') return n + 1;
    return k + 1;
  }
  return std::string_view::npos;
}

std::optional<Tracked> join_broken_runs(std::string_view text, const std::vector<Span>& origin) {
  if (text.find_first_of("\n\r\\\"'") == std::string_view::npos) return std::nullopt;
  // The break after i, when one stands between two key characters there.
  auto break_after = [&](std::size_t i) -> std::size_t {
    if (i == 0 || !is_key_char(text[i - 1])) return std::string_view::npos;
    const std::size_t after = after_break(text, i);
    return after != std::string_view::npos && after < text.size() && is_key_char(text[after]) ? after
                                                                                               : std::string_view::npos;
  };
  std::size_t first = 0;
  while (first < text.size() && break_after(first) == std::string_view::npos) ++first;
  if (first >= text.size()) return std::nullopt;
  const bool identity = origin.empty();
  Tracked out;
  out.text.reserve(text.size());
  out.origin.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (i >= first) {
      if (const std::size_t after = break_after(i); after != std::string_view::npos) {
        i = after;
        continue;
      }
    }
    out.text += text[i];
    out.origin.push_back(identity ? Span{i, i + 1} : origin[i]);
    ++i;
  }
  return out;
}

}  // namespace velmoria::text::redaction
