// Feeds arbitrary text to the travel desk's document readers: the front-matter reader, the
// itinerary reader and the reader of each of the six bound kinds, picked by the first byte.
// Whatever the file: a reader answers or refuses without crashing, and what it reads keeps the
// documented limits (no more than 512 items, every date a real one).
#include <string_view>

#include "commands/trips/bound.h"
#include "commands/trips/itinerary.h"
#include "fuzz_check.h"

using namespace velmoria;
using namespace velmoria::trips;
using velmoria::fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned pick = data[0] % 8;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (pick == 0) {
    constexpr std::string_view keys[] = {"segments", "entries"};
    if (auto entries = parse_frontmatter(text, keys))
      for (const auto& [key, value] : *entries)
        if (const auto* items = std::get_if<std::vector<Item>>(&value)) check(items->size() <= kMaxItems, "item cap");
    return 0;
  }
  if (pick == 1) {
    if (auto trip = parse_itinerary(text, "s", "S")) {
      check(trip->segments.size() <= kMaxItems, "leg cap");
      check(parse_date(trip->window_start) && parse_date(trip->window_end), "window dates");
      for (const auto& w : trip->open_windows) check(w.start <= w.end && w.days >= 1, "open window");
    }
    return 0;
  }
  auto read = parse_bound_document(text, static_cast<BoundDocumentKind>(pick - 2), "f.md");
  if (read && *read) check(!(*read)->trip.empty(), "a read document names its trip");
  return 0;
}
