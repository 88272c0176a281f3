// CSV (RFC 4180 quoting) as one pipe table, its first row the header.
#include <vector>

#include "doc_reader/converters.h"

namespace velmoria::doc_reader {

// Walks the bytes once, with quoted telling whether commas and line breaks are data or separators.
// Fields are escaped as they are closed, and the rows go to MarkdownOut::table() together.
Expected<std::string, Refusal> csv_to_markdown(std::string_view in) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  std::size_t bytes_held = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    char c = in[i];
    if (quoted) {
      // A doubled quote inside quotes stands for one: "a""b" yields a"b.
      if (c == '"' && i + 1 < in.size() && in[i + 1] == '"') {
        field.push_back('"');
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field.push_back(c);
      }
      continue;
    }
    if (c == '"' && field.empty()) {
      quoted = true;
    } else if (c == ',') {
      row.push_back(escape_inline(field));
      field.clear();
    } else if (c == '\n' || c == '\r') {
      // CRLF is taken as one line end; otherwise the \n would add an empty row.
      if (c == '\r' && i + 1 < in.size() && in[i + 1] == '\n') ++i;
      row.push_back(escape_inline(field));
      field.clear();
      // The 3 matches the space, space and bar that table() puts around each cell.
      for (const auto& f : row) bytes_held += f.size() + 3;
      rows.push_back(std::move(row));
      row.clear();
      if (bytes_held > kOutputBudget) break;  // the table is already longer than any answer
    } else {
      field.push_back(c);
    }
  }
  // Keeps a last row that has no line break after it.
  if (!field.empty() || !row.empty()) {
    row.push_back(escape_inline(field));
    rows.push_back(std::move(row));
  }
  MarkdownOut out;
  out.table(rows);
  return out.take();
}

}  // namespace velmoria::doc_reader
