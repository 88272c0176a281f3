// Feeds arbitrary text to the GeoJSON saved-places reader: it answers or refuses, never reads more
// than 20,000 features, and every coordinate it keeps is finite and within range.
#include <cmath>
#include <string_view>

#include "commands/trips/saved_places.h"
#include "fuzz_check.h"

using namespace velmoria::trips;
using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto outcome = parse_saved_places_json(text);
  if (!outcome) return 0;
  check(outcome->places.size() + outcome->skipped <= kMaxExportRows, "row cap");
  for (const auto& p : outcome->places) {
    check(!p.name.empty(), "named place");
    if (p.lat) check(std::isfinite(*p.lat) && std::fabs(*p.lat) <= 90, "latitude");
    if (p.lon) check(std::isfinite(*p.lon) && std::fabs(*p.lon) <= 180, "longitude");
  }
  return 0;
}
