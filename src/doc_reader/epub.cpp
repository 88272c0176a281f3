// EPUB books: the spine's XHTML chapters in reading order, headings, paragraphs, lists, links,
// emphasis and tables.
#include <map>

#include "doc_reader/converters.h"
#include "doc_reader/zip_parts.h"

namespace velmoria::doc_reader {
namespace {

// Drops the namespace prefix through local() and lowers the case, so the tag comparisons below
// need only one spelling.
std::string lower_local(const pugi::xml_node& node) {
  std::string name(local(node));
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

// Flattens everything below a node into one line of Markdown text, recursing through tags it does
// not know so that their text is kept. Past kMaxXmlDepth a subtree yields nothing, which bounds
// the recursion.
std::string inline_html(const pugi::xml_node& node, int depth = 0) {
  std::string out;
  if (depth > kMaxXmlDepth) return out;
  for (auto child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      std::string_view v = child.value();
      // escape_inline() trims both ends, so an edge space is put back here; without it, "see
      // <b>this</b>" would join into "see**this**". Doubled spaces are folded later by
      // collapse_space().
      if (!v.empty() && (v.front() == ' ' || v.front() == '\n')) out += ' ';
      out += escape_inline(v);
      if (!v.empty() && (v.back() == ' ' || v.back() == '\n')) out += ' ';
      continue;
    }
    auto name = lower_local(child);
    if (name == "script" || name == "style") continue;
    if (name == "br") out += ' ';
    else if (name == "a") out += link(collapse_space(inline_html(child, depth + 1)), child.attribute("href").value());
    else if (name == "strong" || name == "b") out += emphasis(inline_html(child, depth + 1), true, false);
    else if (name == "em" || name == "i") out += emphasis(inline_html(child, depth + 1), false, true);
    else out += inline_html(child, depth + 1);
  }
  return out;
}

// Walks block elements in document order and writes each to out. Containers it does not know, such
// as div or section, are entered, while text lying directly in them is passed over because only
// elements are handled.
void html_blocks(const pugi::xml_node& node, MarkdownOut& out, int list_depth, int depth) {
  if (depth > kMaxXmlDepth) return;
  for (auto child : node.children()) {
    if (out.full()) return;
    if (child.type() != pugi::node_element) continue;
    auto name = lower_local(child);
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      out.heading(name[1] - '0', collapse_space(inline_html(child)));
    } else if (name == "p" || name == "blockquote" || name == "pre") {
      out.block(collapse_space(inline_html(child)));
    } else if (name == "ul" || name == "ol") {
      html_blocks(child, out, list_depth + 1, depth + 1);
    } else if (name == "li") {
      // A list raises list_depth before its items are seen, so items of an outermost list have 1
      // and are written at depth 0. The max covers an li outside any list, which has 0.
      out.list_item(collapse_space(inline_html(child)), std::max(0, list_depth - 1));
    } else if (name == "table") {
      std::vector<std::vector<std::string>> rows;
      // The descendant search also reaches rows inside thead, tbody or tfoot; cells are then taken
      // only from a row's direct children.
      for (auto tr : child.select_nodes(".//*[local-name()='tr']")) {
        std::vector<std::string> row;
        for (auto cell : tr.node().children()) {
          auto cell_name = lower_local(cell);
          if (cell_name == "td" || cell_name == "th") row.push_back(collapse_space(inline_html(cell)));
        }
        rows.push_back(std::move(row));
      }
      out.table(rows);
    } else if (name == "script" || name == "style" || name == "head") {
      continue;
    } else {
      html_blocks(child, out, list_depth, depth + 1);
    }
  }
}

}  // namespace

// Follows the book's own chain: the container names the package file, its manifest maps ids to
// part paths, and its spine lists those ids in reading order. A missing container or package
// refuses the book, while a missing chapter is only skipped.
Expected<std::string, Refusal> epub_to_markdown(std::string_view bytes) {
  auto zip = TRY(ZipParts::open(bytes));
  auto container = TRY(zip.xml("META-INF/container.xml"));
  if (!container) return std::unexpected(malformed("the book has no container"));
  // Matching on local-name() finds the elements whatever namespace prefix the book uses.
  auto rootfile = container->select_node("//*[local-name()='rootfile']");
  std::string opf_path = rootfile ? rootfile.node().attribute("full-path").value() : "";
  if (opf_path.empty()) return std::unexpected(malformed("the book names no package"));
  auto opf = TRY(zip.xml(opf_path));
  if (!opf) return std::unexpected(malformed("the book's package is missing"));
  std::map<std::string, std::string> manifest;
  // Each href is resolved with the package's path. If an id occurs twice, the later item replaces
  // the earlier one.
  for (auto item : opf->select_nodes("//*[local-name()='manifest']/*[local-name()='item']"))
    manifest[item.node().attribute("id").value()] = resolve_part(opf_path, item.node().attribute("href").value());
  MarkdownOut out;
  for (auto ref : opf->select_nodes("//*[local-name()='spine']/*[local-name()='itemref']")) {
    // Checked before the next chapter is read, so no further parts are unpacked and parsed once
    // the output is full.
    if (out.full()) break;
    auto found = manifest.find(ref.node().attribute("idref").value());
    if (found == manifest.end()) continue;
    auto chapter = TRY(zip.xml(found->second));
    if (!chapter) continue;
    auto body = chapter->select_node("//*[local-name()='body']");
    if (body) html_blocks(body.node(), out, 0, 0);
  }
  return out.take();
}

}  // namespace velmoria::doc_reader
