// PDF text, page by page, through poppler; an encrypted document is refused.
#include <poppler-document.h>
#include <poppler-page.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "doc_reader/converters.h"

namespace velmoria::doc_reader {

namespace {

bool blank(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return inline_byte(c) == kSpaceByte; });
}

}  // namespace

Expected<std::string, Refusal> pdf_to_markdown(std::string_view bytes) {
  if (!bytes.starts_with("%PDF-")) return std::unexpected(malformed("not a PDF document"));
  // poppler reads the caller's bytes in place; they outlive the document.
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) return std::unexpected(malformed("the PDF cannot be read"));
  if (doc->is_locked() || doc->is_encrypted()) return std::unexpected(malformed("the PDF is encrypted"));
  MarkdownOut out;
  std::string paragraph;
  int pages = doc->pages();
  for (int i = 0; i < pages && !out.full(); ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const auto utf8 = page->text().to_utf8();
    const std::string_view text(utf8.data(), utf8.size());
    paragraph.clear();
    std::size_t start = 0;
    // Lines of a page; an empty line ends a paragraph.
    while (start <= text.size()) {
      auto end = text.find('\n', start);
      auto line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      if (blank(line)) {
        out.block(escape_inline(paragraph));
        paragraph.clear();
      } else {
        if (!paragraph.empty()) paragraph.push_back(' ');
        paragraph.append(line);
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    out.block(escape_inline(paragraph));
  }
  return out.take();
}

}  // namespace velmoria::doc_reader
