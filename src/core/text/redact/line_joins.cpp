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

// Whether the run before `end` is a name given a value (an environment dump's next line,
// AWS_DEFAULT_REGION=eu-west-1; a YAML key): "=" before a value, not a key's padding, or ":".
bool names_a_value_at(std::string_view text, std::size_t end) {
  if (end + 1 >= text.size()) return false;
  if (text[end] == ':') return true;
  return text[end] == '=' && std::string_view("= \t\r\n\"'").find(text[end + 1]) == std::string_view::npos;
}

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

std::optional<Tracked> join_broken_runs(std::string_view text, const std::vector<Span>& origin,
                                        std::span<const std::string_view> prefixes) {
  if (text.find_first_of("\n\r\\\"'") == std::string_view::npos) return std::nullopt;
  // Whether a known key's start opens at i: at a run's start or after a sign inside it ("x-AKIA").
  auto prefix_at = [&](std::size_t i) {
    if (i > 0 && class_of(text[i - 1]) != CharClass::other) return false;
    const std::string_view rest = text.substr(i);
    for (std::string_view prefix : prefixes)
      if (rest.starts_with(prefix)) return true;
    return false;
  };
  auto run_at = [&](std::size_t i) {
    std::size_t end = i;
    while (end < text.size() && is_key_char(text[end])) ++end;
    return text.substr(i, end - i);
  };
  const bool identity = origin.empty();
  Tracked out;
  bool joined = false;
  std::size_t copied = 0;  // what of the text is in `out`, once a break was taken out
  auto copy_to = [&](std::size_t end) {
    out.text.append(text, copied, end - copied);
    for (std::size_t k = copied; k < end; ++k) out.origin.push_back(identity ? Span{k, k + 1} : origin[k]);
    copied = end;
  };
  bool opened = false;  // the run being read holds a known key's start
  for (std::size_t i = 0; i < text.size();) {
    if (is_key_char(text[i])) {
      opened = opened || prefix_at(i);
      ++i;
      continue;
    }
    if (opened && i > 0 && is_key_char(text[i - 1])) {
      const std::size_t after = after_break(text, i);
      // A next line that opens a known key of its own starts that key, not this one's rest; one
      // that reads as words or a number goes on with the text, as a broken key's rest does not.
      if (after != std::string_view::npos && after < text.size() && is_key_char(text[after]) && !prefix_at(after) &&
          !reads_as_words(run_at(after)) && !names_a_value_at(text, after + run_at(after).size())) {
        if (!joined) {
          out.text.reserve(text.size());
          out.origin.reserve(text.size());
          joined = true;
        }
        copy_to(i);
        copied = after;
        i = after;
        continue;  // the run goes on past the break
      }
    }
    opened = false;
    ++i;
  }
  if (!joined) return std::nullopt;
  copy_to(text.size());
  return out;
}

}  // namespace velmoria::text::redaction
