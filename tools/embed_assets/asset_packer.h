// Build-time half of the embedded interface: reads a static export folder, compresses every file
// into one Brotli stream, computes the content-security hashes (each script file, and each HTML
// page's inline scripts) and writes them as a blob plus a C++ table (see app/asset_table.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace velmoria::assets {

// The text of each inline script element (a <script> without a src attribute) in document order,
// with line endings normalised to "\n" as the HTML parser does before the policy hashes it.
std::vector<std::string> inline_scripts(std::string_view html);

// "'sha256-" + standard padded Base64 of the SHA-256 digest + "'".
std::string csp_sha256(std::string_view bytes);

bool is_script_key(std::string_view key);  // ends in ".js" or ".mjs"
bool is_html_key(std::string_view key);    // ends in ".html"

struct PackedFile {
  std::string key;
  std::string stored;  // one Brotli stream
  std::size_t size = 0;
};

struct PackedCollection {
  std::vector<PackedFile> files;                                          // sorted by key
  std::vector<std::string> global_hashes;                                 // in key order
  std::vector<std::pair<std::string, std::vector<std::string>>> pages;  // sorted by key
};

// Every regular file under `root` (symbolic links are refused: the export holds none).
Expected<PackedCollection, std::string> pack_folder(const std::filesystem::path& root, unsigned threads);

// Compresses one file; quality depends on whether its kind is compressed already.
std::string compress(std::string_view key, std::string_view bytes);

// Writes the blob and the C++ source that defines `const AssetCollection& <function>()` in
// namespace velmoria over it; `symbol` names the blob in the object file.
Expected<void, std::string> write_table(const PackedCollection& collection, const std::filesystem::path& source_out,
                                        const std::filesystem::path& blob_out, std::string_view symbol,
                                        std::string_view function);

}  // namespace velmoria::assets
