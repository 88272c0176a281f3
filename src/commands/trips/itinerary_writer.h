// Creating or replacing one itinerary file from the member's input: every value checked, the text
// rendered and read back before anything is written. An existing file keeps the member's own text
// below its header.
#pragma once

#include "commands/trips/folders.h"
#include "commands/trips/records.h"

namespace velmoria::trips {

// The front matter with its fences, and the writer's own body for it.
struct ItineraryText {
  std::string header;
  std::string body;
};

Expected<ItineraryText, IpcError> render_itinerary(const TripItineraryInput& input, std::string& slug);

// The body the writer gives a trip of this title and notes.
std::string itinerary_body(std::string_view title, const std::optional<std::string>& notes);

// Splits a file after its closing fence line; none when it has no header.
std::optional<std::pair<std::string_view, std::string_view>> split_header(std::string_view text);

Expected<TripWriteResult, IpcError> write_itinerary(const ScopeRootsSource& source, std::string_view scope_id,
                                                    const TripItineraryInput& input);

}  // namespace velmoria::trips
