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

// One paragraph's text, written as its runs are read: one space wherever runs leave white space
// between them, none at either end.
class ParagraphText {
 public:
  void space() { pending_ = pending_ || !out_.empty(); }
  // The buffer to append visible text to, after the space owed before it.
  std::string& put() {
    if (pending_) out_.push_back(' ');
    pending_ = false;
    return out_;
  }
  void text(std::string_view s) {
    if (!s.empty()) put().append(s);
  }
  std::string take() { return std::move(out_); }

 private:
  std::string out_;
  bool pending_ = false;
};

// A run's text straight into the paragraph, in one pass over its pieces: Markdown markers escaped,
// white space folded, the emphasis marks around what shows. A space at the run's very start or end
// separates it from its neighbours and stays outside the marks.
class RunWriter {
 public:
  RunWriter(ParagraphText& out, std::string_view marks) : out_(out), marks_(marks) {}

  void piece(std::string_view s) {
    if (s.empty()) return;
    if (!seen_) lead_ = s.front() == ' ';
    seen_ = true;
    last_ = s.back();
    for (std::size_t i = 0, n = s.size(); i < n;) {
      const auto kind = inline_byte(s[i]);
      if (kind == kSpaceByte) {
        gap_ = started_;
        ++i;
        continue;
      }
      std::string& buf = open();
      if (kind == kEscapedByte) {
        buf.push_back('\\');
        buf.push_back(s[i++]);
        continue;
      }
      // Plain bytes, and single spaces between them, are copied as one stretch.
      auto end = i + 1;
      while (end < n) {
        if (inline_byte(s[end]) == kPlainByte) {
          ++end;
        } else if (s[end] == ' ' && end + 1 < n && inline_byte(s[end + 1]) == kPlainByte) {
          end += 2;
        } else {
          break;
        }
      }
      buf.append(s, i, end - i);
      i = end;
    }
  }

  void finish() {
    if (started_) out_.put().append(marks_);
    if (seen_ && last_ == ' ') out_.space();
  }

 private:
  std::string& open() {
    if (!started_) {
      if (lead_) out_.space();
      started_ = true;
      gap_ = false;
      return out_.put().append(marks_);
    }
    std::string& buf = out_.put();
    if (gap_) buf.push_back(' ');
    gap_ = false;
    return buf;
  }

  ParagraphText& out_;
  std::string_view marks_;
  bool seen_ = false, lead_ = false, started_ = false, gap_ = false;
  char last_ = 0;
};

void write_run(const pugi::xml_node& run, ParagraphText& out) {
  bool bold = false, italic = false;
  if (auto props = run.child("w:rPr")) {
    bold = flag_on(props, "b");
    italic = flag_on(props, "i");
  }
  RunWriter writer(out, bold && italic ? "***" : bold ? "**" : italic ? "*" : "");
  for (auto child : run.children()) {
    auto name = local(child);
    if (name == "t") writer.piece(child.text().get());
    else if (name == "tab" || name == "br" || name == "cr") writer.piece(" ");
  }
  writer.finish();
}

std::string paragraph_text(const pugi::xml_node& paragraph, const WordContext& ctx, int depth = 0);

void write_paragraph(const pugi::xml_node& paragraph, const WordContext& ctx, ParagraphText& out, int depth) {
  for (auto child : paragraph.children()) {
    auto name = local(child);
    if (name == "r") {
      write_run(child, out);
    } else if (name == "hyperlink") {
      // A link's text and a marked-up stretch are each trimmed on their own before they join.
      auto text = paragraph_text(child, ctx, depth + 1);
      auto id = ctx.links.find(std::string_view(child.attribute("r:id").value()));
      out.text(id == ctx.links.end() ? text : link(text, id->second));
    } else if (name == "ins" || name == "smartTag" || name == "sdt" || name == "sdtContent" || name == "fldSimple") {
      out.text(paragraph_text(child, ctx, depth + 1));
    }
  }
}

std::string paragraph_text(const pugi::xml_node& paragraph, const WordContext& ctx, int depth) {
  ParagraphText out;
  if (depth <= kMaxXmlDepth) write_paragraph(paragraph, ctx, out, depth);
  return out.take();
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
