// The interface's static export, embedded at build time (tools/embed_assets): every file as one
// Brotli stream in read-only data, the content-security hashes of every script file, and per HTML
// page the hashes of its inline scripts. Nothing is decompressed until a file is asked for, and
// each request decompresses exactly one file into a buffer of its own.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmoria {

struct EmbeddedFile {
  std::string_view key;     // "/" + the path inside the export folder, forward slashes
  std::size_t offset;       // of the Brotli stream inside the collection's blob
  std::size_t stored_size;  // bytes of the Brotli stream
  std::size_t size;         // bytes once decompressed
};

struct PageHashes {
  std::string_view key;                    // an HTML file's key
  std::span<const std::string_view> hashes;  // "'sha256-…'" of each inline script, in document order
};

struct AssetCollection {
  const unsigned char* blob = nullptr;
  std::span<const EmbeddedFile> files;            // sorted by key (byte order)
  std::span<const std::string_view> global_hashes;  // one per ".js" / ".mjs" file
  std::span<const PageHashes> pages;              // sorted by key

  const EmbeddedFile* find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // The file's bytes, decompressed into a new buffer; nothing when the key is absent (exact match).
  // A stream that does not decompress to its recorded size is a broken build: fatal.
  std::optional<std::string> get(std::string_view key) const;
  // The global script hashes followed by the page's own (only the global ones for an unknown key).
  std::vector<std::string_view> csp_hashes(std::string_view html_key) const;
};

// The interface embedded into this program (web/out, or web/placeholder when there is no web
// project). Defined by the generated table.
const AssetCollection& embedded_interface();

}  // namespace velmoria
