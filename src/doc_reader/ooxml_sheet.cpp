// Workbooks: a heading and a pipe table per sheet, cells placed by their reference, shared and
// inline strings resolved.
#include <map>

#include "doc_reader/converters.h"
#include "doc_reader/zip_parts.h"

namespace velmoria::doc_reader {
namespace {

// These two limits bound one sheet's table: a cell at column index 256 or beyond is dropped, and
// rows past the first 5000 are not read.
constexpr std::size_t kMaxColumns = 256;
constexpr std::size_t kMaxRows = 5000;

// Joins the t elements at any depth below the node in document order, whatever their prefix, so a
// string split into formatted runs comes back whole.
std::string all_text(const pugi::xml_node& node) {
  std::string out;
  for (auto t : node.select_nodes(".//*[local-name()='t']")) out += t.node().text().get();
  return out;
}

// "BC12" -> column 54 (0-based 54), or none.
std::optional<std::size_t> column_of(std::string_view ref) {
  // Letters act as base-26 digits running from 1 to 26: B gives 2, C gives 2 * 26 + 3 = 55, and
  // the final minus one makes 54. The scan stops at the first character that is not a capital
  // letter, and more than three letters are refused.
  std::size_t col = 0, letters = 0;
  for (char c : ref) {
    if (c >= 'A' && c <= 'Z') {
      col = col * 26 + static_cast<std::size_t>(c - 'A' + 1);
      if (++letters > 3) return std::nullopt;
    } else {
      break;
    }
  }
  if (letters == 0) return std::nullopt;
  return col - 1;
}

}  // namespace

Expected<std::string, Refusal> xlsx_to_markdown(std::string_view bytes) {
  auto zip = TRY(ZipParts::open(bytes));
  auto workbook = TRY(zip.xml("xl/workbook.xml"));
  if (!workbook) return std::unexpected(malformed("the package has no workbook part"));
  // Maps a relationship id to a part path. A missing relationships part leaves this empty, and
  // then no sheet resolves.
  std::map<std::string, std::string> targets;
  for (auto& [id, target] : TRY(relationships(zip, "xl/_rels/workbook.xml.rels")))
    targets[id] = resolve_part("xl/workbook.xml", target);
  // Cells refer to these strings by position, so an empty one must still take its place.
  std::vector<std::string> shared;
  if (auto strings = TRY(zip.xml("xl/sharedStrings.xml"))) {
    for (auto si : strings->document_element().children())
      if (local(si) == "si") shared.push_back(all_text(si));
  }
  MarkdownOut out;
  for (auto sheet : workbook->document_element().child("sheets").children()) {
    if (out.full()) break;
    std::string name = sheet.attribute("name").value();
    // A sheet whose id or part cannot be found is left out before its heading is written.
    auto target = targets.find(sheet.attribute("r:id").value());
    if (target == targets.end()) continue;
    auto part = TRY(zip.xml(target->second));
    if (!part) continue;
    out.heading(2, escape_inline(name));
    std::vector<std::vector<std::string>> rows;
    for (auto row : part->document_element().child("sheetData").children()) {
      if (local(row) != "row") continue;
      if (rows.size() >= kMaxRows) break;
      std::vector<std::string> cells;
      for (auto c : row.children()) {
        if (local(c) != "c") continue;
        // A cell without a usable reference goes just after the last column filled so far.
        auto column = column_of(c.attribute("r").value()).value_or(cells.size());
        if (column >= kMaxColumns) continue;
        std::string type = c.attribute("t").value();
        std::string value;
        if (type == "s") {
          // With no index stored, the default is the largest value, which fails the range check
          // and leaves the cell empty instead of picking string 0.
          auto index = static_cast<std::size_t>(c.child("v").text().as_ullong(~0ull));
          if (index < shared.size()) value = shared[index];
        } else if (type == "inlineStr") {
          value = all_text(c.child("is"));
        } else if (type == "b") {
          value = c.child("v").text().as_int() ? "TRUE" : "FALSE";
        } else {
          // The stored text is written as it is, without applying the cell's number format.
          value = c.child("v").text().get();
        }
        // Growing to the column fills gaps with empty cells: A1 followed by D1 gives four cells,
        // two of them empty.
        if (cells.size() <= column) cells.resize(column + 1);
        cells[column] = escape_inline(value);
      }
      rows.push_back(std::move(cells));
    }
    out.table(rows);
  }
  return out.take();
}

}  // namespace velmoria::doc_reader
