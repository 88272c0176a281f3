/*
 * Gathers trips from the travel folder beneath each granted root and merges them into one shelf.
 * Itineraries are read and sorted first, because the other documents are then bound by matching
 * their trip slug, and their city if they name one, against that list. A file that cannot be read
 * or parsed is named in `unreadable`, and one with no matching trip or city in `unresolved`. The
 * per-root reports are folded together by `merge_shelf`, where a failed root is named without
 * stopping the others. The master scope first works out which scopes can be read under one
 * principal, then joins the same path.
 */
#include "commands/trips/shelf.h"

#include <algorithm>

#include "commands/trips/bound.h"
#include "commands/trips/itinerary.h"
#include "commands/trips/write_checks.h"
#include "core/text/unicode_text.h"
#include "documents/grant_store.h"
#include "documents/granted_roots.h"
#include "documents/owner.h"
#include "documents/policy.h"

namespace velmoria::trips {
namespace {

namespace doc = velmoria::documents;

// Ties a folder to the kind its files are parsed as. The two tables below are walked differently:
// files in a flat folder may belong to any trip, while a per-trip folder is searched one level
// deeper, in a subfolder named after the slug.
struct BoundFolder {
  std::string_view folder;  // under the travel folder
  BoundDocumentKind kind;
};

constexpr BoundFolder kFlatFolders[] = {{"Trips", BoundDocumentKind::Plan},
                                        {"Prerequisites", BoundDocumentKind::Prerequisites}};
constexpr BoundFolder kPerTripFolders[] = {{"Dossiers", BoundDocumentKind::CityDossier},
                                           {"Reservations", BoundDocumentKind::Reservation},
                                           {"Saved Places", BoundDocumentKind::SavedPlaces},
                                           {"Events", BoundDocumentKind::Events}};

// Earlier windows come first and the slug settles ties. Trips equal in both keep their listing
// order, since the caller sorts stably.
bool window_order(const TripItinerary& a, const TripItinerary& b) {
  if (a.window_start != b.window_start) return a.window_start < b.window_start;
  return a.slug < b.slug;
}

// Moves the payload into the list on `trip` that fits its type. The last branch takes whatever
// type is left and reads `record.events`, so a new payload type without that field fails to
// compile here instead of being lost.
void bind(TripItinerary& trip, BoundPayload payload) {
  std::visit(
      [&trip](auto&& record) {
        using T = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<T, TripPlan>) trip.plans.push_back(std::move(record));
        else if constexpr (std::is_same_v<T, TripPrerequisiteSet>) trip.prerequisites.push_back(std::move(record));
        else if constexpr (std::is_same_v<T, TripCityDossier>) trip.dossiers.push_back(std::move(record));
        else if constexpr (std::is_same_v<T, TripReservation>) trip.reservations.push_back(std::move(record));
        else if constexpr (std::is_same_v<T, TripSavedPlaceSet>) trip.saved_places.push_back(std::move(record));
        else {
          // Relevance depends on the trip's window, segments and open windows, so it can only be
          // set once the trip is known, and before the record is moved away.
          for (auto& event : record.events) event.relevance = event_relevance(event, trip);
          trip.events.push_back(std::move(record));
        }
      },
      std::move(payload));
}

// `label` is the folder's path under the travel folder, so a document's path there is its label.
void read_bound_file(int folder, const std::string& label_of_folder, const std::string& name, BoundDocumentKind kind,
                     TripSourceReport& report) {
  // Other file types are passed over without a report, so a photo beside the documents is not
  // listed as unreadable.
  if (!is_markdown_name(name)) return;
  const std::string label = label_of_folder + "/" + name;
  auto text = doc::read_listed_text(folder, name, doc::kMaxGrantedWriteBytes);
  if (!text) return report.unreadable.push_back(label);
  // The result has two layers. A missing outer value is a failed parse and is reported; an empty
  // inner one is skipped silently.
  auto read = parse_bound_document(*text, kind, label);
  if (!read) return report.unreadable.push_back(label);
  if (!*read) return;
  auto& document = **read;
  // The first match wins. If two itineraries share a slug, the one sorted first, with the earlier
  // window, receives the document.
  auto trip = std::find_if(report.itineraries.begin(), report.itineraries.end(),
                           [&](const TripItinerary& t) { return t.slug == document.trip; });
  if (trip == report.itineraries.end()) return report.unresolved.push_back(label);
  // A document that names a city must match the city of one of the trip's segments exactly. One
  // without a city is bound on the slug alone.
  if (document.city && std::none_of(trip->segments.begin(), trip->segments.end(),
                                    [&](const TripSegment& s) { return s.city == *document.city; }))
    return report.unresolved.push_back(label);
  bind(*trip, std::move(document.payload));
}

// The folder `relative` beneath the open `parent`, named `label` under the travel folder: held open
// while its files are listed and read, so each file is one open and one read.
void read_bound_folder(int parent, std::string_view relative, const std::string& label, BoundDocumentKind kind,
                       TripSourceReport& report) {
  // An open error and an absent folder are different outcomes: the first is reported, with a
  // trailing slash to mark a folder, and the second is normal and leaves no trace.
  auto opened = open_optional_dir(parent, relative);
  if (!opened) return report.unreadable.push_back(label + "/");
  if (!*opened) return;
  auto listed = doc::list_open_folder((*opened)->get());
  if (!listed) return report.unreadable.push_back(label + "/");
  for (const auto& name : *listed) read_bound_file((*opened)->get(), label, name, kind, report);
}

}  // namespace

// Looks only at the last extension and ignores its case: "plan.MD" passes, "plan.md.txt" does not,
// and neither does ".md", whose only dot is at position 0.
bool is_markdown_name(std::string_view name) {
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return text::ascii_iequals(name.substr(dot + 1), "md");
}

// Drops the first path component, so "A/B/C" gives "B/C"; a path with no slash comes back whole.
// The result is a view into `path` and must not outlive it.
std::string_view travel_relative_label(std::string_view path) {
  auto slash = path.find('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The checks run from strongest to weakest, so a matching stay wins over an open window. Ranges
// include both ends: with a leg from the 10th to the 12th, an event starting on the 12th still
// overlaps. Within an overlapping leg, either the city or the country is enough for `DuringStay`.
// An event inside the trip window that fits neither a leg nor an open window is `PlacedElsewhere`.
TripEventRelevance event_relevance(const TripEvent& event, const TripItinerary& trip) {
  if (event.starts > trip.window_end || trip.window_start > event.ends) return TripEventRelevance::OutsideTrip;
  for (const auto& leg : trip.segments) {
    bool overlaps = !(event.starts > leg.depart) && !(leg.arrive > event.ends);
    if (overlaps && ((event.city && *event.city == leg.city) || (event.country && *event.country == leg.country)))
      return TripEventRelevance::DuringStay;
  }
  for (const auto& window : trip.open_windows)
    if (!(event.starts > window.end) && !(window.start > event.ends)) return TripEventRelevance::DuringOpenWindow;
  return TripEventRelevance::PlacedElsewhere;
}

// Failing to open the travel or itineraries folder, or to list the latter, fails the whole root.
// After that, a problem with a single file or folder is only noted in the report.
Expected<TripSourceReport, IpcError> read_trip_source_from_root(const documents::ActiveRoot& root,
                                                                std::string_view scope_id, std::string_view scope_name) {
  TripSourceReport report;
  // The travel folder is opened once and every read walks from it: fewer look-ups, and a folder
  // swapped during the read is never followed.
  auto opened = TRY(open_optional_dir(root, kTravelFolder));
  if (!opened) return report;
  // `travel` and `itineraries_fd` are borrowed descriptors. `opened` and `itineraries_folder` own
  // them and have to stay in scope until the last read through them.
  const int travel = opened->get();
  const std::string itineraries(travel_relative_label(kItinerariesFolder));
  auto itineraries_folder = TRY(open_optional_dir(travel, itineraries));
  if (!itineraries_folder) return report;
  const int itineraries_fd = itineraries_folder->get();
  for (const auto& name : TRY(doc::list_open_folder(itineraries_fd))) {
    if (!is_markdown_name(name)) continue;
    auto text = doc::read_listed_text(itineraries_fd, name, doc::kMaxGrantedWriteBytes);
    if (!text) {
      report.unreadable.push_back(name);
      continue;
    }
    auto trip = parse_itinerary(*text, scope_id, scope_name);
    if (!trip) {
      report.unreadable.push_back(name);
      continue;
    }
    report.itineraries.push_back(std::move(*trip));
  }
  // Has to happen before any binding, because `read_bound_file` gives a document to the first
  // itinerary with its slug.
  std::stable_sort(report.itineraries.begin(), report.itineraries.end(), window_order);
  for (const auto& flat : kFlatFolders) {
    const std::string label(flat.folder);
    read_bound_folder(travel, label, label, flat.kind, report);
  }
  // A slug is used below as a folder name, so one that is not a single path segment is left out.
  // Its trip stays in the report and can still receive documents from the flat folders.
  std::vector<std::string> slugs;
  for (const auto& trip : report.itineraries)
    // Two trips of one slug share their folders: read them once, or every document would bind twice.
    if (is_single_path_segment(trip.slug) && std::find(slugs.begin(), slugs.end(), trip.slug) == slugs.end())
      slugs.push_back(trip.slug);
  // Each kind's folder is opened once and every trip's folder looked up beneath it; a kind whose
  // folder is missing has no trip folders, and one that cannot be opened fails each trip's folder.
  std::optional<Expected<std::optional<UniqueFd>, IpcError>> kind_folders[std::size(kPerTripFolders)];
  // The outer optional only lets the array start empty. This loop fills each slot before the next
  // one dereferences it.
  for (std::size_t k = 0; k < std::size(kPerTripFolders); ++k)
    kind_folders[k].emplace(open_optional_dir(travel, kPerTripFolders[k].folder));
  for (const auto& slug : slugs)
    for (std::size_t k = 0; k < std::size(kPerTripFolders); ++k) {
      const auto& kind_folder = *kind_folders[k];
      if (kind_folder && !*kind_folder) continue;
      const std::string label = std::string(kPerTripFolders[k].folder) + "/" + slug;
      if (!kind_folder) report.unreadable.push_back(label + "/");
      else read_bound_folder((*kind_folder)->get(), slug, label, kPerTripFolders[k].kind, report);
    }
  // Set only here, so a root without a travel or itineraries folder returns an empty report that
  // does not count as connected.
  report.connected = true;
  return report;
}

// Of three roots where one fails, one has no travel folder and one is read, the shelf shows three
// sources scanned, one connected and one name in `failed`.
TripShelf merge_shelf(const std::vector<ScopeFolderRoots>& scopes, std::vector<std::string> unavailable) {
  TripShelf shelf;
  shelf.scopes_unavailable = std::move(unavailable);
  shelf.weather_attribution = std::string(climate::kClimateAttribution);
  shelf.weather_cities_known = static_cast<std::uint32_t>(climate::cities_known());
  for (const auto& scope : scopes) {
    std::vector<std::pair<std::string, Expected<TripSourceReport, IpcError>>> results;
    for (const auto& root : scope.roots)
      results.emplace_back(root.name, read_trip_source_from_root(root, scope.scope_id, scope.name));
    shelf.scopes_scanned.push_back(scope.name);
    for (auto& [name, result] : results) {
      ++shelf.sources_scanned;
      if (!result) {
        shelf.failed.push_back(name);
        continue;
      }
      if (!result->connected) continue;
      ++shelf.sources_connected;
      auto& r = *result;
      std::move(r.itineraries.begin(), r.itineraries.end(), std::back_inserter(shelf.itineraries));
      std::move(r.unreadable.begin(), r.unreadable.end(), std::back_inserter(shelf.unreadable));
      std::move(r.unresolved.begin(), r.unresolved.end(), std::back_inserter(shelf.unresolved));
    }
  }
  // Each root's trips arrive sorted, but joined lists are not, so the whole is sorted again. The
  // scope id separates trips of different scopes that share a start and a slug.
  std::stable_sort(shelf.itineraries.begin(), shelf.itineraries.end(), [](const auto& a, const auto& b) {
    if (a.window_start != b.window_start) return a.window_start < b.window_start;
    if (a.slug != b.slug) return a.slug < b.slug;
    return a.scope_id < b.scope_id;
  });
  return shelf;
}

namespace {

// Only an unreadable tenants list or a failed registry load ends the whole read. A scope lacking
// an owner or a policy is named in `unavailable` and the rest go on.
Expected<TripShelf, IpcError> read_master(const MasterSources& master) {
  auto rows = master.tenants();
  if (!rows) return std::unexpected(refusal("document scopes could not be verified"));
  const auto& env = *master.env;
  struct Candidate {
    std::string id, name, principal;
  };
  std::vector<Candidate> candidates;
  std::vector<std::string> unavailable;
  for (const auto& [id, name] : *rows) {
    // These rows are left out without being named, as they are not scopes to read.
    if (!doc::is_valid_scope_id(id) || is_master(id)) continue;
    auto owner = doc::current_document_owner(env.owner_sources, id);
    if (!owner) unavailable.push_back(name);
    else candidates.push_back({id, name, owner->principal});
  }
  // The first candidate in stored order sets the principal for the whole read. With principals p,
  // q, p, the first and third scopes are read and the second is named as unavailable.
  const std::string principal = candidates.empty() ? std::string() : candidates.front().principal;
  std::vector<std::pair<std::string, std::string>> owners;
  for (const auto& c : candidates)
    if (c.principal == principal) owners.emplace_back(principal, c.id);
  auto registry = TRY(doc::registry_for_owners_unlocked(env, owners));
  for (const auto& c : candidates)
    if (c.principal != principal) unavailable.push_back(c.name);
  std::vector<ScopeFolderRoots> scopes;
  for (const auto& c : candidates) {
    if (c.principal != principal) continue;
    doc::DocumentOwner owner{principal, doc::owner_id_for(principal, c.id)};
    auto policy = doc::managed_policy_for_scope(*env.context, c.id);
    if (!policy) {
      unavailable.push_back(c.name);
      continue;
    }
    ScopeFolderRoots scope{c.id, c.name, {}};
    // A grant whose root does not resolve adds no root, so it is not counted as a source. The
    // scope is still listed as scanned, even with no roots at all. The pin is taken while `root`
    // still holds its descriptor open.
    for (const auto* grant : doc::grants_for_owner(registry.grants, c.id, owner.owner_id))
      if (auto root = doc::resolve_active_grant_root(env, owner, c.id, *policy, *grant))
        scope.roots.push_back({text::ascii_lower(grant->id), grant->name, root->canonical, doc::pin_of(root->fd.get())});
    scopes.push_back(std::move(scope));
  }
  return merge_shelf(scopes, std::move(unavailable));
}

}  // namespace

// For a single scope, a failure of `source` is the answer itself, and `master` is not touched.
Expected<TripShelf, IpcError> read_all_trips(const ScopeRootsSource& source, const MasterSources& master,
                                             std::string_view scope_id) {
  if (is_master(scope_id)) return read_master(master);
  auto scope = TRY(source(scope_id));
  return merge_shelf({scope}, {});
}

}  // namespace velmoria::trips
