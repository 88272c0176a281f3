/*
 * Judges ZIP bytes held in memory at two depths. zip_shape reads the end record by hand and lets
 * libzip parse the directory alone, while zip_consistency opens the whole archive, first to count
 * its entries and then with libzip's consistency check. Both go through open_archive, which reads
 * the caller's buffer in place, so that buffer must outlive the handle.
 */
#include "documents/zip_shape.h"

#include <zip.h>

#include <string>

namespace velmoria::documents {
namespace {

// Little-endian and unchecked: the caller guarantees both bytes exist. Bytes 34 12 give 0x1234.
std::uint32_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}
std::uint32_t u32(std::string_view b, std::size_t at) { return u16(b, at) | u16(b, at + 2) << 16; }

constexpr std::string_view kEnd{"PK\x05\x06", 4};
constexpr std::string_view kCentral{"PK\x01\x02", 4};

zip_t* open_archive(std::string_view bytes, int flags) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | flags, &error) : nullptr;
  // libzip takes over the source only when the open succeeds; after a failure it is still ours to
  // free.
  if (source && !archive) zip_source_free(source);
  zip_error_fini(&error);
  return archive;
}

}  // namespace

ZipShape zip_shape(std::string_view b) {
  if (b.size() < 4) return ZipShape::NotZip;
  auto e = b.rfind(kEnd);
  if (e == std::string_view::npos) return ZipShape::NotZip;
  // The fixed part is 22 bytes, with the comment's length at offset 20. The first test must come
  // first, as it keeps that read in bounds.
  if (e + 22 > b.size() || e + 22 + u16(b, e + 20) > b.size()) return ZipShape::Damaged;
  auto count = u16(b, e + 10);
  auto size = u32(b, e + 12);
  auto offset = u32(b, e + 16);
  // All-ones fields are ZIP64 markers, so such archives count as damaged.
  if (count == 0xFFFF || size == 0xFFFFFFFFu || offset == 0xFFFFFFFFu) return ZipShape::Damaged;
  std::size_t start = e;
  if (count != 0) {
    if (offset >= e || e - offset < 4) return ZipShape::Damaged;
    auto central = b.find(kCentral, offset);
    if (central == std::string_view::npos || central + 4 > e) return ZipShape::Damaged;
    start = central;
  }
  // Exactly one end record from the directory on.
  if (b.substr(start).find(kEnd) != e - start || b.find(kEnd, e + 1) != std::string_view::npos) return ZipShape::Damaged;
  std::string zeroed(b);
  // Overwriting instead of cutting keeps the recorded offsets valid.
  std::fill(zeroed.begin(), zeroed.begin() + static_cast<std::ptrdiff_t>(start), '\0');
  // Only the directory is looked at here: the entries before it are zeroed out.
  zip_t* archive = open_archive(zeroed, 0);
  if (!archive) return ZipShape::Damaged;
  zip_discard(archive);
  return ZipShape::Zip;
}

ZipCheck zip_consistency(std::string_view bytes, std::int64_t max_entries) {
  zip_t* plain = open_archive(bytes, 0);
  if (!plain) return ZipCheck::Unopenable;
  auto entries = zip_get_num_entries(plain, 0);
  zip_discard(plain);
  // Checked before the second open, so an oversized directory never reaches the costlier check.
  if (entries > max_entries) return ZipCheck::TooManyEntries;
  zip_t* checked = open_archive(bytes, ZIP_CHECKCONS);
  if (!checked) return ZipCheck::Inconsistent;
  // libzip's check covers local headers against the directory and overlaps; names it allows twice.
  std::string previous;
  bool duplicate = false;
  for (zip_int64_t i = 0; i < entries && !duplicate; ++i) {
    const char* name = zip_get_name(checked, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // A name resolves to one index, so for entries a, b, a the indexes 0 and 2 cannot both match.
    if (name && zip_name_locate(checked, name, ZIP_FL_ENC_RAW) != i) duplicate = true;
  }
  zip_discard(checked);
  return duplicate ? ZipCheck::Inconsistent : ZipCheck::Consistent;
}

}  // namespace velmoria::documents
