#include "mcp_host/command_line.h"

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

}  // namespace velmoria::mcp_host
