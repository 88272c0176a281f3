/*
 * Reads one value in a single pass, holding blanks back until more text proves they are not
 * trailing. The caller's position moves along with it, past continued lines too.
 */
#include "shell/sandbox/git_config_value.h"

#include <cctype>

namespace velmoria::shell {

std::optional<std::string> read_git_config_value(std::string_view text, std::size_t& at) {
  std::string value;
  std::size_t pending_space = 0;
  bool in_quotes = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\n') break;
    if (!in_quotes && (c == ';' || c == '#')) {
      while (at < text.size() && text[at] != '\n') ++at;
      break;
    }
    if (!in_quotes && std::isspace(static_cast<unsigned char>(c))) {
      if (!value.empty()) ++pending_space;
      continue;
    }
    // Blanks held back are written as plain spaces, one for each, so a tab between words becomes a
    // space. Those before a comment or the line's end are never written.
    value.append(pending_space, ' ');
    pending_space = 0;
    if (c == '"') {
      in_quotes = !in_quotes;
      continue;
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    if (++at >= text.size()) return std::nullopt;
    switch (text[at]) {
      case '\n': break;  // continued on the next line
      case '\r':
        // A continuation may end in CRLF; both characters are consumed.
        if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
        else return std::nullopt;
        break;
      case '\\': value += '\\'; break;
      case '"': value += '"'; break;
      case 'n': value += '\n'; break;
      case 't': value += '\t'; break;
      case 'b': value += '\b'; break;
      default: return std::nullopt;
    }
  }
  // A newline inside quotes ends the loop too, so an unclosed quote is refused at its own line.
  if (in_quotes) return std::nullopt;
  return value;
}

}  // namespace velmoria::shell
