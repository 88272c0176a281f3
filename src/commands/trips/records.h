// The travel desk's records as they cross the command boundary: the trip shelf, itineraries with
// their legs and open windows, the six kinds of bound document, and the writers' inputs and answers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "commands/climate/normals.h"
#include "commands/trips/lenient_record.h"
#include "core/record.h"

namespace velmoria::trips {

enum class BookingState { Confirmed, NotBooked, Unknown };
enum class TripSegmentStatus { Locked, Planned, Candidate };
enum class TripScope { Personal, Company };
enum class TripRecordedBy { Operator, Wayfen };
enum class TripDistinctionKind { MichelinStar, BibGourmand, GreenStar, Other };
enum class TripReservationKind { Flight, Lodging };
enum class TripReservationExtractor { JsonLd, Heuristic };
enum class TripReservationState { Proposed, Accepted, Declined };
enum class TripEventRelevance { DuringStay, DuringOpenWindow, PlacedElsewhere, OutsideTrip };

// A named shelf, or the member's own label verbatim.
struct TripDossierShelfKey {
  static constexpr std::array<std::string_view, 13> kNamed = {
      "work_cafes", "stays", "eat", "sunset", "walks", "experiences", "logistics",
      "notes", "coffee", "dessert", "nature", "books", "sights"};
  std::string label;  // a named word, or the custom label
  bool custom = false;
  static TripDossierShelfKey from_label(std::string_view label);
  bool operator==(const TripDossierShelfKey&) const = default;
};

}  // namespace velmoria::trips

namespace velmoria {

#define VELMORIA_TRIPS_ENUM(Type, Docs, N, ...)                                      \
  template <>                                                                        \
  struct EnumTraits<trips::Type> {                                                   \
    static constexpr std::string_view name = #Type;                                  \
    static constexpr std::string_view docs = Docs;                                   \
    static constexpr std::source_location where() { return std::source_location::current(); } \
    static constexpr std::array<EnumVariant<trips::Type>, N> variants = {{__VA_ARGS__}}; \
  };

VELMORIA_TRIPS_ENUM(BookingState, " Booking state of one bookable item of a leg.", 3,
                    {trips::BookingState::Confirmed, "confirmed"}, {trips::BookingState::NotBooked, "not-booked"},
                    {trips::BookingState::Unknown, "unknown"})
VELMORIA_TRIPS_ENUM(TripSegmentStatus, " How committed a leg is.", 3, {trips::TripSegmentStatus::Locked, "locked"},
                    {trips::TripSegmentStatus::Planned, "planned"}, {trips::TripSegmentStatus::Candidate, "candidate"})
VELMORIA_TRIPS_ENUM(TripScope, " Which brain a leg belongs to.", 2, {trips::TripScope::Personal, "personal"},
                    {trips::TripScope::Company, "company"})
VELMORIA_TRIPS_ENUM(TripRecordedBy, " Who recorded an entry.", 2, {trips::TripRecordedBy::Operator, "operator"},
                    {trips::TripRecordedBy::Wayfen, "wayfen"})
VELMORIA_TRIPS_ENUM(TripDistinctionKind, " Which kind of award.", 4,
                    {trips::TripDistinctionKind::MichelinStar, "michelin_star"},
                    {trips::TripDistinctionKind::BibGourmand, "bib_gourmand"},
                    {trips::TripDistinctionKind::GreenStar, "green_star"}, {trips::TripDistinctionKind::Other, "other"})
VELMORIA_TRIPS_ENUM(TripReservationKind, " Flight or lodging.", 2, {trips::TripReservationKind::Flight, "flight"},
                    {trips::TripReservationKind::Lodging, "lodging"})
VELMORIA_TRIPS_ENUM(TripReservationExtractor, " How the fields were got out of the message.", 2,
                    {trips::TripReservationExtractor::JsonLd, "json_ld"},
                    {trips::TripReservationExtractor::Heuristic, "heuristic"})
VELMORIA_TRIPS_ENUM(TripReservationState, " Where the proposal has got to.", 3,
                    {trips::TripReservationState::Proposed, "proposed"},
                    {trips::TripReservationState::Accepted, "accepted"},
                    {trips::TripReservationState::Declined, "declined"})
VELMORIA_TRIPS_ENUM(TripEventRelevance, " What an event's dates mean for its trip.", 4,
                    {trips::TripEventRelevance::DuringStay, "during_stay"},
                    {trips::TripEventRelevance::DuringOpenWindow, "during_open_window"},
                    {trips::TripEventRelevance::PlacedElsewhere, "placed_elsewhere"},
                    {trips::TripEventRelevance::OutsideTrip, "outside_trip"})
#undef VELMORIA_TRIPS_ENUM

// Also read as an object whose single key is the value and whose value is null.
template <class E>
struct UnitObjectEnumCodec {
  static JsonResult<E> read(const Json& j) {
    if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) return JsonCodec<E>::read_name(j.begin().key());
    if (!j.is_string()) return std::unexpected(invalid_type(j, fmt::format("enum {}", EnumTraits<E>::name)));
    return JsonCodec<E>::read_name(j.get<std::string>());
  }
  static JsonResult<E> read_name(const std::string& text) {
    for (const auto& v : EnumTraits<E>::variants)
      if (v.name == text) return v.value;
    return std::unexpected(JsonReadError{fmt::format("unknown variant `{}` of {}", text, EnumTraits<E>::name)});
  }
  static Json write(E v) { return std::string(enum_name(v)); }
  static void write_text(std::string& out, E v) { json_text::append_string(out, enum_name(v)); }
};
template <>
struct JsonCodec<trips::BookingState> : UnitObjectEnumCodec<trips::BookingState> {};
template <>
struct JsonCodec<trips::TripSegmentStatus> : UnitObjectEnumCodec<trips::TripSegmentStatus> {};
template <>
struct JsonCodec<trips::TripScope> : UnitObjectEnumCodec<trips::TripScope> {};
template <>
struct JsonCodec<trips::TripRecordedBy> : UnitObjectEnumCodec<trips::TripRecordedBy> {};
template <>
struct JsonCodec<trips::TripDistinctionKind> : UnitObjectEnumCodec<trips::TripDistinctionKind> {};

template <>
struct JsonCodec<trips::TripDossierShelfKey> {
  static JsonResult<trips::TripDossierShelfKey> read(const Json& j);
  static Json write(const trips::TripDossierShelfKey& key);
  static void write_text(std::string& out, const trips::TripDossierShelfKey& key);
};

namespace schema {
template <>
struct SchemaType<trips::TripDossierShelfKey> {
  static TypeDescription describe(TypeRegistry& registry);
};
}  // namespace schema

}  // namespace velmoria

namespace velmoria::trips {

using climate::RangeNormals;

struct SegmentBooking {
  BookingState flights = BookingState::Unknown;
  BookingState accommodation = BookingState::Unknown;
  BookingState activities = BookingState::Unknown;
  bool operator==(const SegmentBooking&) const = default;
  VELMORIA_RECORD(SegmentBooking, " Booking state per bookable item of a leg; each unknown unless the file says.")
  static constexpr auto fields() {
    return std::tuple{field("flights", &SegmentBooking::flights),
                      field("accommodation", &SegmentBooking::accommodation),
                      field("activities", &SegmentBooking::activities)};
  }
};

struct TripSegment {
  std::string city, country, arrive, depart;
  TripSegmentStatus status = TripSegmentStatus::Planned;
  TripScope scope = TripScope::Personal;
  std::optional<std::string> note;
  std::optional<std::vector<std::string>> companions;
  SegmentBooking booking;
  std::optional<RangeNormals> climate;
  bool operator==(const TripSegment&) const = default;
  VELMORIA_RECORD(TripSegment, " One leg of a trip.")
  static constexpr auto fields() {
    return std::tuple{field("city", &TripSegment::city), field("country", &TripSegment::country),
                      field("arrive", &TripSegment::arrive), field("depart", &TripSegment::depart),
                      field("status", &TripSegment::status), field("scope", &TripSegment::scope),
                      field("note", &TripSegment::note), field("companions", &TripSegment::companions),
                      field("booking", &TripSegment::booking),
                      optional_field("climate", &TripSegment::climate,
                                     " Climate normals over the leg's own dates; absent when the table cannot back them.")};
  }
};

struct TripOpenWindow {
  std::uint32_t index = 0;
  std::string start, end;
  std::uint32_t days = 0;
  std::optional<std::string> after, before;
  bool operator==(const TripOpenWindow&) const = default;
  VELMORIA_RECORD(TripOpenWindow, " A stretch of the trip window that no committed leg claims.")
  static constexpr auto fields() {
    return std::tuple{field("index", &TripOpenWindow::index), field("start", &TripOpenWindow::start),
                      field("end", &TripOpenWindow::end), field("days", &TripOpenWindow::days),
                      field("after", &TripOpenWindow::after), field("before", &TripOpenWindow::before)};
  }
};

struct TripPlan {
  std::string file, slug, summary, last_updated;
  std::optional<std::string> destination, outbound_date, return_date;
  std::optional<double> total_cost_usd;
  std::optional<std::string> city;
  bool operator==(const TripPlan&) const = default;
  VELMORIA_RECORD(TripPlan, " A trip plan document bound to a trip.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripPlan::file), field("slug", &TripPlan::slug),
                      field("summary", &TripPlan::summary), field("last_updated", &TripPlan::last_updated),
                      field("destination", &TripPlan::destination), field("outbound_date", &TripPlan::outbound_date),
                      field("return_date", &TripPlan::return_date),
                      field("total_cost_usd", &TripPlan::total_cost_usd), field("city", &TripPlan::city)};
  }
};

struct TripPrerequisite {
  std::string key, kind, label;
  std::uint32_t lead_days = 0, hard_cutoff_days = 0;
  std::optional<std::string> country;
  std::vector<std::string> depends_on;
  bool operator==(const TripPrerequisite&) const = default;
  VELMORIA_RECORD(TripPrerequisite, " One prerequisite, as the travel tool writes it.")
  static constexpr auto fields() {
    return std::tuple{field("key", &TripPrerequisite::key), field("kind", &TripPrerequisite::kind),
                      field("label", &TripPrerequisite::label), field("lead_days", &TripPrerequisite::lead_days),
                      field("hard_cutoff_days", &TripPrerequisite::hard_cutoff_days),
                      field("country", &TripPrerequisite::country), field("depends_on", &TripPrerequisite::depends_on)};
  }
};

struct TripPrerequisiteSet {
  std::string file, trip, last_updated;
  std::vector<TripPrerequisite> prerequisites;
  bool operator==(const TripPrerequisiteSet&) const = default;
  VELMORIA_RECORD(TripPrerequisiteSet, " One prerequisite graph of a trip.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripPrerequisiteSet::file), field("trip", &TripPrerequisiteSet::trip),
                      field("last_updated", &TripPrerequisiteSet::last_updated),
                      field("prerequisites", &TripPrerequisiteSet::prerequisites)};
  }
};

struct TripCoordinate {
  double lat = 0, lon = 0;
  bool operator==(const TripCoordinate&) const = default;
  VELMORIA_RECORD(TripCoordinate, " Where a place is, exactly as its source recorded it.")
  static constexpr auto fields() {
    return std::tuple{field("lat", &TripCoordinate::lat), field("lon", &TripCoordinate::lon)};
  }
};

struct TripDistinction {
  TripDistinctionKind kind = TripDistinctionKind::Other;
  std::optional<std::string> detail;
  std::uint32_t guide_year = 0;
  std::string source;
  bool operator==(const TripDistinction&) const = default;
  VELMORIA_RECORD(TripDistinction, " An award somebody else gave a place, with its guide year and where it was read.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &TripDistinction::kind), field("detail", &TripDistinction::detail),
                      field("guide_year", &TripDistinction::guide_year), field("source", &TripDistinction::source)};
  }
};

struct TripEntryProvenance {
  TripRecordedBy recorded_by = TripRecordedBy::Operator;
  std::optional<std::string> source, as_of;
  bool operator==(const TripEntryProvenance&) const = default;
  VELMORIA_RECORD(TripEntryProvenance, " Who recorded an entry and from where.")
  static constexpr auto fields() {
    return std::tuple{field("recorded_by", &TripEntryProvenance::recorded_by),
                      field("source", &TripEntryProvenance::source), field("as_of", &TripEntryProvenance::as_of)};
  }
};

struct TripDossierEntry {
  std::string name;
  std::optional<std::string> area, link, note;
  std::optional<TripCoordinate> coordinate;
  std::optional<TripDistinction> distinction;
  TripEntryProvenance provenance;
  bool operator==(const TripDossierEntry&) const = default;
  VELMORIA_RECORD(TripDossierEntry, " One place on a shelf.")
  static constexpr auto fields() {
    return std::tuple{field("name", &TripDossierEntry::name), field("area", &TripDossierEntry::area),
                      field("link", &TripDossierEntry::link), field("note", &TripDossierEntry::note),
                      field("coordinate", &TripDossierEntry::coordinate),
                      field("distinction", &TripDossierEntry::distinction),
                      field("provenance", &TripDossierEntry::provenance)};
  }
};

struct TripDossierShelf {
  TripDossierShelfKey key;
  std::vector<TripDossierEntry> entries;
  bool operator==(const TripDossierShelf&) const = default;
  VELMORIA_RECORD(TripDossierShelf, " One shelf of a dossier, entries in file order.")
  static constexpr auto fields() {
    return std::tuple{field("key", &TripDossierShelf::key), field("entries", &TripDossierShelf::entries)};
  }
};

struct TripCityDossier {
  std::string file, trip, city;
  std::optional<std::string> last_updated;
  std::vector<TripDossierShelf> shelves;
  bool operator==(const TripCityDossier&) const = default;
  VELMORIA_RECORD(TripCityDossier, " The member's research on one city of one trip.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripCityDossier::file), field("trip", &TripCityDossier::trip),
                      field("city", &TripCityDossier::city), field("last_updated", &TripCityDossier::last_updated),
                      field("shelves", &TripCityDossier::shelves)};
  }
};

struct TripReservation {
  std::string file, trip;
  std::optional<std::string> city;
  TripReservationKind kind = TripReservationKind::Flight;
  std::string provider, starts;
  std::optional<std::string> ends, origin, destination;
  TripReservationExtractor extractor = TripReservationExtractor::JsonLd;
  std::string message_id, account, received;
  TripReservationState state = TripReservationState::Proposed;
  std::optional<std::vector<std::string>> companions;
  bool operator==(const TripReservation&) const = default;
  VELMORIA_RECORD(TripReservation, " One travel confirmation extracted from a message; a heuristic one is a suggestion.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripReservation::file), field("trip", &TripReservation::trip),
                      field("city", &TripReservation::city), field("kind", &TripReservation::kind),
                      field("provider", &TripReservation::provider), field("starts", &TripReservation::starts),
                      field("ends", &TripReservation::ends), field("origin", &TripReservation::origin),
                      field("destination", &TripReservation::destination),
                      field("extractor", &TripReservation::extractor),
                      field("message_id", &TripReservation::message_id), field("account", &TripReservation::account),
                      field("received", &TripReservation::received), field("state", &TripReservation::state),
                      field("companions", &TripReservation::companions)};
  }
};

struct TripSavedPlaceSet {
  std::string file, trip;
  std::optional<std::string> city;
  std::string exported_at;
  std::vector<std::string> lists;
  std::uint32_t imported = 0, placed = 0, unplaced = 0;
  bool operator==(const TripSavedPlaceSet&) const = default;
  VELMORIA_RECORD(TripSavedPlaceSet, " The dated receipt of one saved-places import.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripSavedPlaceSet::file), field("trip", &TripSavedPlaceSet::trip),
                      field("city", &TripSavedPlaceSet::city), field("exported_at", &TripSavedPlaceSet::exported_at),
                      field("lists", &TripSavedPlaceSet::lists), field("imported", &TripSavedPlaceSet::imported),
                      field("placed", &TripSavedPlaceSet::placed),
                      field("unplaced", &TripSavedPlaceSet::unplaced, " Rows the reader could not read.")};
  }
};

struct TripEvent {
  std::string name, starts, ends;
  std::optional<std::string> city, country;
  TripEventRelevance relevance = TripEventRelevance::OutsideTrip;
  TripEntryProvenance provenance;
  bool operator==(const TripEvent&) const = default;
  VELMORIA_RECORD(TripEvent, " One dated event as somebody recorded it.")
  static constexpr auto fields() {
    return std::tuple{field("name", &TripEvent::name), field("starts", &TripEvent::starts),
                      field("ends", &TripEvent::ends), field("city", &TripEvent::city),
                      field("country", &TripEvent::country), field("relevance", &TripEvent::relevance),
                      field("provenance", &TripEvent::provenance)};
  }
};

struct TripEventSet {
  std::string file, trip;
  std::optional<std::string> city, last_updated;
  std::vector<TripEvent> events;
  bool operator==(const TripEventSet&) const = default;
  VELMORIA_RECORD(TripEventSet, " Dated things worth knowing about on a trip.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripEventSet::file), field("trip", &TripEventSet::trip),
                      field("city", &TripEventSet::city), field("last_updated", &TripEventSet::last_updated),
                      field("events", &TripEventSet::events)};
  }
};

struct TripItinerary {
  std::string slug, title;
  std::optional<std::string> notes;
  std::string window_start, window_end;
  std::uint32_t window_days = 0;
  std::vector<TripSegment> segments;
  std::vector<TripOpenWindow> open_windows;
  std::string scope_id, scope_name;
  std::vector<TripPlan> plans;
  std::vector<TripPrerequisiteSet> prerequisites;
  std::vector<TripCityDossier> dossiers;
  std::vector<TripReservation> reservations;
  std::vector<TripSavedPlaceSet> saved_places;
  std::vector<TripEventSet> events;
  bool operator==(const TripItinerary&) const = default;
  VELMORIA_RECORD(TripItinerary, " One itinerary file, parsed, with everything bound to it.")
  static constexpr auto fields() {
    return std::tuple{field("slug", &TripItinerary::slug), field("title", &TripItinerary::title),
                      field("notes", &TripItinerary::notes), field("window_start", &TripItinerary::window_start),
                      field("window_end", &TripItinerary::window_end), field("window_days", &TripItinerary::window_days),
                      field("segments", &TripItinerary::segments), field("open_windows", &TripItinerary::open_windows),
                      field("scope_id", &TripItinerary::scope_id), field("scope_name", &TripItinerary::scope_name),
                      field("plans", &TripItinerary::plans), field("prerequisites", &TripItinerary::prerequisites),
                      field("dossiers", &TripItinerary::dossiers), field("reservations", &TripItinerary::reservations),
                      field("saved_places", &TripItinerary::saved_places), field("events", &TripItinerary::events)};
  }
};

struct TripShelf {
  std::vector<TripItinerary> itineraries;
  std::vector<std::string> unreadable, unresolved, failed;
  std::uint32_t sources_scanned = 0, sources_connected = 0;
  std::vector<std::string> scopes_scanned, scopes_unavailable;
  std::string weather_attribution;
  std::uint32_t weather_cities_known = 0;
  bool operator==(const TripShelf&) const = default;
  VELMORIA_RECORD(TripShelf, " Every trip one brain (or every brain, on Master) can read, with what could not be read.")
  static constexpr auto fields() {
    return std::tuple{field("itineraries", &TripShelf::itineraries), field("unreadable", &TripShelf::unreadable),
                      field("unresolved", &TripShelf::unresolved), field("failed", &TripShelf::failed),
                      field("sources_scanned", &TripShelf::sources_scanned),
                      field("sources_connected", &TripShelf::sources_connected),
                      field("scopes_scanned", &TripShelf::scopes_scanned),
                      field("scopes_unavailable", &TripShelf::scopes_unavailable),
                      field("weather_attribution", &TripShelf::weather_attribution),
                      field("weather_cities_known", &TripShelf::weather_cities_known)};
  }
};

// ---- writers' inputs and answers ----------------------------------------------------------------

struct TripSegmentInput {
  std::string city, country, arrive, depart;
  TripSegmentStatus status = TripSegmentStatus::Planned;
  TripScope scope = TripScope::Personal;
  std::optional<std::string> note;
  std::optional<std::vector<std::string>> companions;
  std::optional<SegmentBooking> booking;
  VELMORIA_RECORD(TripSegmentInput, " One leg as the member supplies it; it has no climate.")
  static constexpr auto fields() {
    return std::tuple{field("city", &TripSegmentInput::city), field("country", &TripSegmentInput::country),
                      field("arrive", &TripSegmentInput::arrive), field("depart", &TripSegmentInput::depart),
                      field("status", &TripSegmentInput::status), field("scope", &TripSegmentInput::scope),
                      optional_field("note", &TripSegmentInput::note),
                      optional_field("companions", &TripSegmentInput::companions),
                      optional_field("booking", &TripSegmentInput::booking)};
  }
};

struct TripItineraryInput {
  std::string slug, title;
  std::optional<std::string> notes;
  std::string window_start, window_end;
  std::vector<TripSegmentInput> segments;
  VELMORIA_RECORD(TripItineraryInput, " A whole itinerary as the member supplies it; open windows are never stored.")
  static constexpr auto fields() {
    return std::tuple{field("slug", &TripItineraryInput::slug), field("title", &TripItineraryInput::title),
                      field("notes", &TripItineraryInput::notes),
                      field("window_start", &TripItineraryInput::window_start),
                      field("window_end", &TripItineraryInput::window_end),
                      field("segments", &TripItineraryInput::segments)};
  }
};

struct TripWriteResult {
  TripItinerary itinerary;
  std::string folder, file;
  VELMORIA_RECORD(TripWriteResult, " Where an itinerary write landed, and what the reader made of it.")
  static constexpr auto fields() {
    return std::tuple{field("itinerary", &TripWriteResult::itinerary), field("folder", &TripWriteResult::folder),
                      field("file", &TripWriteResult::file)};
  }
};

struct TripDossierEntryInput {
  std::string shelf, name;
  std::optional<std::string> area, link, note;
  TripRecordedBy recorded_by = TripRecordedBy::Operator;
  std::optional<std::string> source, as_of;
  std::optional<TripCoordinate> coordinate;
  std::optional<TripDistinction> distinction;
  VELMORIA_RECORD(TripDossierEntryInput, " One thing to put on a city's shelf.")
  static constexpr auto fields() {
    return std::tuple{field("shelf", &TripDossierEntryInput::shelf), field("name", &TripDossierEntryInput::name),
                      field("area", &TripDossierEntryInput::area),
                      field("link", &TripDossierEntryInput::link),
                      field("note", &TripDossierEntryInput::note),
                      field("recorded_by", &TripDossierEntryInput::recorded_by),
                      field("source", &TripDossierEntryInput::source),
                      field("as_of", &TripDossierEntryInput::as_of),
                      field("coordinate", &TripDossierEntryInput::coordinate),
                      field("distinction", &TripDossierEntryInput::distinction)};
  }
};

struct TripDossierWriteResult {
  std::string folder, file;
  VELMORIA_RECORD(TripDossierWriteResult, " Where a dossier write landed.")
  static constexpr auto fields() {
    return std::tuple{field("folder", &TripDossierWriteResult::folder), field("file", &TripDossierWriteResult::file)};
  }
};

struct TripSavedPlacesImportResult {
  std::string folder, dossier_file, receipt_file, list;
  std::uint32_t imported = 0, placed = 0, unplaced = 0;
  VELMORIA_RECORD(TripSavedPlacesImportResult, " What one saved-places import did, every number measured.")
  static constexpr auto fields() {
    return std::tuple{field("folder", &TripSavedPlacesImportResult::folder),
                      field("dossier_file", &TripSavedPlacesImportResult::dossier_file),
                      field("receipt_file", &TripSavedPlacesImportResult::receipt_file),
                      field("list", &TripSavedPlacesImportResult::list),
                      field("imported", &TripSavedPlacesImportResult::imported),
                      field("placed", &TripSavedPlacesImportResult::placed),
                      field("unplaced", &TripSavedPlacesImportResult::unplaced)};
  }
};

}  // namespace velmoria::trips

namespace velmoria {
template <>
struct JsonCodec<trips::SegmentBooking> : trips::LenientRecordCodec<trips::SegmentBooking> {};
template <>
struct JsonCodec<trips::TripSegmentInput> : trips::LenientRecordCodec<trips::TripSegmentInput> {};
template <>
struct JsonCodec<trips::TripItineraryInput> : trips::LenientRecordCodec<trips::TripItineraryInput> {};
template <>
struct JsonCodec<trips::TripDossierEntryInput> : trips::LenientRecordCodec<trips::TripDossierEntryInput> {};
}  // namespace velmoria
