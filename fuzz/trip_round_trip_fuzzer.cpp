// Valid values to text and back: arbitrary bytes become an itinerary input and a dossier row; when
// the writer's checks accept them, the text it renders reads back to the same values.
#include <cstring>
#include <string>
#include <string_view>

#include "commands/trips/dossier.h"
#include "commands/trips/itinerary.h"
#include "commands/trips/itinerary_writer.h"
#include "fuzz_check.h"

using namespace velmoria;
using namespace velmoria::trips;
using velmoria::fuzzing::check;

namespace {

// Splits the input into texts at NUL bytes.
struct Pieces {
  std::string_view rest;
  // Each call takes the text up to the next NUL and steps over it: "a\0b" gives "a", then "b",
  // then empty texts for as long as it is asked. Short inputs therefore still fill every field.
  std::string next() {
    auto end = rest.find('\0');
    std::string out(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return out;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Pieces p{std::string_view(reinterpret_cast<const char*>(data), size)};
  TripItineraryInput in;
  // The comma operator runs left to right, so the pieces always land in the same fields in the
  // same order.
  in.slug = p.next(), in.title = p.next(), in.notes = p.next();
  // The dates are fixed and in order, with the leg inside the window, so only the texts vary from
  // input to input.
  in.window_start = "2026-01-01", in.window_end = "2026-12-31";
  TripSegmentInput leg;
  leg.city = p.next(), leg.country = p.next(), leg.arrive = "2026-02-01", leg.depart = "2026-02-03";
  leg.note = p.next();
  leg.companions = std::vector<std::string>{p.next(), p.next()};
  in.segments.push_back(leg);
  std::string slug;
  if (auto text = render_itinerary(in, slug)) {
    auto back = parse_itinerary(text->header + text->body, "s", "S");
    check(back.has_value(), "a rendered itinerary reads back");
    // Compared with the trimmed input, because outer blanks are not expected to survive.
    check(back->title == trim(in.title), "title survives");
    check(back->segments.size() == 1 && back->segments[0].city == trim(leg.city), "city survives");
  }
  TripDossierEntryInput entry;
  entry.shelf = p.next(), entry.name = p.next(), entry.note = p.next(), entry.source = p.next();
  // The coordinate reuses the first 16 bytes, which also feed the texts. Copying raw bits lets NaN
  // and infinities reach the validator.
  if (size >= 16) {
    double lat, lon;
    std::memcpy(&lat, data, 8);
    std::memcpy(&lon, data + 8, 8);
    entry.coordinate = TripCoordinate{lat, lon};
  }
  auto row = validated_entry(entry);
  if (!row) return 0;
  auto text = serialize_dossier("trip", "City", {*row});
  auto back = parse_existing_dossier_rows(text, "trip", "City");
  check(back.has_value() && back->rows.size() == 1, "a written dossier reads back");
  // Compared with the validated row, not with the raw entry.
  check(back->rows[0] == *row, "a row survives its text");
  return 0;
}
