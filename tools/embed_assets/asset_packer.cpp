#include "asset_packer.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <brotli/encode.h>

#include "core/text/base64.h"
#include "core/text/sha256.h"

namespace velmoria::assets {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ci(std::string_view text, std::size_t pos, std::string_view prefix) {
  if (text.size() - pos < prefix.size() || pos > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[pos + i]) != prefix[i]) return false;
  return true;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where a tag name ends: white space, "/" or ">" (or the end of the text).
bool ends_tag_name(std::string_view text, std::size_t pos) {
  return pos >= text.size() || is_space(text[pos]) || text[pos] == '/' || text[pos] == '>';
}

// The end of the start tag that begins at `pos` (just after "<script"), past its ">"; whether it
// carries a src attribute. Quoted attribute values may hold ">".
std::size_t scan_start_tag(std::string_view html, std::size_t pos, bool& has_src) {
  has_src = false;
  while (pos < html.size()) {
    char c = html[pos];
    if (c == '>') return pos + 1;
    if (is_space(c) || c == '/') {
      ++pos;
      continue;
    }
    std::size_t name_start = pos;
    while (pos < html.size() && !is_space(html[pos]) && html[pos] != '=' && html[pos] != '>' && html[pos] != '/') ++pos;
    std::string name;
    for (std::size_t i = name_start; i < pos; ++i) name.push_back(lower(html[i]));
    if (name == "src") has_src = true;
    while (pos < html.size() && is_space(html[pos])) ++pos;
    if (pos < html.size() && html[pos] == '=') {
      ++pos;
      while (pos < html.size() && is_space(html[pos])) ++pos;
      if (pos < html.size() && (html[pos] == '"' || html[pos] == '\'')) {
        char quote = html[pos];
        auto close = html.find(quote, pos + 1);
        pos = close == std::string_view::npos ? html.size() : close + 1;
      } else {
        while (pos < html.size() && !is_space(html[pos]) && html[pos] != '>') ++pos;
      }
    }
  }
  return html.size();
}

std::string normalise_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

Expected<std::string, std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::unexpected("cannot read " + path.string());
  return std::move(buffer).str();
}

// Writes only when the content changed, so an unchanged export does not recompile the table.
Expected<void, std::string> write_if_changed(const std::filesystem::path& path, std::string_view content) {
  if (auto existing = read_whole(path); existing && *existing == content) return {};
  std::filesystem::create_directories(path.parent_path());
  auto temp = path;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.good()) return std::unexpected("cannot write " + temp.string());
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) return std::unexpected("cannot rename " + temp.string() + ": " + ec.message());
  return {};
}

// A C++ string literal of any bytes; octal escapes end after three digits, unlike hex ones.
std::string cpp_literal(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\{:03o}", c);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::vector<std::string> inline_scripts(std::string_view html) {
  std::vector<std::string> scripts;
  std::size_t pos = 0;
  while (pos < html.size()) {
    auto lt = html.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (html.substr(lt, 4) == "<!--") {
      auto end = html.find("-->", lt + 4);
      pos = end == std::string_view::npos ? html.size() : end + 3;
      continue;
    }
    if (!starts_with_ci(html, lt + 1, "script") || !ends_tag_name(html, lt + 7)) {
      pos = lt + 1;
      continue;
    }
    bool has_src = false;
    std::size_t body_start = scan_start_tag(html, lt + 7, has_src);
    // The element's text runs to the first "</script" that ends a tag name.
    std::size_t search = body_start;
    std::size_t body_end = html.size();
    while (search < html.size()) {
      auto close = html.find("</", search);
      if (close == std::string_view::npos) break;
      if (starts_with_ci(html, close + 2, "script") && ends_tag_name(html, close + 8)) {
        body_end = close;
        break;
      }
      search = close + 2;
    }
    if (!has_src) scripts.push_back(normalise_newlines(html.substr(body_start, body_end - body_start)));
    auto after = html.find('>', body_end);
    pos = after == std::string_view::npos ? html.size() : after + 1;
  }
  return scripts;
}

std::string csp_sha256(std::string_view bytes) {
  auto digest = text::sha256(bytes);
  std::string_view raw(reinterpret_cast<const char*>(digest.data()), digest.size());
  return "'sha256-" + text::base64_encode(raw) + "'";
}

bool is_script_key(std::string_view key) { return ends_with(key, ".js") || ends_with(key, ".mjs"); }
bool is_html_key(std::string_view key) { return ends_with(key, ".html"); }

std::string compress(std::string_view key, std::string_view bytes) {
  // Images, fonts and archives are compressed already: a fast pass lets the encoder fall back to
  // stored meta-blocks instead of spending seconds finding nothing.
  static constexpr std::string_view kPacked[] = {".png", ".jpg", ".jpeg", ".gif", ".webp", ".woff", ".woff2", ".ico",
                                                 ".gz",  ".br",  ".zip",  ".avif"};
  bool packed = std::any_of(std::begin(kPacked), std::end(kPacked), [&](std::string_view ext) { return ends_with(key, ext); });
  int quality = packed ? 1 : BROTLI_MAX_QUALITY;
  BrotliEncoderMode mode = packed ? BROTLI_MODE_GENERIC : BROTLI_MODE_TEXT;
  std::size_t capacity = BrotliEncoderMaxCompressedSize(bytes.size());
  if (capacity == 0) capacity = bytes.size() + 1024;
  std::string out(capacity, '\0');
  std::size_t encoded = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, mode, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &encoded,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    fatal("brotli could not compress " + std::string(key));
  out.resize(encoded);
  return out;
}

Expected<PackedCollection, std::string> pack_folder(const std::filesystem::path& root, unsigned threads) {
  std::error_code ec;
  if (!std::filesystem::is_directory(root, ec)) return std::unexpected("not a folder: " + root.string());

  std::vector<std::filesystem::path> paths;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != std::filesystem::end(it);
       it.increment(ec)) {
    if (it->is_symlink()) return std::unexpected("symbolic link in the export: " + it->path().string());
    if (it->is_regular_file()) paths.push_back(it->path());
  }
  if (ec) return std::unexpected("cannot list " + root.string() + ": " + ec.message());

  PackedCollection collection;
  collection.files.resize(paths.size());
  std::vector<std::string> errors(paths.size());
  std::vector<std::vector<std::string>> page_hashes(paths.size());
  std::vector<std::string> script_hashes(paths.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      auto bytes = read_whole(paths[i]);
      if (!bytes) {
        errors[i] = bytes.error();
        continue;
      }
      std::string key = "/" + paths[i].lexically_relative(root).generic_string();
      if (is_script_key(key)) script_hashes[i] = csp_sha256(*bytes);
      if (is_html_key(key))
        for (const auto& script : inline_scripts(*bytes)) page_hashes[i].push_back(csp_sha256(script));
      collection.files[i] = PackedFile{key, compress(key, *bytes), bytes->size()};
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < std::max(1u, threads); ++t) pool.emplace_back(work);
  work();
  for (auto& thread : pool) thread.join();
  for (const auto& error : errors)
    if (!error.empty()) return std::unexpected(error);

  std::vector<std::size_t> order(paths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return collection.files[a].key < collection.files[b].key; });
  PackedCollection sorted;
  for (std::size_t i : order) {
    if (!script_hashes[i].empty()) sorted.global_hashes.push_back(script_hashes[i]);
    if (is_html_key(collection.files[i].key)) sorted.pages.emplace_back(collection.files[i].key, page_hashes[i]);
    sorted.files.push_back(std::move(collection.files[i]));
  }
  return sorted;
}

Expected<void, std::string> write_table(const PackedCollection& collection, const std::filesystem::path& source_out,
                                        const std::filesystem::path& blob_out, std::string_view symbol,
                                        std::string_view function) {
  std::string blob;
  std::string files;
  for (const auto& file : collection.files) {
    files += fmt::format("    {{{}, {}u, {}u, {}u}},\n", cpp_literal(file.key), blob.size(), file.stored.size(), file.size);
    blob += file.stored;
  }
  // An empty .incbin still needs a symbol with an address.
  if (blob.empty()) blob.push_back('\0');

  std::string source = "// Generated by embed_assets; do not edit.\n#include \"app/asset_table.h\"\n\n";
  // The assembler's string literal for the path, itself inside a C++ literal (outer quotes dropped).
  std::string asm_path = cpp_literal(cpp_literal(std::filesystem::absolute(blob_out).generic_string()));
  asm_path = asm_path.substr(1, asm_path.size() - 2);
  source += fmt::format(
      "asm(\".section .rodata\\n.balign 16\\n.global {0}\\n.hidden {0}\\n.type {0}, @object\\n{0}:\\n"
      ".incbin {1}\\n.size {0}, .-{0}\\n.previous\\n\");\n"
      "extern \"C\" const unsigned char {0}[];\n\n",
      symbol, asm_path);
  source += "namespace velmoria {\nnamespace {\n\nconstexpr EmbeddedFile kFiles[] = {\n" + files;
  if (collection.files.empty()) source += "    {\"\", 0u, 0u, 0u},\n";
  source += "};\n\nconstexpr std::string_view kGlobalHashes[] = {\n";
  for (const auto& hash : collection.global_hashes) source += "    " + cpp_literal(hash) + ",\n";
  if (collection.global_hashes.empty()) source += "    \"\",\n";
  source += "};\n\n";
  std::size_t index = 0;
  for (const auto& [key, hashes] : collection.pages) {
    source += fmt::format("constexpr std::string_view kPage{}[] = {{", index++);
    for (const auto& hash : hashes) source += cpp_literal(hash) + ", ";
    if (hashes.empty()) source += "\"\"";
    source += "};\n";
  }
  source += "\nconst PageHashes kPages[] = {\n";
  index = 0;
  for (const auto& [key, hashes] : collection.pages) {
    source += fmt::format("    {{{}, std::span<const std::string_view>(kPage{}, {}u)}},\n", cpp_literal(key), index++,
                          hashes.size());
  }
  if (collection.pages.empty()) source += "    {\"\", {}},\n";
  source += "};\n\n}  // namespace\n\n";
  source += fmt::format(
      "const AssetCollection& {}() {{\n"
      "  static const AssetCollection collection{{\n"
      "      {}, std::span<const EmbeddedFile>(kFiles, {}u),\n"
      "      std::span<const std::string_view>(kGlobalHashes, {}u),\n"
      "      std::span<const PageHashes>(kPages, {}u)}};\n"
      "  return collection;\n}}\n\n}}  // namespace velmoria\n",
      function, symbol, collection.files.size(), collection.global_hashes.size(), collection.pages.size());

  TRY_VOID(write_if_changed(blob_out, blob));
  TRY_VOID(write_if_changed(source_out, source));
  return {};
}

}  // namespace velmoria::assets
