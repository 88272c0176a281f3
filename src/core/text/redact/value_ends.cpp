#include "core/text/redact/value_ends.h"

#include <algorithm>

#include "core/text/redact/char_kinds.h"

namespace velmoria::text::redaction {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_line_end(std::string_view text, std::size_t at) {
  return at >= text.size() || text[at] == '\n' || text[at] == '\r';
}
std::size_t after_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}
std::size_t line_start(std::string_view text, std::size_t at) {
  while (at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r') --at;
  return at;
}

}  // namespace

std::size_t indentation_of_line(std::string_view text, std::size_t at) {
  const std::size_t start = line_start(text, at);
  return after_blanks(text, start) - start;
}

std::size_t words_to_line_end(std::string_view text, std::size_t end) {
  std::size_t reached = end;
  for (std::size_t at = end;;) {
    if (is_line_end(text, at)) return reached;
    if (!is_blank(text[at])) return end;  // a sign glued to the value ends it
    const std::size_t word = after_blanks(text, at);
    if (is_line_end(text, word) || text[word] == '#') return reached;
    std::size_t word_end = word;
    for (; word_end < text.size() && !is_blank(text[word_end]) && !is_line_end(text, word_end); ++word_end)
      if (std::string_view(",;}\"'\\").find(text[word_end]) != std::string_view::npos) return end;
    reached = at = word_end;
  }
}

bool only_words_follow(std::string_view text, std::size_t end) {
  std::size_t words = 0;
  for (std::size_t at = end; !is_line_end(text, at);) {
    const std::size_t word = after_blanks(text, at);
    if (is_line_end(text, word)) break;
    if (word == at) return false;
    std::size_t word_end = word;
    while (word_end < text.size() && class_of(text[word_end]) != CharClass::other) ++word_end;
    if (word_end == word) return false;
    ++words;
    // The string that holds the line closes after its last word (echo 'NAME=a b c' >> .env too).
    if (word_end < text.size() && (text[word_end] == '"' || text[word_end] == '\'')) break;
    // Letters and digits only: an option, a path, an operator or a quote is a command's.
    if (word_end < text.size() && !is_blank(text[word_end]) && !is_line_end(text, word_end)) return false;
    at = word_end;
  }
  return words >= 2;
}

std::size_t continued_value_end(std::string_view text, std::size_t end) {
  // The backslash may be escaped itself, as a JSON string holds a shell line ("straw\\" and a break).
  while (end > 0 && text[end - 1] == '\\' && end < text.size() && text[end] == '\n') {
    std::size_t run = end + 1;
    while (run < text.size() && !is_blank(text[run]) && !is_line_end(text, run) &&
           std::string_view("&;|\"'<>()").find(text[run]) == std::string_view::npos)
      ++run;
    if (run == end + 1) break;
    end = run;
  }
  return end;
}

std::size_t shell_word_end(std::string_view text, std::size_t at, std::size_t longest) {
  const std::size_t limit = std::min(text.size(), at + longest);
  const bool whole_text = limit == text.size();
  const std::size_t start = at;
  text = text.substr(0, limit);
  // A quote glued after the word's first signs and never closed in the whole text closes one
  // opened before the word (a line break decoded inside $'…'): the word ends at it.
  const auto unclosed = [&](std::size_t quote) { return whole_text && quote > start; };
  while (at < text.size()) {
    const char c = text[at];
    if (is_blank(c) || c == '\n' || c == '\r' || std::string_view(";&|<>()").find(c) != std::string_view::npos) return at;
    if (c == '$' && at + 1 < text.size() && (text[at + 1] == '(' || text[at + 1] == '{')) {
      // A substitution is one piece of the word, to the bracket that closes it.
      const char open = text[at + 1];
      const char close = open == '(' ? ')' : '}';
      std::size_t depth = 0;
      for (at += 1; at < text.size(); ++at) {
        if (text[at] == open) ++depth;
        else if (text[at] == close && --depth == 0) break;
      }
      at = std::min(at + 1, text.size());
    } else if (c == '\\') {
      at = std::min(at + 2, text.size());
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', at + 1);
      if (close == std::string_view::npos && unclosed(at)) return at;
      at = close == std::string_view::npos ? text.size() : close + 1;
    } else if (c == '"') {
      const std::size_t quote = at++;
      while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
      if (at >= text.size() && unclosed(quote)) return quote;
      at = std::min(at + 1, text.size());
    } else {
      ++at;
    }
  }
  return whole_text ? std::min(at, text.size()) : std::string_view::npos;
}

std::size_t quoted_word_value_end(std::string_view text, std::size_t name_begin, std::size_t value_begin,
                                  std::size_t longest) {
  if (name_begin == 0 || (text[name_begin - 1] != '\'' && text[name_begin - 1] != '"')) return std::string_view::npos;
  const std::size_t quote_at = name_begin - 1;
  const char quote = text[quote_at];
  const bool ansi = quote == '\'' && quote_at > 0 && text[quote_at - 1] == '$';
  const std::size_t open = ansi ? quote_at - 1 : quote_at;
  if (open > 0 && std::string_view(" \t\n\r=(;|&").find(text[open - 1]) == std::string_view::npos)
    return std::string_view::npos;
  // The word before it: a shell's -c (-c, -lc, -ec) or eval takes a command line.
  std::size_t before = open;
  while (before > 0 && is_blank(text[before - 1])) --before;
  std::size_t word = before;
  while (word > 0 && !is_blank(text[word - 1]) && !is_line_end(text, word - 1)) --word;
  const std::string_view previous = text.substr(word, before - word);
  if (previous == "eval" || (previous.size() >= 2 && previous.front() == '-' && previous.back() == 'c' &&
                             std::all_of(previous.begin() + 1, previous.end(), [](char c) { return c >= 'a' && c <= 'z'; })))
    return std::string_view::npos;
  for (std::size_t at = value_begin; at < text.size() && at - value_begin <= longest; ++at) {
    const char c = text[at];
    if (c == '\n' || c == '\r') return at;
    if (c == '\\' && at + 1 < text.size()) {
      if (text[at + 1] == 'n' || text[at + 1] == 'r') return at;
      // Inside double quotes and $'…' an escaped sign is the value's; inside single quotes a
      // backslash is a byte like another.
      if (quote == '"' || ansi) ++at;
      continue;
    }
    if (c == quote) return at;
  }
  return std::string_view::npos;
}

std::optional<Span> braced_value(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '{') return std::nullopt;
  for (std::size_t k = at + 1; !is_line_end(text, k); ++k) {
    if (text[k] != '}') continue;
    if (k + 1 < text.size() && text[k + 1] == '}') {
      ++k;
      continue;
    }
    if (k + 1 < text.size() && text[k + 1] != ';' && !is_line_end(text, k + 1)) return std::nullopt;
    return Span{at + 1, k};
  }
  return std::nullopt;
}

std::size_t placeholder_end(std::string_view text, std::size_t at) {
  if (at >= text.size() || text[at] != '<') return std::string_view::npos;
  for (std::size_t k = at + 1; k < text.size() && k - at <= 64 && !is_line_end(text, k); ++k) {
    if (text[k] == '>') return k + 1;
    if (text[k] == '<') break;
  }
  return std::string_view::npos;
}

Span block_scalar(std::string_view text, std::size_t from, std::size_t key_indentation) {
  Span content{from, from};
  bool any = false;
  for (std::size_t at = from; at < text.size();) {
    std::size_t line_end = at;
    while (!is_line_end(text, line_end)) ++line_end;
    const std::size_t first = after_blanks(text, at);
    if (first < line_end) {
      if (first - at <= key_indentation) break;
      if (!any) content.begin = first;
      any = true;
      content.end = line_end;
    }
    at = line_end;
    if (text.substr(at).starts_with("\r\n")) at += 2;
    else if (at < text.size()) ++at;
  }
  return any ? content : Span{from, from};
}

}  // namespace velmoria::text::redaction
