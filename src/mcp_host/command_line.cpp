#include "mcp_host/command_line.h"

#include <fmt/format.h>

namespace velmoria::mcp_host {

namespace {
bool separates(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
// Inside double quotes a backslash escapes only these; before anything else it stays itself.
bool escapable_in_double_quotes(char c) { return c == '"' || c == '\\' || c == '$' || c == '`' || c == '\n'; }
}  // namespace

Expected<std::vector<std::string>, std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a word has begun, even one that turns out empty ("")
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (separates(c)) {
      if (in_word) words.push_back(std::move(word));
      word.clear();
      in_word = false;
    } else if (c == '\\') {
      if (i + 1 == line.size())
        return std::unexpected(std::string(
            "The command ends with a backslash that stands before nothing. Remove it, or put each argument on its own "
            "line in Arguments."));
      ++i;
      if (line[i] == '\n') continue;  // a line break after a backslash joins the two lines
      word += line[i];
      in_word = true;
    } else if (c == '\'' || c == '"') {
      const std::size_t opened = i;
      in_word = true;
      for (++i; i < line.size() && line[i] != c; ++i) {
        if (c == '"' && line[i] == '\\' && i + 1 < line.size() && escapable_in_double_quotes(line[i + 1])) {
          ++i;
          if (line[i] == '\n') continue;
        }
        word += line[i];
      }
      if (i == line.size())
        return std::unexpected(std::string(
            line[opened] == '"'
                ? "The command has a double quote (\") that is not closed. Close it, or put each argument on its own "
                  "line in Arguments."
                : "The command has a single quote (') that is not closed. Close it, or put each argument on its own "
                  "line in Arguments."));
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(std::move(word));
  return words;
}

namespace {

// What follows the home folder's part of the word, "/" included; none when the word does not
// begin with one. `own` tells "~" and $HOME (this member's home) from "~name" (another's).
std::optional<std::string_view> after_home(std::string_view word, bool& own) {
  own = true;
  for (std::string_view lead : {"${HOME}", "$HOME"})
    if (word.starts_with(lead)) {
      const std::string_view rest = word.substr(lead.size());
      if (rest.empty() || rest.front() == '/') return rest;
      return std::nullopt;  // another variable ($HOMEBREW)
    }
  if (!word.starts_with('~')) return std::nullopt;
  const std::size_t slash = word.find('/');
  own = slash == 1 || word.size() == 1;
  return slash == std::string_view::npos ? std::string_view() : word.substr(slash);
}

}  // namespace

std::optional<std::string> unexpanded_home(std::string_view program, std::optional<std::string_view> home) {
  bool own = true;
  const auto rest = after_home(program, own);
  if (!rest) return std::nullopt;
  if (own && home && home->starts_with('/'))
    return fmt::format(
        "Velmoria does not expand $HOME or ~ in a tool server's command, so {} names no program. Write the full path "
        "({}{}) instead.",
        program, *home, *rest);
  return fmt::format(
      "Velmoria does not expand $HOME or ~ in a tool server's command, so {} names no program. Write the full path "
      "instead, beginning with the home folder.",
      program);
}

}  // namespace velmoria::mcp_host
