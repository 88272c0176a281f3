/*
 * Offers the trip readers and writers as asynchronous commands. Each builds the documents
 * environment up front, shares it with a closure that owns its arguments, and leaves the blocking
 * file work to a worker. `scope_roots` and `master_sources` adapt that environment to the lookups
 * the trips code expects. The import has an extra stage: it checks its shelf and date, waits for
 * the file picker, and starts a worker only once a local file has been chosen.
 */
#include "commands/trips/trips.h"

#include "auth/tenants_index.h"
#include "commands/documents/documents.h"
#include "commands/trips/dossier.h"
#include "commands/trips/itinerary_writer.h"
#include "commands/trips/saved_places.h"
#include "commands/trips/shelf.h"
#include "commands/trips/write_checks.h"
#include "documents/granted_roots.h"
#include "platform/dialogs.h"

namespace velmoria::commands {
namespace doc = velmoria::documents;

namespace {

template <class T>
using Answer = Async<Expected<T, IpcError>>;

// A missing index and a failed load give the same sentence. The callers treat it differently:
// `scope_roots` carries on without a label, while `master_sources` passes the error on.
Expected<std::vector<auth::TenantRow>, IpcError> stored_tenants() {
  auto index = auth::tenants_index();
  if (!index) return std::unexpected(trips::refusal("document scopes could not be verified"));
  auto file = index->load();
  if (!file) return std::unexpected(trips::refusal("document scopes could not be verified"));
  return std::move(file->tenants);
}

// The brain's name and its active granted folders, through the documents stores.
trips::ScopeRootsSource scope_roots(std::shared_ptr<const doc::DocumentsEnv> env) {
  // The closure holds its own share of `env`, so the source stays usable after the function that
  // made it returns.
  return [env](std::string_view scope_id) -> Expected<trips::ScopeFolderRoots, IpcError> {
    auto roots = TRY(doc::active_folder_roots(*env, scope_id));
    // The id serves as the name until a better one is found. An unreadable index, a missing row or
    // an empty label leaves it in place, so a naming problem does not fail the read.
    std::string name(scope_id);
    if (auto rows = stored_tenants())
      for (const auto& row : *rows)
        if (row.tenant_id == scope_id) {
          if (!row.label.empty()) name = row.label;
          break;
        }
    return trips::ScopeFolderRoots{std::string(scope_id), std::move(name), std::move(roots)};
  };
}

// Keeps the bare pointer, so the caller must hold `env` alive while the sources are in use. In
// `trips_read_all` the worker closure does this through its shared pointer.
trips::MasterSources master_sources(const doc::DocumentsEnv* env) {
  trips::MasterSources sources;
  sources.env = env;
  sources.tenants = []() -> Expected<std::vector<std::pair<std::string, std::string>>, IpcError> {
    auto rows = TRY(stored_tenants());
    std::vector<std::pair<std::string, std::string>> out;
    // An unlabelled tenant is shown by its id, the same fallback as in `scope_roots`.
    for (auto& row : rows) out.emplace_back(row.tenant_id, row.label.empty() ? row.tenant_id : row.label);
    return out;
  };
  return sources;
}

// Builds the fallback answer for a worker that never ran: "trip write" becomes "trip write worker
// failed: the worker was dropped". The closure keeps only a view of `label`, so pass a string
// literal or other text that outlives it. `T` has to be spelled out, as no argument reveals it.
template <class T>
auto dropped(std::string_view label) {
  return [label]() -> Expected<T, IpcError> {
    return std::unexpected(IpcError::runtime(std::string(label) + " worker failed: the worker was dropped"));
  };
}

// The saved-places import's own sentence for a worker that failed or never ran.
IpcError import_failed(std::string_view why) { return IpcError::runtime("import worker failed: " + std::string(why)); }

}  // namespace

// The environment is built before the worker starts, so the closure does not need to hold on to
// `app`.
Answer<trips::TripShelf> trips_read_all(std::string scope_id, AppHandle& app) {
  auto env = std::make_shared<const doc::DocumentsEnv>(documents_env(app));
  return run_blocking_or(
      [env, scope_id = std::move(scope_id)]() -> Expected<trips::TripShelf, IpcError> {
        return trips::read_all_trips(scope_roots(env), master_sources(env.get()), scope_id);
      },
      dropped<trips::TripShelf>("trip source"));
}

// The input is handed on unchecked; a refusal comes back from `write_itinerary` on the worker.
Answer<trips::TripWriteResult> trips_write_itinerary(std::string scope_id, trips::TripItineraryInput input,
                                                     AppHandle& app) {
  auto env = std::make_shared<const doc::DocumentsEnv>(documents_env(app));
  return run_blocking_or(
      [env, scope_id = std::move(scope_id), input = std::move(input)]() {
        return trips::write_itinerary(scope_roots(env), scope_id, input);
      },
      dropped<trips::TripWriteResult>("trip write"));
}

Answer<trips::TripDossierWriteResult> trips_write_dossier_entry(std::string scope_id, std::string trip, std::string city,
                                                                trips::TripDossierEntryInput entry, AppHandle& app) {
  auto env = std::make_shared<const doc::DocumentsEnv>(documents_env(app));
  return run_blocking_or(
      [env, scope_id = std::move(scope_id), trip = std::move(trip), city = std::move(city),
       entry = std::move(entry)]() -> Expected<trips::TripDossierWriteResult, IpcError> {
        // A refused entry returns here, before `append_dossier_rows` is called.
        auto row = TRY(trips::validated_entry(entry));
        std::vector<trips::DossierRow> rows;
        rows.push_back(std::move(row));
        auto written = TRY(trips::append_dossier_rows(scope_roots(env), scope_id, trip, city, std::move(rows), std::nullopt));
        return trips::TripDossierWriteResult{written.folder, written.file};
      },
      dropped<trips::TripDossierWriteResult>("dossier write"));
}

Answer<std::optional<trips::TripSavedPlacesImportResult>> trips_import_saved_places(std::string scope_id,
                                                                                    std::string trip, std::string city,
                                                                                    std::string shelf,
                                                                                    std::string exported_at,
                                                                                    AppHandle& app) {
  using R = Expected<std::optional<trips::TripSavedPlacesImportResult>, IpcError>;
  // The shelf and date are checked before the picker opens, so nobody chooses a file for a request
  // that would be turned down anyway. The trimmed values returned by the checks, not the raw
  // arguments, are what travel on. `trip` and `city` are passed along as received.
  auto checked_shelf = trips::required_scalar(shelf, "The shelf");
  if (!checked_shelf) return Async<R>::ready(std::unexpected(checked_shelf.error()));
  auto checked_date = trips::validated_date(exported_at, "The export date");
  if (!checked_date) return Async<R>::ready(std::unexpected(checked_date.error()));
  Dialogs* dialogs = app.state<Dialogs>();
  if (!dialogs) return Async<R>::ready(std::unexpected(trips::refusal("the selected file is unavailable")));
  auto env = std::make_shared<const doc::DocumentsEnv>(documents_env(app));
  return Async<R>([env, dialogs, scope_id = std::move(scope_id), trip = std::move(trip), city = std::move(city),
                   shelf = std::move(*checked_shelf), date = std::move(*checked_date)](Pools& pools, auto done) mutable {
    // The completion is shared because both the picker callback and the later worker callback need
    // it. Each branch below must call it exactly once, or the command would never answer or would
    // answer twice.
    auto finish = std::make_shared<typename Async<R>::Completion>(std::move(done));
    // `pools` is held by reference while the dialog is open, so it has to outlive this callback.
    dialogs->pick_file([&pools, env, scope_id = std::move(scope_id), trip = std::move(trip), city = std::move(city),
                        shelf = std::move(shelf), date = std::move(date), finish](Dialogs::FileChoice choice) mutable {
      // Closing the picker is a success with an empty value. A choice with no local path is an
      // error, since the import reads from a path.
      if (!choice.chosen) return (*finish)(std::optional<trips::TripSavedPlacesImportResult>());
      if (!choice.local) return (*finish)(std::unexpected(trips::refusal("the selected file is unavailable")));
      auto body = [env, scope_id, trip, city, shelf, date, path = *choice.local]() -> R {
        // Turns an exception from the import into an ordinary error carrying its message, so the
        // caller still gets an answer.
        try {
          auto imported = TRY(trips::import_saved_places(scope_roots(env), scope_id, trip, city, shelf, date, path));
          return std::optional(std::move(imported));
        } catch (const std::exception& e) {
          return std::unexpected(import_failed(e.what()));
        }
      };
      // The import's answer reaches the command through `finish`, whether the body ran or the
      // fallback took its place.
      run_blocking_or(std::move(body), [] { return R(std::unexpected(import_failed("the worker was dropped"))); })
          .start(pools, [finish](R result) { (*finish)(std::move(result)); });
    });
  });
}

// Each list names the command's parameters in their declared order, leaving out `app`. Keep the
// two in step when a signature changes.
void declare_trips_commands(CommandTable& table) {
  table.add("trips_read_all", &trips_read_all, {"scope_id"})
      .owner(24)
      .doc(" Every trip the brain `scope_id` (or, for \"master\", every brain on this device) can read from its\n"
           " granted folders, with the documents tagged to each and what could not be read.");
  table.add("trips_write_itinerary", &trips_write_itinerary, {"scope_id", "input"})
      .owner(24)
      .doc(" Creates or replaces one itinerary in one brain's granted folder; the member's own text below the\n"
           " header is kept. Answers the trip as read back and where it was saved.");
  table.add("trips_write_dossier_entry", &trips_write_dossier_entry, {"scope_id", "trip", "city", "entry"})
      .owner(24)
      .doc(" Adds one entry to the dossier of `city` on the trip `trip`, creating the dossier if needed.");
  table.add("trips_import_saved_places", &trips_import_saved_places,
            {"scope_id", "trip", "city", "shelf", "exported_at"})
      .owner(24)
      .doc(" Imports one saved-places export the member picks onto one shelf of one city's dossier, with a\n"
           " dated receipt; null when the picker was closed.");
}

}  // namespace velmoria::commands
