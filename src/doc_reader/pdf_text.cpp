// PDF text, page by page, through poppler; an encrypted document is refused.
#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>
#include <vector>

#include "doc_reader/converters.h"

namespace velmoria::doc_reader {

Expected<std::string, Refusal> pdf_to_markdown(std::string_view bytes) {
  if (!bytes.starts_with("%PDF-")) return std::unexpected(malformed("not a PDF document"));
  std::vector<char> data(bytes.begin(), bytes.end());
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(data.data(), static_cast<int>(data.size())));
  if (!doc) return std::unexpected(malformed("the PDF cannot be read"));
  if (doc->is_locked() || doc->is_encrypted()) return std::unexpected(malformed("the PDF is encrypted"));
  MarkdownOut out;
  int pages = doc->pages();
  for (int i = 0; i < pages && !out.full(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    auto utf8 = page->text().to_utf8();
    std::string text(utf8.begin(), utf8.end());
    std::string paragraph;
    std::size_t start = 0;
    // Lines of a page; an empty line ends a paragraph.
    while (start <= text.size()) {
      auto end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (collapse_space(line).empty()) {
        out.block(escape_inline(paragraph));
        paragraph.clear();
      } else {
        paragraph += (paragraph.empty() ? "" : " ") + line;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    out.block(escape_inline(paragraph));
  }
  return out.take();
}

}  // namespace velmoria::doc_reader
