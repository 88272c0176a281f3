// The travel desk's commands: the shelf of trips, and the itinerary, dossier-entry and
// saved-places writers, over the granted folders of src/documents.
#pragma once

#include <optional>
#include <string>

#include "commands/trips/records.h"
#include "ipc/app_handle.h"
#include "ipc/async.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

// The id "master" is matched in any letter case. There, a scope that cannot be read is named in
// the shelf; for a single scope, the same failure is returned as the error.
Async<Expected<trips::TripShelf, IpcError>> trips_read_all(std::string scope_id, AppHandle& app);
Async<Expected<trips::TripWriteResult, IpcError>> trips_write_itinerary(std::string scope_id,
                                                                        trips::TripItineraryInput input, AppHandle& app);
// The entry is validated on the worker, so a refusal arrives through the returned answer and not
// at the call.
Async<Expected<trips::TripDossierWriteResult, IpcError>> trips_write_dossier_entry(std::string scope_id, std::string trip,
                                                                                   std::string city,
                                                                                   trips::TripDossierEntryInput entry,
                                                                                   AppHandle& app);
// A bad shelf or date is answered at once, without showing the picker. An empty optional means the
// picker was closed and nothing was imported.
Async<Expected<std::optional<trips::TripSavedPlacesImportResult>, IpcError>> trips_import_saved_places(
    std::string scope_id, std::string trip, std::string city, std::string shelf, std::string exported_at,
    AppHandle& app);

void declare_trips_commands(CommandTable& table);

}  // namespace velmoria::commands
