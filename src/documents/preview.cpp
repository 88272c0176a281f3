/*
 * Turns an opened document into a preview in two steps. read_preview_input does the work that
 * needs the descriptor: it reads within byte limits and either finishes the preview or returns the
 * raw bytes of an office or iWork file. finish_preview then works from those bytes alone, looking
 * for a preview embedded in an iWork archive or passing an office file to a DocumentReader.
 * reader_program makes such a reader out of a child program, whose path locate_reader_program
 * finds. Where no content can be shown, the answer is often a native-only preview instead of an
 * error.
 */
#include "documents/preview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "core/child_process.h"
#include "core/own_program.h"
#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "documents/jpeg_frame.h"
#include "documents/zip_shape.h"

namespace velmoria::documents {
namespace fs = std::filesystem;
namespace {

IpcError unreadable() { return IpcError::runtime("document preview could not be read"); }

// Reads up to limit + 1 bytes from the descriptor's current offset. The one extra byte lets
// callers tell a file that ends exactly at the limit from a longer one.
Expected<std::string, IpcError> read_up_to(int fd, std::size_t limit) {
  std::string out;
  out.reserve(std::min<std::size_t>(limit + 1, 65'537));
  char buffer[65536];
  while (out.size() <= limit) {
    // With a limit of 100,000, a full first read takes 65,536 bytes and the next asks for 34,465,
    // so the result stops at 100,001.
    auto want = std::min(sizeof buffer, limit + 1 - out.size());
    auto n = ::read(fd, buffer, want);
    // A signal may interrupt the read before any byte arrives; that is no failure, so the read is
    // tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(unreadable());
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

// Whether the last bytes before the bound are the start of one well-formed character that the
// bound cut (and not bytes that are ill-formed whatever follows them).
bool cut_by_the_bound(std::string_view tail) {
  // A UTF-8 character has at most four bytes, so an unfinished one has one to three.
  if (tail.empty() || tail.size() > 3) return false;
  // The second byte of a character has the narrowest range after E0 (A0..), ED (..9F), F0 (90..)
  // and F4 (..8F); one of these three completions fits every well-formed start.
  for (char second : {'\x80', '\x90', '\xA0'}) {
    std::string whole(tail);
    // Only a lone lead byte needs a trial second byte. The tail E2 82 already has one and is just
    // padded to E2 82 80 80, which decodes as three bytes; that is more than the two given, so the
    // character was cut.
    if (whole.size() == 1) whole.push_back(second);
    while (whole.size() < 4) whole.push_back('\x80');
    auto unit = text::decode_utf8_at(whole, 0);
    if (unit.valid && unit.length > tail.size()) return true;
  }
  return false;
}

// The length of `text` without the start of a character that its last bytes hold.
std::size_t without_cut_character(std::string_view text) {
  // For text ending in E2 82, k = 1 sees only 82, which starts no character, and k = 2 matches, so
  // two bytes go. Ill-formed bytes elsewhere are not noticed here; the caller has to validate the
  // rest.
  for (std::size_t k = 1; k <= 3 && k <= text.size(); ++k)
    if (cut_by_the_bound(text.substr(text.size() - k))) return text.size() - k;
  return text.size();
}

// Returns the text and whether it was cut at the limit.
Expected<std::pair<std::string, bool>, IpcError> read_utf8_bounded(int fd, std::size_t limit) {
  auto bytes = TRY(read_up_to(fd, limit));
  auto refusal = [] { return std::unexpected(IpcError::runtime("document text is not valid UTF-8; open it in its native app")); };
  // The whole file was read, so an unfinished character at its end is a real error and not the
  // work of the bound.
  if (bytes.size() <= limit) {
    if (!text::is_valid_utf8(bytes)) return refusal();
    return std::pair{std::move(bytes), false};
  }
  bytes.resize(limit);
  // Cut back to the last whole character; an ill-formed byte before it is still a refusal.
  std::size_t keep = 0;
  // With a limit of 10 and a three-byte character starting at offset 8, decoding fails at 8 with
  // two bytes left, the loop stops, and keep stays 8. A bad sequence with more than three bytes
  // after its start is refused.
  for (std::size_t pos = 0; pos < bytes.size();) {
    auto unit = text::decode_utf8_at(bytes, pos);
    if (!unit.valid) {
      if (cut_by_the_bound(std::string_view(bytes).substr(pos))) break;
      return refusal();
    }
    pos += unit.length;
    keep = pos;
  }
  bytes.resize(keep);
  return std::pair{std::move(bytes), true};
}

// Refuses an oversized file instead of cutting it as read_utf8_bounded does, since the callers
// need the complete bytes.
Expected<std::string, IpcError> read_binary_bounded(int fd, std::size_t limit) {
  auto bytes = TRY(read_up_to(fd, limit));
  if (bytes.size() > limit) return std::unexpected(IpcError::runtime("document is too large for an inline preview"));
  return bytes;
}

// Only the pdf extension can pass, and its signature must stand at the very first byte; any other
// extension is refused whatever the contents.
Expected<void, IpcError> validate_binary_magic(std::string_view bytes, std::string_view extension) {
  if (extension == "pdf" && bytes.size() >= 5 && bytes.starts_with("%PDF-")) return {};
  return std::unexpected(IpcError::runtime("document contents do not match the selected file type"));
}

// Missing also covers read errors. TooLarge is kept apart because embedded_preview reports it as
// truncation.
struct Missing {};
struct TooLarge {};
using Embedded = std::variant<std::string, TooLarge, Missing>;

// Finds a file inside a package folder. "QuickLook/Preview.pdf" splits into the folder "QuickLook"
// and the name "Preview.pdf", so the no-follow flag guards each of the two steps against symbolic
// links.
Embedded package_preview(int package_fd, std::string_view inner) {
  auto slash = inner.rfind('/');
  std::string folder = slash == std::string_view::npos ? "" : std::string(inner.substr(0, slash));
  std::string name(slash == std::string_view::npos ? inner : inner.substr(slash + 1));
  if (name.empty()) return Missing{};
  // The descriptor is duplicated for a top-level name because UniqueFd closes what it holds, and
  // package_fd must stay open for the next lookup.
  UniqueFd dir(folder.empty() ? ::fcntl(package_fd, F_DUPFD_CLOEXEC, 0)
                              : ::openat(package_fd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return Missing{};
  struct stat st{};
  if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return Missing{};
  // The entry may change between the check by name and this open. O_NONBLOCK keeps a FIFO put
  // there from blocking the open, and the fstat that follows checks the file really opened.
  UniqueFd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Missing{};
  if (static_cast<std::uint64_t>(st.st_size) > kEmbeddedPreviewBytes) return TooLarge{};
  auto bytes = read_up_to(file.get(), kEmbeddedPreviewBytes);
  if (!bytes) return Missing{};
  // The file may have grown since fstat, so the bytes actually read are checked too.
  if (bytes->size() > kEmbeddedPreviewBytes) return TooLarge{};
  return std::move(*bytes);
}

// The archive is borrowed and stays open, but the entry handle must be closed on each return after
// zip_fopen_index succeeds.
Embedded iwork_preview(zip_t* archive, const char* entry) {
  zip_int64_t index = zip_name_locate(archive, entry, 0);
  if (index < 0) return Missing{};
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0) return Missing{};
  // The recorded size only allows an early exit. The loop below counts the unpacked bytes itself,
  // so a wrong or absent size cannot make the output grow past the limit by more than one buffer.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > kEmbeddedPreviewBytes) return TooLarge{};
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (!file) return Missing{};
  std::string out;
  char buffer[65536];
  for (;;) {
    auto n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      zip_fclose(file);
      return Missing{};
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > kEmbeddedPreviewBytes) {
      zip_fclose(file);
      return TooLarge{};
    }
  }
  zip_fclose(file);
  return out;
}

// The lookup is passed in so that package folders and zip archives share one order: PDF first,
// then JPEG. An oversized PDF sets truncated, but a usable JPEG still wins and is returned with
// the flag false.
DocumentPreview embedded_preview(const std::function<Embedded(const char*)>& look, std::string_view extension) {
  bool truncated = false;
  auto pdf = look("QuickLook/Preview.pdf");
  if (auto* bytes = std::get_if<std::string>(&pdf)) {
    if (validate_binary_magic(*bytes, "pdf"))
      return {PreviewKind::Pdf, text::base64_encode(*bytes), "application/pdf", false};
  } else if (std::holds_alternative<TooLarge>(pdf)) {
    truncated = true;
  }
  auto jpeg = look("preview.jpg");
  if (auto* bytes = std::get_if<std::string>(&jpeg)) {
    if (auto frame = jpeg_frame_size(*bytes)) {
      // A small JPEG file can unpack to a huge picture, so pixels are limited as well as bytes.
      // The cast comes before the product because 65,535 by 65,535 is 4,294,836,225, too large for
      // a signed 32-bit int.
      if (static_cast<std::uint64_t>(frame->first) * frame->second <= kMaxJpegPixels)
        return {PreviewKind::Image, text::base64_encode(*bytes), "image/jpeg", false};
      truncated = true;
    }
  } else if (std::holds_alternative<TooLarge>(jpeg)) {
    truncated = true;
  }
  return DocumentPreview::native_only(office_mime_type(extension), truncated);
}

// The archive reads straight from the caller's bytes, which must outlive it and stay unchanged.
// Once opened, the archive owns the source, so the source is freed here only when opening fails.
// Returns null on failure.
zip_t* open_zip(const std::string& bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (source && !archive) zip_source_free(source);
  zip_error_fini(&error);
  return archive;
}

}  // namespace

// Matching is exact: the extension must come in lower case and without its dot. No value means the
// type is not listed.
std::optional<std::string> office_mime_type(std::string_view e) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"rtf", "application/rtf"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odp", "application/vnd.oasis.opendocument.presentation"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"epub", "application/epub+zip"},
      {"key", "application/vnd.apple.keynote"},
      {"pages", "application/vnd.apple.pages"},
      {"numbers", "application/vnd.apple.numbers"}};
  for (auto [ext, mime] : table)
    if (ext == e) return std::string(mime);
  return std::nullopt;
}

std::string binary_mime_type(std::string_view e) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"pdf", "application/pdf"}, {"png", "image/png"},   {"jpg", "image/jpeg"},    {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},       {"bmp", "image/bmp"},   {"tif", "image/tiff"},    {"tiff", "image/tiff"},
      {"svg", "image/svg+xml"},   {"webp", "image/webp"}, {"heic", "image/heic"}};
  for (auto [ext, mime] : table)
    if (ext == e) return std::string(mime);
  return "application/octet-stream";
}

// Unlike binary_mime_type, this gives no value for an unknown extension, and none for pdf.
std::optional<std::string> native_mime_type(std::string_view e) {
  if (auto office = office_mime_type(e)) return office;
  for (std::string_view image : {"png", "jpg", "jpeg", "gif", "bmp", "tif", "tiff", "svg", "webp", "heic"})
    if (image == e) return binary_mime_type(e);
  return std::nullopt;
}

std::string text_mime_type(std::string_view e) {
  if (e == "md" || e == "mdx" || e == "markdown") return "text/markdown";
  if (e == "csv") return "text/csv";
  if (e == "tsv") return "text/tab-separated-values";
  return "text/plain";
}

// Several extensions share one reader format, such as docm and docx. Some listed here, docm among
// them, have no row in office_mime_type, so their previews can carry no MIME type.
std::optional<std::string> reader_format(std::string_view e) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"doc", "doc"},   {"docx", "docx"}, {"docm", "docx"}, {"odt", "odt"},   {"pdf", "pdf"},   {"ppt", "ppt"},
      {"pps", "ppt"},   {"pot", "ppt"},   {"pptx", "pptx"}, {"pptm", "pptx"}, {"ppsx", "pptx"}, {"ppsm", "pptx"},
      {"rtf", "rtf"},   {"epub", "epub"}, {"xls", "xls"},   {"xlsx", "xlsx"}, {"xlsm", "xlsx"}, {"xlsb", "xls"},
      {"ods", "ods"},   {"odp", "odp"},   {"csv", "csv"}};
  for (auto [ext, format] : table)
    if (ext == e) return std::string(format);
  return std::nullopt;
}

// Errors are for documents that cannot be read or whose contents are refused. A PDF, office or
// iWork file already over its limit gives a ready native-only preview instead.
Expected<PreviewInput, IpcError> read_preview_input(const OpenedDocument& document) {
  struct stat st{};
  if (::fstat(document.fd.get(), &st) != 0) return std::unexpected(IpcError::runtime("document is unavailable"));
  const auto& e = document.extension;
  // This comes before any read because a package is a folder, whose descriptor yields no bytes.
  if (document.package) {
    int fd = document.fd.get();
    return ReadyInput{embedded_preview([fd](const char* inner) { return package_preview(fd, inner); }, e)};
  }
  // This size allows an early answer without reading. If the file grows afterwards,
  // read_binary_bounded still holds the limit, but then with an error.
  auto size = static_cast<std::uint64_t>(st.st_size);
  switch (preview_kind_for_extension(e)) {
    case PreviewKind::Markdown:
    case PreviewKind::Text: {
      bool markdown = preview_kind_for_extension(e) == PreviewKind::Markdown;
      auto [text, cut] = TRY(read_utf8_bounded(document.fd.get(), markdown ? kMarkdownReadBytes : kTextReadBytes));
      return ReadyInput{{markdown ? PreviewKind::Markdown : PreviewKind::Text, std::move(text), text_mime_type(e), cut}};
    }
    case PreviewKind::Pdf: {
      if (size > kPdfBytes) return ReadyInput{DocumentPreview::native_only(binary_mime_type(e), true)};
      auto bytes = TRY(read_binary_bounded(document.fd.get(), kPdfBytes));
      // A wrong signature is an error here, whereas in embedded_preview it only moves the search
      // on to the JPEG.
      TRY(validate_binary_magic(bytes, e));
      return ReadyInput{{PreviewKind::Pdf, text::base64_encode(bytes), "application/pdf", false}};
    }
    case PreviewKind::ExtractedMarkdown: {
      if (size > kOfficeBytes) return ReadyInput{DocumentPreview::native_only(office_mime_type(e), true)};
      return OfficeInput{TRY(read_binary_bounded(document.fd.get(), kOfficeBytes)), e};
    }
    default:
      break;
  }
  if (e == "key" || e == "pages" || e == "numbers") {
    if (size > kOfficeBytes) return ReadyInput{DocumentPreview::native_only(office_mime_type(e), true)};
    return IworkInput{TRY(read_binary_bounded(document.fd.get(), kOfficeBytes)), e};
  }
  return ReadyInput{DocumentPreview::native_only(native_mime_type(e), false)};
}

// Removes anchor elements that hold nothing but an id, and copies all other text unchanged; such
// an anchor between A and B leaves AB.
std::string strip_empty_anchors(std::string_view markdown) {
  constexpr std::string_view open = "<a id=\"";
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    auto at = markdown.find(open, pos);
    if (at == std::string_view::npos) break;
    auto id_start = at + open.size();
    auto quote = markdown.find('"', id_start);
    bool removable = quote != std::string_view::npos && markdown.substr(quote + 1).starts_with("></a>");
    if (removable) {
      auto id = markdown.substr(id_start, quote - id_start);
      // An id containing an opening angle bracket or a newline suggests that the quote found
      // belongs to later text, so the anchor is kept.
      removable = id.find('<') == std::string_view::npos && id.find('\n') == std::string_view::npos;
    }
    if (removable) {
      out.append(markdown.substr(pos, at - pos));
      // Skips the closing quote and the five characters that close the element.
      pos = quote + 1 + 5;
    } else {
      // Copies just the opening part and searches on right after it, so the position moves forward
      // and an anchor starting later is still found.
      out.append(markdown.substr(pos, id_start - pos));
      pos = id_start;
    }
  }
  out.append(markdown.substr(pos));
  return out;
}

std::pair<std::string, bool> cut_markdown(std::string markdown) {
  if (markdown.size() <= kExtractedMarkdownBytes) return {std::move(markdown), false};
  // Searches one byte past the limit, so a newline exactly at the limit leaves a full-length text.
  // With a limit of 10 and newlines at offsets 4 and 10, ten bytes stay. The newline itself is
  // dropped.
  auto newline = std::string_view(markdown).substr(0, kExtractedMarkdownBytes + 1).rfind('\n');
  if (newline != std::string_view::npos) {
    markdown.resize(newline);
  } else {
    markdown.resize(text::truncate_utf8_bytes(markdown, kExtractedMarkdownBytes).size());
  }
  return {std::move(markdown), true};
}

// Consumes the input and needs no descriptor. A reader failure becomes a native-only preview, not
// an error.
DocumentPreview finish_preview(PreviewInput input, const DocumentReader& reader) {
  if (auto* ready = std::get_if<ReadyInput>(&input)) return std::move(ready->preview);
  if (auto* iwork = std::get_if<IworkInput>(&input)) {
    auto shape = zip_shape(iwork->bytes);
    if (shape != ZipShape::Zip) return DocumentPreview::native_only(office_mime_type(iwork->extension), shape == ZipShape::Damaged);
    zip_t* archive = open_zip(iwork->bytes);
    if (!archive) return DocumentPreview::native_only(office_mime_type(iwork->extension), false);
    auto preview = embedded_preview([archive](const char* entry) { return iwork_preview(archive, entry); }, iwork->extension);
    // The archive still points into iwork->bytes, so it must be discarded before the input goes
    // away; discarding writes nothing back.
    zip_discard(archive);
    return preview;
  }
  auto& office = std::get<OfficeInput>(input);
  auto mime = office_mime_type(office.extension);
  auto format = reader_format(office.extension);
  if (!format) return DocumentPreview::native_only(mime, false);
  // For these formats a damaged zip shape does not rule the file out: a damaged docx stops below,
  // while a damaged doc still goes to the reader.
  bool lenient = *format == "doc" || *format == "ppt" || *format == "rtf";
  switch (zip_shape(office.bytes)) {
    case ZipShape::NotZip:
      break;
    case ZipShape::Damaged:
      if (!lenient) return DocumentPreview::native_only(mime, true);
      break;
    case ZipShape::Zip:
      switch (zip_consistency(office.bytes)) {
        case ZipCheck::TooManyEntries: return DocumentPreview::native_only(mime, true);
        case ZipCheck::Inconsistent: return DocumentPreview::native_only(mime, false);
        case ZipCheck::Consistent:
        case ZipCheck::Unopenable: break;  // the reader decides
      }
  }
  auto answer = reader(*format, office.bytes);
  if (!answer.markdown) return DocumentPreview::native_only(mime, answer.limit);
  // Anchors are removed before the cut so that they use up none of the limit. That can bring a
  // shortened output back under it, which is why answer.partial also counts as truncation.
  auto [markdown, cut] = cut_markdown(strip_empty_anchors(*answer.markdown));
  return {PreviewKind::ExtractedMarkdown, std::move(markdown), mime, cut || answer.partial};
}

DocumentReader reader_program(fs::path program) {
  // The reader hands a PDF to the PDF reader beside it by exec; started here directly, a PDF costs
  // one program's start instead of two. Without it beside, the reader still does the hand-over.
  fs::path pdf_program = program.parent_path() / "velmoria-doc-reader-pdf";
  std::error_code ec;
  // A bare program name has no parent folder, so the PDF path would be looked up in the current
  // directory; the first test prevents that. The error code form of is_regular_file keeps a failed
  // lookup from throwing.
  if (!program.has_parent_path() || !fs::is_regular_file(pdf_program, ec)) pdf_program = program;
  return [program = std::move(program), pdf_program = std::move(pdf_program)](const std::string& format,
                                                                               const std::string& bytes) -> ReaderAnswer {
    ChildOptions options;
    options.stdin_bytes = bytes;
    options.timeout = std::chrono::seconds(20);
    // Keeps 16 KiB more than cut_markdown lets through, so output with up to that much anchor text
    // can still fill the limit once stripped.
    options.head_bytes = kExtractedMarkdownBytes + 16 * 1024;
    options.tail_bytes = 0;
    options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "LC_ALL=C.UTF-8"};
    auto run = run_child({(format == "pdf" ? pdf_program : program).string(), format}, options);
    if (!run) return {std::nullopt, false};
    // A timeout and exit code 3 both set the limit flag, which finish_preview reports as
    // truncation; other failures leave it false.
    if (run->timed_out) return {std::nullopt, true};
    if (run->exit_code == 3) return {std::nullopt, true};
    if (!run->succeeded()) return {std::nullopt, false};
    const bool partial = run->stdout_dropped > 0;
    // The kept beginning of a longer Markdown may end inside a character: that one goes.
    if (partial) run->stdout_text.resize(without_cut_character(run->stdout_text));
    // Only output that was shortened has its last character trimmed, so a complete output ending
    // inside a character is refused here.
    if (!text::is_valid_utf8(run->stdout_text)) return {std::nullopt, false};
    return {std::move(run->stdout_text), false, partial};
  };
}

// Takes the first that applies: the configured path, which is not checked for existence, a reader
// beside this program, one in the build tree, then the bare name. An empty variable counts as
// unset.
fs::path locate_reader_program(const Context& context) {
  if (auto configured = context.var("VELMORIA_DOC_READER"); configured && !configured->empty()) return *configured;
  if (auto self = own_program()) {
    std::error_code ec;
    auto beside = self->parent_path() / "velmoria-doc-reader";
    if (fs::exists(beside, ec)) return beside;
    // In the build tree the reader sits in its own folder beside the other programs'.
    auto built = self->parent_path().parent_path() / "doc_reader" / "velmoria-doc-reader";
    // For a program at /b/app/main this tests /b/doc_reader/velmoria-doc-reader.
    if (fs::exists(built, ec)) return built;
  }
  return "velmoria-doc-reader";
}

}  // namespace velmoria::documents
