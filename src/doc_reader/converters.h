// One converter per document format, each turning the file's bytes into Markdown.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "doc_reader/markdown_out.h"

namespace velmoria::doc_reader {

enum class Format { Docx, Xlsx, Pptx, Odt, Ods, Odp, Epub, Rtf, Pdf, Csv, LegacyWord, LegacyPowerPoint, LegacySheet };

// The reader's format argument: "docx", "xlsx", "pptx", "odt", "ods", "odp", "epub", "rtf",
// "pdf", "csv", "doc", "ppt", "xls".
std::optional<Format> format_named(std::string_view name);

// Every format but PDF, which is refused here: its converter is velmoria_doc_reader_pdf's, linked
// only by the program that reads PDFs (pdf_to_markdown).
Expected<std::string, Refusal> convert(Format format, std::string_view bytes);

Expected<std::string, Refusal> docx_to_markdown(std::string_view bytes);
Expected<std::string, Refusal> xlsx_to_markdown(std::string_view bytes);
Expected<std::string, Refusal> pptx_to_markdown(std::string_view bytes);
Expected<std::string, Refusal> opendocument_to_markdown(std::string_view bytes, Format format);
Expected<std::string, Refusal> epub_to_markdown(std::string_view bytes);
Expected<std::string, Refusal> rtf_to_markdown(std::string_view bytes);
Expected<std::string, Refusal> pdf_to_markdown(std::string_view bytes);
Expected<std::string, Refusal> csv_to_markdown(std::string_view bytes);

}  // namespace velmoria::doc_reader
