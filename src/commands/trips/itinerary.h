// An itinerary file read into a trip: validated legs in date order, the open windows no committed
// leg claims, and each leg's climate normals. Dates stay as the file writes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "commands/climate/civil_days.h"
#include "commands/trips/frontmatter.h"
#include "commands/trips/records.h"

namespace velmoria::trips {

// Exactly "YYYY-MM-DD" naming a real day (years 0000 to 9999); no white space allowed.
std::optional<climate::Civil> parse_date(std::string_view text);
std::optional<std::int64_t> day_number(std::string_view text);
std::string format_date(std::int64_t day);

struct DatedLeg {
  std::int64_t arrive = 0, depart = 0;
  TripSegmentStatus status = TripSegmentStatus::Planned;
  std::string_view city;
};
std::vector<TripOpenWindow> compute_open_windows(std::int64_t window_start, std::int64_t window_end,
                                                 const std::vector<DatedLeg>& legs_in_date_order);

DocResult<TripItinerary> parse_itinerary(std::string_view text, std::string_view scope_id, std::string_view scope_name);

DocResult<BookingState> parse_booking_state(const std::optional<std::string>& value, std::string_view key);

}  // namespace velmoria::trips
