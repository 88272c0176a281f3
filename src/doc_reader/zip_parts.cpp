/*
 * Opens a ZIP package over the caller's bytes and hands out its parts as raw bytes or parsed XML.
 * A converter opens the package once and then asks for parts by name; read charges each one to a
 * total shared by the whole package, and xml passes the result through the depth check and the
 * parser. A missing part is an empty optional, while damage or a passed limit is a refusal. The
 * remaining helpers turn relationship targets into part names and strip element prefixes.
 */
#include "doc_reader/zip_parts.h"

#include <vector>

namespace velmoria::doc_reader {

Expected<ZipParts, Refusal> ZipParts::open(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The zero tells libzip not to take over the buffer. It reads the bytes in place, so they must
  // outlive the ZipParts.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) return std::unexpected(malformed("the package cannot be read"));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  zip_error_fini(&error);
  if (!archive) {
    // The archive takes over the source only when opening succeeds, so on failure it is freed
    // here.
    zip_source_free(source);
    return std::unexpected(malformed("the package is not a consistent ZIP archive"));
  }
  ZipParts parts;
  // Ownership passes to the smart pointer before the entry check, so that a refusal there also
  // closes the archive.
  parts.zip_.reset(archive);
  if (zip_get_num_entries(archive, 0) > kMaxEntries) return std::unexpected(limit_reached("the package has too many entries"));
  return parts;
}

Expected<std::optional<std::string>, Refusal> ZipParts::read(std::string_view name) {
  // libzip wants a null-terminated name, which a string_view does not promise.
  std::string key(name);
  zip_int64_t index = zip_name_locate(zip_.get(), key.c_str(), 0);
  if (index < 0) return std::optional<std::string>();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
    return std::unexpected(malformed("a package part cannot be read"));
  // The single-part test comes first, which also keeps the sum in the second test from wrapping on
  // a huge recorded size.
  if (st.size > kMaxPartBytes || inflated_ + st.size > kMaxInflatedBytes)
    return std::unexpected(limit_reached("a package part inflates past its budget"));
  zip_file_t* file = zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0);
  if (!file) return std::unexpected(malformed("a package part cannot be opened (encrypted or damaged)"));
  std::string out;
  out.reserve(static_cast<std::size_t>(st.size));
  char buffer[65536];
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
    if (n < 0) {
      zip_fclose(file);
      return std::unexpected(malformed("a package part is damaged"));
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    // The recorded size may lie: the bytes actually inflated are what count.
    if (out.size() > st.size || out.size() > kMaxPartBytes) {
      zip_fclose(file);
      return std::unexpected(limit_reached("a package part inflates past its budget"));
    }
  }
  zip_fclose(file);
  // Counts each successful read, so reading the same part twice is charged twice.
  inflated_ += out.size();
  return std::optional<std::string>(std::move(out));
}

// For <a><b/></a> the depth goes to 1, stays there for the self-closing tag and returns to 0.
Expected<pugi::xml_document, Refusal> parse_xml(std::string_view text) {
  // Depth is checked on the text first: converters walk the tree recursively.
  int depth = 0;
  for (auto i = text.find('<'); i != std::string_view::npos && i + 1 < text.size(); i = text.find('<', i + 1)) {
    char next = text[i + 1];
    if (next == '/') {
      --depth;
    } else if (next != '?' && next != '!') {
      auto close = text.find('>', i);
      if (close == std::string_view::npos) break;
      if (text[close - 1] != '/') ++depth;
      if (depth > kMaxXmlDepth) return std::unexpected(limit_reached("the XML nests too deeply"));
      i = close;
    }
  }
  pugi::xml_document doc;
  // The extra flag keeps white space that is an element's only content, so a text run made of a
  // single space survives. load_buffer works on its own copy, so the text may go away afterwards.
  auto result = doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!result) return std::unexpected(malformed("a package part is not well-formed XML"));
  return doc;
}

Expected<std::optional<pugi::xml_document>, Refusal> ZipParts::xml(std::string_view name) {
  auto bytes = TRY(read(name));
  if (!bytes) return std::optional<pugi::xml_document>();
  auto doc = TRY(parse_xml(*bytes));
  return std::optional<pugi::xml_document>(std::move(doc));
}

// Joins the target to the base part's folder and resolves dots: "xl/workbook.xml" with
// "../docs/a.xml" gives "docs/a.xml". A leading slash means the package root, and the rest is then
// used unchanged.
std::string resolve_part(std::string_view base_part, std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::vector<std::string> parts;
  auto slash = base_part.rfind('/');
  std::string joined = (slash == std::string_view::npos ? std::string() : std::string(base_part.substr(0, slash + 1))) +
                       std::string(target);
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto next = joined.find('/', start);
    auto piece = joined.substr(start, next == std::string::npos ? std::string::npos : next - start);
    if (piece == "..") {
      // A step above the root is ignored.
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      parts.push_back(piece);
    }
    if (next == std::string::npos) break;
    start = next + 1;
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

// Pairs keep the file's order and may repeat an id; a caller that fills a map decides which one
// wins.
Expected<std::vector<std::pair<std::string, std::string>>, Refusal> relationships(ZipParts& zip, std::string_view rels_part) {
  std::vector<std::pair<std::string, std::string>> out;
  auto doc = TRY(zip.xml(rels_part));
  if (!doc) return out;
  for (auto rel : doc->document_element().children())
    if (local(rel) == "Relationship") out.emplace_back(rel.attribute("Id").value(), rel.attribute("Target").value());
  return out;
}

// The result points into the node's own name, so it is valid only while the document lives. A name
// without a colon is returned whole.
std::string_view local(const pugi::xml_node& node) {
  std::string_view name = node.name();
  auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace velmoria::doc_reader
