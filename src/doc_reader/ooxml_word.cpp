// Word documents: paragraphs with heading styles, numbered and bulleted paragraphs as list items,
// bold and italic runs, hyperlinks through the part's relationships, and tables.
#include <map>

#include "doc_reader/converters.h"
#include "doc_reader/zip_parts.h"

namespace velmoria::doc_reader {
namespace {

struct WordContext {
  std::map<std::string, std::string, std::less<>> links;
};

bool flag_on(const pugi::xml_node& props, std::string_view name) {
  for (auto child : props.children()) {
    if (local(child) != name) continue;
    std::string_view val = child.attribute("w:val").value();
    return val.empty() || (val != "0" && val != "false" && val != "none");
  }
  return false;
}

std::string run_text(const pugi::xml_node& run) {
  std::string text;
  for (auto child : run.children()) {
    auto name = local(child);
    if (name == "t") text += child.text().get();
    else if (name == "tab") text += " ";
    else if (name == "br" || name == "cr") text += " ";
  }
  return text;
}

std::string paragraph_text(const pugi::xml_node& paragraph, const WordContext& ctx, int depth = 0) {
  std::string out;
  if (depth > kMaxXmlDepth) return out;
  for (auto child : paragraph.children()) {
    auto name = local(child);
    if (name == "r") {
      bool bold = false, italic = false;
      if (auto props = child.child("w:rPr")) {
        bold = flag_on(props, "b");
        italic = flag_on(props, "i");
      }
      auto raw = run_text(child);
      auto body = escape_inline(raw);
      // Spaces at a run's edges separate it from its neighbours; they stay outside the emphasis.
      if (!raw.empty() && raw.front() == ' ' && !body.empty()) out += ' ';
      out += emphasis(body, bold, italic);
      if (!raw.empty() && raw.back() == ' ') out += ' ';
    } else if (name == "hyperlink") {
      auto text = paragraph_text(child, ctx, depth + 1);
      auto id = ctx.links.find(std::string_view(child.attribute("r:id").value()));
      out += id == ctx.links.end() ? text : link(text, id->second);
    } else if (name == "ins" || name == "smartTag" || name == "sdt" || name == "sdtContent" || name == "fldSimple") {
      out += paragraph_text(child, ctx, depth + 1);
    }
  }
  return collapse_space(out);
}

int heading_level(const pugi::xml_node& paragraph) {
  std::string_view style = paragraph.child("w:pPr").child("w:pStyle").attribute("w:val").value();
  if (style == "Title") return 1;
  for (std::string_view prefix : {"Heading", "heading"}) {
    if (style.starts_with(prefix) && style.size() == prefix.size() + 1 && style.back() >= '1' && style.back() <= '6')
      return style.back() - '0';
  }
  return 0;
}

void body(const pugi::xml_node& node, const WordContext& ctx, MarkdownOut& out, int depth) {
  if (depth > kMaxXmlDepth) return;
  for (auto child : node.children()) {
    if (out.full()) return;
    auto name = local(child);
    if (name == "p") {
      auto text = paragraph_text(child, ctx);
      if (int level = heading_level(child)) {
        out.heading(level, text);
      } else if (auto num = child.child("w:pPr").child("w:numPr")) {
        out.list_item(text, num.child("w:ilvl").attribute("w:val").as_int());
      } else if (std::string_view(child.child("w:pPr").child("w:pStyle").attribute("w:val").value()).starts_with("List")) {
        out.list_item(text);
      } else {
        out.block(text);
      }
    } else if (name == "tbl") {
      std::vector<std::vector<std::string>> rows;
      for (auto tr : child.children("w:tr")) {
        std::vector<std::string> row;
        for (auto tc : tr.children("w:tc")) {
          std::string cell;
          for (auto p : tc.children("w:p")) {
            auto text = paragraph_text(p, ctx);
            if (!text.empty()) cell += (cell.empty() ? "" : " ") + text;
          }
          row.push_back(cell);
        }
        rows.push_back(std::move(row));
      }
      out.table(rows);
    } else if (name == "sdt" || name == "sdtContent" || name == "customXml") {
      body(child, ctx, out, depth + 1);
    }
  }
}

}  // namespace

Expected<std::string, Refusal> docx_to_markdown(std::string_view bytes) {
  auto zip = TRY(ZipParts::open(bytes));
  auto doc = TRY(zip.xml("word/document.xml"));
  if (!doc) return std::unexpected(malformed("the package has no document part"));
  WordContext ctx;
  for (auto& [id, target] : TRY(relationships(zip, "word/_rels/document.xml.rels"))) ctx.links.emplace(id, target);
  MarkdownOut out;
  body(doc->document_element().child("w:body"), ctx, out, 0);
  return out.take();
}

}  // namespace velmoria::doc_reader
