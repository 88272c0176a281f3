/*
 * Cuts a text into lines without copying them, takes "---" on the first line as the opening and
 * the next such line as the close, then reads keys between the two and joins the rest as the body.
 * The result tells apart a text with no block, a block left open and a parsed one. Line views
 * point into the caller's text, but a parsed result owns its strings.
 */
#include "personal_brain/journal_frontmatter.h"

#include <vector>

#include "core/text/unicode_text.h"

namespace velmoria::personal_brain {
namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  if (text.empty()) return lines;
  std::size_t start = 0;
  for (;;) {
    const auto nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (nl == std::string_view::npos) {
      // A final line feed ends the last line; it does not start an empty one.
      if (!line.empty()) lines.push_back(line);
      break;
    }
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

std::string_view trim(std::string_view s) { return text::trim_unicode_whitespace(s); }

}  // namespace

FrontMatterResult parse_frontmatter(std::string_view text) {
  const auto lines = split_lines(text);
  if (lines.empty() || trim(lines[0]) != "---") return NoFrontMatter{};
  std::size_t close = 0;
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (trim(lines[i]) == "---") {
      close = i;
      break;
    }
  if (close == 0) return FrontMatterError{kUnterminatedFrontMatter};
  FrontMatter fm;
  for (std::size_t i = 1; i < close; ++i) {
    const std::string_view line = lines[i];
    const auto colon = line.find(':');
    if (trim(line).empty() || colon == std::string_view::npos) continue;
    // Only the first colon splits: "at: 10:30" gives the key "at" and the value "10:30".
    const std::string_view key = trim(line.substr(0, colon));
    std::string_view value = trim(line.substr(colon + 1));
    // The length check keeps a lone quote from matching itself as both ends.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // A repeated key keeps its last value.
    fm.keys[std::string(key)] = std::string(value);
  }
  std::string body;
  for (std::size_t i = close + 1; i < lines.size(); ++i) {
    if (i > close + 1) body += '\n';
    body += lines[i];
  }
  fm.body = std::string(trim(body));
  return fm;
}

}  // namespace velmoria::personal_brain
