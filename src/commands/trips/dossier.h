// City dossier files as rows: the exact text they are written as, the rows an existing file
// holds, and the read-modify-write that adds a batch of rows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "commands/trips/folders.h"
#include "commands/trips/records.h"

namespace velmoria::trips {

// One dossier entry together with its shelf label.
struct DossierRow {
  std::string shelf;
  TripDossierEntry entry;
  bool operator==(const DossierRow&) const = default;
};

// What a rewrite keeps of an existing file besides its rows.
struct DossierKept {
  std::optional<std::string> last_updated;
  std::optional<std::string> body;  // the text after the header, as it stands
};

// The shortest text that reads back as the same double, without exponent.
std::string format_coordinate(double value);

std::string serialize_dossier(std::string_view trip, std::string_view city, const std::vector<DossierRow>& rows,
                              const DossierKept& kept = {});

struct ExistingDossier {
  std::vector<DossierRow> rows;
  DossierKept kept;
};
Expected<ExistingDossier, IpcError> parse_existing_dossier_rows(std::string_view text, std::string_view trip,
                                                                std::string_view city);

std::vector<DossierRow> drop_superseded_rows(std::vector<DossierRow> rows, const std::optional<std::string>& key);

Expected<std::string, IpcError> dossier_file_stem(std::string_view text);

Expected<DossierRow, IpcError> validated_entry(const TripDossierEntryInput& input);

// Rows one dossier may hold: as many as its reader reads back.
inline constexpr std::size_t kMaxDossierRows = 512;

struct DossierWritten {
  std::string folder;
  std::string file;
};

// The rows are added after the file's rows that `supersede` does not remove.
Expected<DossierWritten, IpcError> append_dossier_rows(const ScopeRootsSource& source, std::string_view scope_id,
                                                       std::string_view trip, std::string_view city,
                                                       std::vector<DossierRow> rows,
                                                       const std::optional<std::string>& supersede);

// Checks and resolves the dossier's place without writing (used before an import touches anything).
struct DossierPlace {
  WriteTarget target;
  std::string trip, city, folder, name;
};
Expected<DossierPlace, IpcError> dossier_place(const ScopeRootsSource& source, std::string_view scope_id,
                                               std::string_view trip, std::string_view city);

}  // namespace velmoria::trips
