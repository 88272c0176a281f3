/*
 * Looks up embedded files and page hashes by binary search over key-sorted tables and decompresses
 * a file on demand.
 */
#include "app/asset_table.h"

#include <algorithm>

#include <brotli/decode.h>

#include "core/error.h"

namespace velmoria {

const EmbeddedFile* AssetCollection::find(std::string_view key) const {
  auto it = std::lower_bound(files.begin(), files.end(), key,
                             [](const EmbeddedFile& file, std::string_view k) { return file.key < k; });
  // lower_bound gives the first key not below the one sought: with "/a" and "/c" stored, "/b"
  // lands on "/c", so equality must still be checked.
  return it != files.end() && it->key == key ? &*it : nullptr;
}

std::optional<std::string> AssetCollection::get(std::string_view key) const {
  const EmbeddedFile* file = find(key);
  if (!file) return std::nullopt;
  std::string out(file->size, '\0');
  std::size_t decoded = out.size();
  auto result = BrotliDecoderDecompress(file->stored_size, blob + file->offset, &decoded,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  // The decoder takes the buffer's capacity in decoded and leaves the number of bytes written
  // there; a stream shorter than recorded still succeeds, so both are checked.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file->size)
    fatal(fmt::format("embedded file {} does not decompress to its {} bytes", key, file->size));
  return out;
}

std::vector<std::string_view> AssetCollection::csp_hashes(std::string_view html_key) const {
  std::vector<std::string_view> out(global_hashes.begin(), global_hashes.end());
  auto it = std::lower_bound(pages.begin(), pages.end(), html_key,
                             [](const PageHashes& page, std::string_view k) { return page.key < k; });
  if (it != pages.end() && it->key == html_key) out.insert(out.end(), it->hashes.begin(), it->hashes.end());
  return out;
}

}  // namespace velmoria
