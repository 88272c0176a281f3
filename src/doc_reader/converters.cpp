/*
 * Maps a format name to a Format and hands the document's bytes to the converter for it. Formats
 * without a converter here end in a refusal, not in empty text.
 */
#include "doc_reader/converters.h"

namespace velmoria::doc_reader {

std::optional<Format> format_named(std::string_view name) {
  static constexpr std::pair<std::string_view, Format> names[] = {
      {"docx", Format::Docx}, {"xlsx", Format::Xlsx}, {"pptx", Format::Pptx}, {"odt", Format::Odt},
      {"ods", Format::Ods},   {"odp", Format::Odp},   {"epub", Format::Epub}, {"rtf", Format::Rtf},
      {"pdf", Format::Pdf},   {"csv", Format::Csv},   {"doc", Format::LegacyWord},
      {"ppt", Format::LegacyPowerPoint},              {"xls", Format::LegacySheet}};
  // The match is exact and case-sensitive: "docx" is found, while "DOCX" and ".docx" give nothing.
  for (auto [n, f] : names)
    if (n == name) return f;
  return std::nullopt;
}

Expected<std::string, Refusal> convert(Format format, std::string_view bytes) {
  switch (format) {
    case Format::Docx: return docx_to_markdown(bytes);
    case Format::Xlsx: return xlsx_to_markdown(bytes);
    case Format::Pptx: return pptx_to_markdown(bytes);
    case Format::Odt:
    case Format::Ods:
    // The three OpenDocument kinds share one converter, which is told the format as well.
    case Format::Odp: return opendocument_to_markdown(bytes, format);
    case Format::Epub: return epub_to_markdown(bytes);
    case Format::Rtf: return rtf_to_markdown(bytes);
    case Format::Pdf: return std::unexpected(malformed("PDF documents are read by velmoria-doc-reader-pdf"));
    case Format::Csv: return csv_to_markdown(bytes);
    case Format::LegacyWord:
    case Format::LegacyPowerPoint:
    // Leaves the switch for the shared refusal below. A new Format value without a case would end
    // there too, with a message about legacy formats.
    case Format::LegacySheet: break;
  }
  // The binary Office formats have no reader here; the document opens in its own application.
  return std::unexpected(malformed("legacy Office formats are not read"));
}

}  // namespace velmoria::doc_reader
