// Importing one saved-places export (the GeoJSON "Saved Places.json" or a per-list CSV) onto one
// shelf of a city dossier, with a dated receipt of what the import did. The export is read once,
// its fields kept and its bytes dropped; nothing of it is logged.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands/trips/folders.h"
#include "commands/trips/records.h"

namespace velmoria::trips {

inline constexpr std::size_t kMaxExportBytes = 33'554'432;
inline constexpr std::size_t kMaxExportRows = 20'000;

struct ImportedPlace {
  std::string name;
  std::optional<std::string> area, link, note;
  std::optional<double> lat, lon;
  bool operator==(const ImportedPlace&) const = default;
};

struct ImportOutcome {
  std::vector<ImportedPlace> places;
  std::uint32_t skipped = 0;
};

// None when the text is not a GeoJSON feature collection. Holds one feature at a time.
std::optional<ImportOutcome> parse_saved_places_json(std::string_view text);
// None when the text is not a list CSV with a title column.
std::optional<ImportOutcome> parse_list_csv(std::string_view text);

struct PreparedReceipt {
  WriteTarget target;
  std::string relative;
  std::string text;
};

Expected<PreparedReceipt, IpcError> prepare_saved_places_receipt(const ScopeRootsSource& source, std::string_view scope_id,
                                                                  std::string_view trip, std::string_view city,
                                                                  std::string_view list, std::string_view exported_at,
                                                                  std::uint32_t imported, std::uint32_t placed,
                                                                  std::uint32_t unplaced);

// The worker behind the command, given the chosen file.
Expected<TripSavedPlacesImportResult, IpcError> import_saved_places(const ScopeRootsSource& source,
                                                                    std::string_view scope_id, std::string_view trip,
                                                                    std::string_view city, std::string_view shelf,
                                                                    std::string_view exported_at,
                                                                    const std::filesystem::path& chosen);

}  // namespace velmoria::trips
