// Presentations: a section per slide in the presentation's order, each paragraph of its shapes.
#include <map>

#include "doc_reader/converters.h"
#include "doc_reader/zip_parts.h"

namespace velmoria::doc_reader {

// Follows the slide id list through the relationships to each part, so slides come in presentation
// order whatever their parts are called.
Expected<std::string, Refusal> pptx_to_markdown(std::string_view bytes) {
  auto zip = TRY(ZipParts::open(bytes));
  auto presentation = TRY(zip.xml("ppt/presentation.xml"));
  if (!presentation) return std::unexpected(malformed("the package has no presentation part"));
  std::map<std::string, std::string> targets;
  for (auto& [id, target] : TRY(relationships(zip, "ppt/_rels/presentation.xml.rels")))
    targets[id] = resolve_part("ppt/presentation.xml", target);
  MarkdownOut out;
  int number = 0;
  for (auto slide : presentation->document_element().child("p:sldIdLst").children()) {
    if (out.full()) break;
    auto target = targets.find(slide.attribute("r:id").value());
    if (target == targets.end()) continue;
    auto part = TRY(zip.xml(target->second));
    if (!part) continue;
    // The number grows only for slides that were found, so the headings count up without gaps.
    out.heading(2, "Slide " + std::to_string(++number));
    // Matching on the namespace instead of a prefix picks out DrawingML paragraphs at any depth,
    // including those in grouped shapes and tables.
    for (auto p : part->select_nodes("//*[local-name()='p' and namespace-uri()='http://schemas.openxmlformats.org/drawingml/2006/main']")) {
      std::string text;
      // Runs are joined with nothing between them, because one word may be split over several.
      for (auto t : p.node().select_nodes(".//*[local-name()='t']")) text += t.node().text().get();
      out.block(escape_inline(text));
    }
  }
  return out.take();
}

}  // namespace velmoria::doc_reader
