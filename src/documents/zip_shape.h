// A look at a ZIP archive's directory structure before any ZIP reader sees it: archives built to
// exhaust or confuse a reader (two end records, a directory pointing anywhere, overlapping or
// duplicated entries) are recognised here.
#pragma once

#include <cstdint>
#include <string_view>

namespace velmoria::documents {

enum class ZipShape { NotZip, Zip, Damaged };
ZipShape zip_shape(std::string_view bytes);

// What opening the archive with the reader's consistency check finds.
enum class ZipCheck { Consistent, TooManyEntries, Inconsistent, Unopenable };
ZipCheck zip_consistency(std::string_view bytes, std::int64_t max_entries = 100'000);

}  // namespace velmoria::documents
