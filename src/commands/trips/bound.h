// The reader of one document bound to a trip by its `trip:` (and optional `city:`) tag: a plan,
// a prerequisite set, a city dossier, a reservation, a saved-places receipt or an event list.
// Pure: no file access, no clock.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "commands/trips/frontmatter.h"
#include "commands/trips/records.h"

namespace velmoria::trips {

enum class BoundDocumentKind { Plan, Prerequisites, CityDossier, Reservation, SavedPlaces, Events };

using BoundPayload =
    std::variant<TripPlan, TripPrerequisiteSet, TripCityDossier, TripReservation, TripSavedPlaceSet, TripEventSet>;

struct BoundDocument {
  BoundPayload payload;
  std::string trip;
  std::optional<std::string> city;
};

// None when the document is not of this kind or names no trip (ignored, not an error).
DocResult<std::optional<BoundDocument>> parse_bound_document(std::string_view text, BoundDocumentKind kind,
                                                             std::string_view file);

// One plain file or folder name: 1 to 128 bytes, not "." or "..", no leading dot, no slash or
// backslash, no control character.
bool is_single_path_segment(std::string_view name);

// ---- field readers ------------------------------------------------------------------------------

DocResult<std::string> required_date(const std::optional<std::string>& value, std::string_view key);
DocResult<std::optional<std::string>> optional_date(const std::optional<std::string>& value, std::string_view key);
// An optional "+" and ASCII digits, within 32 bits.
std::optional<std::uint32_t> parse_count(std::string_view text);
DocResult<std::uint32_t> parse_days(const std::optional<std::string>& value, std::string_view key);
DocResult<std::uint32_t> required_count(const Entries& entries, std::string_view key);
DocResult<std::vector<std::string>> item_list(const Item& item);
DocResult<std::optional<TripCoordinate>> build_coordinate(const Item& item);
DocResult<std::optional<TripDistinction>> build_distinction(const Item& item);
DocResult<std::optional<std::vector<std::string>>> doc_companions(const Entries& entries);
// A decimal floating-point text, finite.
std::optional<double> parse_finite_number(std::string_view text);

}  // namespace velmoria::trips
