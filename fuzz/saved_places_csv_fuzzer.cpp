// Feeds arbitrary text to the per-list CSV reader: it answers or refuses, reads at most 20,000
// records after the header, and never gives a place without a name or with a coordinate.
#include <string_view>

#include "commands/trips/saved_places.h"
#include "fuzz_check.h"

using namespace velmoria::trips;
using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto outcome = parse_list_csv(text);
  if (!outcome) return 0;
  check(outcome->places.size() + outcome->skipped <= kMaxExportRows, "row cap");
  for (const auto& p : outcome->places) check(!p.name.empty() && !p.lat && !p.lon && !p.area, "list place");
  return 0;
}
