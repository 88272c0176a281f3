// The read of all trips: every itinerary of one brain's granted folders (or of every brain, on
// Master), with the documents tagged to each, and what could not be read named instead of dropped.
#pragma once

#include <functional>

#include "commands/trips/folders.h"
#include "commands/trips/records.h"
#include "documents/catalog.h"

namespace velmoria::trips {

// What a granted root gave: its trips with their documents, or a failure.
struct TripSourceReport {
  std::vector<TripItinerary> itineraries;
  std::vector<std::string> unreadable, unresolved;
  bool connected = false;
};

Expected<TripSourceReport, IpcError> read_trip_source_from_root(const documents::ActiveRoot& root,
                                                                std::string_view scope_id, std::string_view scope_name);

TripShelf merge_shelf(const std::vector<ScopeFolderRoots>& scopes, std::vector<std::string> unavailable);

// The relevance of an event to the trip it is bound to.
TripEventRelevance event_relevance(const TripEvent& event, const TripItinerary& trip);

bool is_markdown_name(std::string_view name);
std::string_view travel_relative_label(std::string_view path);

// The brains of the Master view: the tenants index rows with their names, and the documents stores.
struct MasterSources {
  // Rows of the tenants index (id, name) in stored order; an error when it cannot be read.
  std::function<Expected<std::vector<std::pair<std::string, std::string>>, IpcError>()> tenants;
  const documents::DocumentsEnv* env = nullptr;
};

Expected<TripShelf, IpcError> read_all_trips(const ScopeRootsSource& source, const MasterSources& master,
                                             std::string_view scope_id);

}  // namespace velmoria::trips
