// OpenDocument text, spreadsheets and presentations from their content part.
#include "doc_reader/converters.h"
#include "doc_reader/zip_parts.h"

namespace velmoria::doc_reader {
namespace {

// Repeat counts come from the file and can be huge for padding, so each one is cut to this before
// cells or rows are copied.
constexpr int kMaxRepeat = 256;

// Returns text that is already escaped and may hold link markup. Callers therefore fold its white
// space with collapse_space; escaping it again would double the backslashes. Past the depth limit
// a subtree gives empty text.
std::string inline_text(const pugi::xml_node& node, int depth = 0) {
  std::string out;
  if (depth > kMaxXmlDepth) return out;
  for (auto child : node.children()) {
    if (child.type() == pugi::node_pcdata) {
      out += escape_inline(child.value());
      // escape_inline trims its result, so a closing space is put back; otherwise "see " followed
      // by a span would run into the span's first word.
      if (std::string_view(child.value()).ends_with(' ')) out += ' ';
      continue;
    }
    // An element not named below adds nothing, and its children are not visited.
    auto name = std::string_view(child.name());
    if (name == "text:s" || name == "text:tab" || name == "text:line-break") out += ' ';
    else if (name == "text:a") out += link(inline_text(child, depth + 1), child.attribute("xlink:href").value());
    else if (name == "text:span" || name == "text:bookmark-ref" || name == "text:ruby") out += inline_text(child, depth + 1);
  }
  return out;
}

// The search covers all depths because rows can sit inside header or group elements instead of
// directly under the table.
std::vector<std::vector<std::string>> table_rows(const pugi::xml_node& table) {
  std::vector<std::vector<std::string>> rows;
  for (auto row : table.select_nodes(".//table:table-row")) {
    // A missing attribute means one row.
    int repeat = std::min(row.node().attribute("table:number-rows-repeated").as_int(1), kMaxRepeat);
    std::vector<std::string> cells;
    for (auto cell : row.node().children("table:table-cell")) {
      std::string text;
      // A cell's paragraphs become one line, since a table cell has no room for blocks.
      for (auto p : cell.children("text:p")) text += (text.empty() ? "" : " ") + inline_text(p);
      int columns = std::min(cell.attribute("table:number-columns-repeated").as_int(1), kMaxRepeat);
      for (int i = 0; i < columns; ++i) cells.push_back(text);
    }
    // Trailing empty cells and rows are how sheets pad to their full width: drop them.
    while (!cells.empty() && cells.back().empty()) cells.pop_back();
    // A row left with no cells is not added at all, wherever it stands in the table.
    for (int i = 0; i < repeat && !cells.empty(); ++i) rows.push_back(cells);
  }
  return rows;
}

// The two counters differ: list_depth grows only on entering a list and sets the indent, while
// depth grows on each recursion and bounds it. A paragraph in an outermost list has list_depth 1
// and is written as an item of depth 0.
void text_body(const pugi::xml_node& node, MarkdownOut& out, int list_depth, int depth) {
  if (depth > kMaxXmlDepth) return;
  for (auto child : node.children()) {
    if (out.full()) return;
    std::string_view name = child.name();
    if (name == "text:h") out.heading(child.attribute("text:outline-level").as_int(1), collapse_space(inline_text(child)));
    else if (name == "text:p") list_depth > 0 ? out.list_item(collapse_space(inline_text(child)), list_depth - 1)
                                              : out.block(collapse_space(inline_text(child)));
    else if (name == "text:list") text_body(child, out, list_depth + 1, depth + 1);
    else if (name == "text:list-item" || name == "text:section") text_body(child, out, list_depth, depth + 1);
    else if (name == "table:table") out.table(table_rows(child));
  }
}

}  // namespace

Expected<std::string, Refusal> opendocument_to_markdown(std::string_view bytes, Format format) {
  auto zip = TRY(ZipParts::open(bytes));
  auto content = TRY(zip.xml("content.xml"));
  if (!content) return std::unexpected(malformed("the package has no content part"));
  // If an expected element is missing, pugixml hands back an empty node, and the loops below
  // simply find nothing.
  auto body = content->document_element().child("office:body");
  MarkdownOut out;
  if (format == Format::Odt) {
    text_body(body.child("office:text"), out, 0, 0);
  } else if (format == Format::Ods) {
    for (auto table : body.child("office:spreadsheet").children("table:table")) {
      // A sheet name is a raw attribute, so it is escaped here, unlike the results of inline_text.
      out.heading(2, escape_inline(table.attribute("table:name").value()));
      out.table(table_rows(table));
    }
  } else {
    int number = 0;
    for (auto page : body.child("office:presentation").children("draw:page")) {
      out.heading(2, "Slide " + std::to_string(++number));
      // Paragraphs at any depth of the page are taken in document order, so list items on a slide
      // become plain blocks.
      for (auto p : page.select_nodes(".//text:p")) out.block(collapse_space(inline_text(p.node())));
    }
  }
  return out.take();
}

}  // namespace velmoria::doc_reader
