// A bounded preview of one document: text and Markdown read as they are, PDF bytes checked by
// signature, Office, OpenDocument, RTF, EPUB and CSV converted by the reader program in a child
// process, iWork documents by the preview they carry, everything else left to its own application.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/context.h"
#include "core/record.h"
#include "documents/catalog.h"
#include "documents/open_document.h"

namespace velmoria::documents {

struct DocumentPreview {
  PreviewKind kind = PreviewKind::NativeOnly;
  std::optional<std::string> content;
  std::optional<std::string> mime_type;
  bool truncated = false;
  VELMORIA_RECORD(DocumentPreview, "")
  static constexpr auto fields() {
    return std::tuple{field("kind", &DocumentPreview::kind), field("content", &DocumentPreview::content),
                      field("mimeType", &DocumentPreview::mime_type), field("truncated", &DocumentPreview::truncated)};
  }
  static DocumentPreview native_only(std::optional<std::string> mime, bool truncated) {
    return {PreviewKind::NativeOnly, std::nullopt, std::move(mime), truncated};
  }
  bool operator==(const DocumentPreview&) const = default;
};

inline constexpr std::size_t kMarkdownReadBytes = 262'144;
inline constexpr std::size_t kTextReadBytes = 2'097'152;
inline constexpr std::size_t kPdfBytes = 10'485'760;
inline constexpr std::size_t kOfficeBytes = 33'554'432;
inline constexpr std::size_t kEmbeddedPreviewBytes = 10'485'760;
inline constexpr std::uint64_t kMaxJpegPixels = 16'000'000;
inline constexpr std::size_t kExtractedMarkdownBytes = 262'144;

std::optional<std::string> office_mime_type(std::string_view extension);
std::string binary_mime_type(std::string_view extension);
std::optional<std::string> native_mime_type(std::string_view extension);
std::string text_mime_type(std::string_view extension);
// The reader's format argument for an extension; none when the reader takes no such format.
std::optional<std::string> reader_format(std::string_view extension);

struct ReadyInput {
  DocumentPreview preview;
};
struct OfficeInput {
  std::string bytes;
  std::string extension;
};
struct IworkInput {
  std::string bytes;
  std::string extension;
};
using PreviewInput = std::variant<ReadyInput, OfficeInput, IworkInput>;

Expected<PreviewInput, IpcError> read_preview_input(const OpenedDocument& document);

// What the reader answered: Markdown, or a refusal that says whether a resource limit was reached.
struct ReaderAnswer {
  std::optional<std::string> markdown;
  bool limit = false;
  // Only the beginning of the reader's Markdown was kept: the answer is cut whatever its size.
  bool partial = false;
};
using DocumentReader = std::function<ReaderAnswer(const std::string& format, const std::string& bytes)>;

// Runs velmoria-doc-reader with a 20-second deadline.
DocumentReader reader_program(std::filesystem::path program);
// The reader beside the running program, else VELMORIA_DOC_READER, else by name in PATH.
std::filesystem::path locate_reader_program(const Context& context);

DocumentPreview finish_preview(PreviewInput input, const DocumentReader& reader);

// Empty `<a id="…"></a>` anchors removed, and the text cut to the answer's bound at a line break.
std::string strip_empty_anchors(std::string_view markdown);
std::pair<std::string, bool> cut_markdown(std::string markdown);

}  // namespace velmoria::documents
