#include "doc_reader/markdown_out.h"

#include <algorithm>
#include <array>

namespace velmoria::doc_reader {

void MarkdownOut::block(std::string_view s) {
  if (s.empty() || full()) return;
  if (!text_.empty()) text_.append("\n\n");
  text_.append(s);
  last_was_item_ = false;
}

void MarkdownOut::heading(int level, std::string_view s) {
  if (s.empty()) return;
  block(std::string(static_cast<std::size_t>(std::clamp(level, 1, 6)), '#') + " " + std::string(s));
}

void MarkdownOut::list_item(std::string_view s, int depth) {
  if (s.empty() || full()) return;
  // Consecutive items stay one list: a single line break between them.
  if (!text_.empty()) text_.append(last_was_item_ ? "\n" : "\n\n");
  text_.append(std::string(static_cast<std::size_t>(std::clamp(depth, 0, 8)) * 2, ' '));
  text_.append("- ");
  text_.append(s);
  last_was_item_ = true;
  return;
}

void MarkdownOut::table(const std::vector<std::vector<std::string>>& rows) {
  if (rows.empty() || full()) return;
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.size());
  if (width == 0) return;
  std::string out;
  auto cell = [](std::string_view text) {
    std::string c;
    for (char ch : collapse_space(text)) {
      if (ch == '|' && (c.empty() || c.back() != '\\')) c += "\\|";
      else c.push_back(ch);
    }
    return c;
  };
  for (std::size_t r = 0; r < rows.size(); ++r) {
    out += "|";
    for (std::size_t i = 0; i < width; ++i) out += " " + (i < rows[r].size() ? cell(rows[r][i]) : std::string()) + " |";
    out += "\n";
    if (r == 0) {
      out += "|";
      for (std::size_t i = 0; i < width; ++i) out += " --- |";
      out += "\n";
    }
    if (out.size() > kOutputBudget) break;
  }
  out.pop_back();
  block(out);
}

namespace {

// Runs of whitespace become one space, none at either end; with `escape`, each Markdown marker
// gets its backslash. Plain runs are copied whole: these run over every character of a document.
std::string fold_spaces(std::string_view text, bool escape) {
  std::string out;
  out.reserve(text.size() + (escape ? text.size() / 8 : 0));
  bool space = false;
  for (std::size_t i = 0, n = text.size(); i < n;) {
    auto kind = inline_byte(text[i]);
    if (kind == kSpaceByte) {
      space = !out.empty();
      ++i;
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    if (kind == kEscapedByte && escape) {
      out.push_back('\\');
      out.push_back(text[i++]);
      continue;
    }
    // A run goes on through plain bytes and through single spaces between them, copied as they are.
    auto copied = [&](std::size_t at) {
      auto next = inline_byte(text[at]);
      return next == kPlainByte || (next == kEscapedByte && !escape);
    };
    auto end = i + 1;
    while (end < n && (copied(end) || (text[end] == ' ' && end + 1 < n && copied(end + 1)))) end += copied(end) ? 1 : 2;
    out.append(text, i, end - i);
    i = end;
  }
  return out;
}

}  // namespace

std::string collapse_space(std::string_view text) { return fold_spaces(text, false); }

std::string escape_inline(std::string_view text) { return fold_spaces(text, true); }

std::string link(std::string_view text, std::string_view url) {
  bool web = url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
  if (!web || text.empty() || url.find_first_of(" ()<>\n") != std::string_view::npos) return std::string(text);
  return "[" + std::string(text) + "](" + std::string(url) + ")";
}

std::string emphasis(std::string_view text, bool bold, bool italic) {
  if (text.empty()) return {};
  // Emphasis markers must touch the text, so the surrounding spaces stay outside them.
  auto begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::string(text);
  auto end = text.find_last_not_of(' ');
  std::string_view marks = bold && italic ? "***" : bold ? "**" : italic ? "*" : "";
  std::string out;
  out.reserve(text.size() + 2 * marks.size());
  out.append(text.substr(0, begin)).append(marks).append(text.substr(begin, end - begin + 1)).append(marks);
  out.append(text.substr(end + 1));
  return out;
}

}  // namespace velmoria::doc_reader
