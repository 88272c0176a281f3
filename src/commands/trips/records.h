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

// Unknown makes no statement either way: render_itinerary writes no line for it, so the written
// file cannot tell an explicit "unknown" from a booking that was not given.
enum class BookingState { Confirmed, NotBooked, Unknown };
// DatedLeg, TripSegment and TripSegmentInput all start at Planned, so code that builds one by hand
// has to set Locked or Candidate itself.
enum class TripSegmentStatus { Locked, Planned, Candidate };
// Scope is held per leg, so one trip can mix both values. The header that render_itinerary writes
// also has a scope line of its own, fixed at "personal" whatever its legs say.
enum class TripScope { Personal, Company };
// Operator is the starting value in TripEntryProvenance and TripDossierEntryInput, so code that
// records an entry for Wayfen has to set the other value explicitly.
enum class TripRecordedBy { Operator, Wayfen };
// The kind carries no star count: one star and three stars are both MichelinStar, and the
// difference stays as text in TripDistinction::detail.
enum class TripDistinctionKind { MichelinStar, BibGourmand, GreenStar, Other };
// Tells a user of TripReservation which optional members to expect: origin and destination for
// Flight, ends for Lodging.
enum class TripReservationKind { Flight, Lodging };
enum class TripReservationExtractor { JsonLd, Heuristic };
// A reservation starts as Proposed, so it does not count as accepted or declined until some code
// sets that.
enum class TripReservationState { Proposed, Accepted, Declined };
// Relevance relates an event to one particular trip, so the same event may carry different values
// under two trips. It is derived on reading and has no place in a file.
enum class TripEventRelevance { DuringStay, DuringOpenWindow, PlacedElsewhere, OutsideTrip };

// A named shelf, or the member's own label verbatim.
struct TripDossierShelfKey {
  // These words are the JSON form of the named shelves, and the schema offers them as variants in
  // this order. The size has to match the list: too many words do not compile, while too few leave
  // empty names at the end, which the schema would then list too.
  static constexpr std::array<std::string_view, 13> kNamed = {
      "work_cafes", "stays", "eat", "sunset", "walks", "experiences", "logistics",
      "notes", "coffee", "dessert", "nature", "books", "sights"};
  std::string label;  // a named word, or the custom label
  // Chooses the JSON form, a bare string or a {"custom": ...} object, and keeps a custom label
  // apart from a named shelf that is spelled the same.
  bool custom = false;
  // The JSON reader depends on the custom flag of the result: it refuses a bare string for which
  // this sets the flag.
  static TripDossierShelfKey from_label(std::string_view label);
  // Compares the flag as well as the label, so a custom "eat" and the named "eat" are two
  // different shelves.
  bool operator==(const TripDossierShelfKey&) const = default;
};

}  // namespace velmoria::trips

namespace velmoria {

// Ties an enum to its public name, its description and one word per value. The variants come last
// and variadic because their braced pairs contain commas that the preprocessor would otherwise
// take as argument separators. N has to equal the number of pairs, since a larger N would add
// value-initialised variants at the end. where() is expanded at each use, so it reports the
// location of that use.
#define VELMORIA_TRIPS_ENUM(Type, Docs, N, ...)                                      \
  template <>                                                                        \
  struct EnumTraits<trips::Type> {                                                   \
    static constexpr std::string_view name = #Type;                                  \
    static constexpr std::string_view docs = Docs;                                   \
    static constexpr std::source_location where() { return std::source_location::current(); } \
    static constexpr std::array<EnumVariant<trips::Type>, N> variants = {{__VA_ARGS__}}; \
  };

// These words serve the files as well as JSON, because render_itinerary writes status, scope and
// booking through enum_name. Changing one therefore affects existing itineraries too. Note that
// "not-booked" takes a hyphen, while the longer words of the other enums take underscores.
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
  // Accepts "locked" and {"locked": null} and looks both up in the same way. An object with
  // several keys or with a value other than null is not a string either, so it ends in the type
  // error.
  static JsonResult<E> read(const Json& j) {
    if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) return JsonCodec<E>::read_name(j.begin().key());
    if (!j.is_string()) return std::unexpected(invalid_type(j, fmt::format("enum {}", EnumTraits<E>::name)));
    return JsonCodec<E>::read_name(j.get<std::string>());
  }
  // The match is exact and respects case: "locked" is found, "Locked" is not. An unknown word is
  // an error and does not fall back to a default value.
  static JsonResult<E> read_name(const std::string& text) {
    for (const auto& v : EnumTraits<E>::variants)
      if (v.name == text) return v.value;
    return std::unexpected(JsonReadError{fmt::format("unknown variant `{}` of {}", text, EnumTraits<E>::name)});
  }
  // Writing gives the bare string alone, so a value read from {"locked": null} goes out again as
  // "locked".
  static Json write(E v) { return std::string(enum_name(v)); }
  static void write_text(std::string& out, E v) { json_text::append_string(out, enum_name(v)); }
};
// The five enums specialised from here on can be reached from the writers' inputs, through a leg,
// its booking, a dossier entry or its distinction. The other four occur only in TripReservation
// and TripEvent among these records and get no such specialisation here. An explicit
// specialisation has to be declared before anything instantiates the codec for that type.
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

// Written out separately because a shelf key is neither a plain enum nor a record: it has thirteen
// fixed words plus one form that carries text. The bodies are in records.cpp.
template <>
struct JsonCodec<trips::TripDossierShelfKey> {
  static JsonResult<trips::TripDossierShelfKey> read(const Json& j);
  static Json write(const trips::TripDossierShelfKey& key);
  static void write_text(std::string& out, const trips::TripDossierShelfKey& key);
};

namespace schema {
// The key has no field list to derive a schema from, so its description is built by hand as an
// enumeration. It has to follow the forms that the codec above reads and writes.
template <>
struct SchemaType<trips::TripDossierShelfKey> {
  static TypeDescription describe(TypeRegistry& registry);
};
}  // namespace schema

}  // namespace velmoria

namespace velmoria::trips {

using climate::RangeNormals;

// The three members are not optional, so a booking that is given in JSON has to name all of them:
// {"flights": "confirmed"} alone fails with a missing accommodation. Leaving out the whole booking
// is possible only one level up, in TripSegmentInput.
struct SegmentBooking {
  BookingState flights = BookingState::Unknown;
  BookingState accommodation = BookingState::Unknown;
  BookingState activities = BookingState::Unknown;
  bool operator==(const SegmentBooking&) const = default;
  VELMORIA_RECORD(SegmentBooking, " Booking state per bookable item of a leg; each unknown unless the file says.")
  static constexpr auto fields() {
    // This order gives an array its meaning, so swapping two fields would silently swap their
    // states for callers that send arrays. render_itinerary spells the same three keys in its own
    // list, and a renamed key has to change there as well.
    return std::tuple{field("flights", &SegmentBooking::flights),
                      field("accommodation", &SegmentBooking::accommodation),
                      field("activities", &SegmentBooking::activities)};
  }
};

// A leg as the reader gives it. It differs from TripSegmentInput in that the booking is present in
// every case and climate is added.
struct TripSegment {
  // Both dates are inclusive, so a leg with arrive equal to depart lasts one day; render_itinerary
  // accepts that and refuses only a depart before arrive.
  std::string city, country, arrive, depart;
  TripSegmentStatus status = TripSegmentStatus::Planned;
  TripScope scope = TripScope::Personal;
  std::optional<std::string> note;
  // No value and an empty list are distinct here and compare unequal, although the writer leaves
  // the key out of the file for both.
  std::optional<std::vector<std::string>> companions;
  // Held by value, so users need no check for absence; a leg without booking lines simply has
  // three Unknown states.
  SegmentBooking booking;
  // Derived from the leg's dates and not part of the stored trip: render_itinerary writes no line
  // for it.
  std::optional<RangeNormals> climate;
  // Climate takes part in the comparison, so two legs with the same dates and city differ if only
  // one of them has normals.
  bool operator==(const TripSegment&) const = default;
  VELMORIA_RECORD(TripSegment, " One leg of a trip.")
  static constexpr auto fields() {
    // climate is the one member listed through optional_field. note and companions are optional
    // members too but go through field, because for them null is a value the caller gets to see.
    return std::tuple{field("city", &TripSegment::city, " The leg's city as written."), field("country", &TripSegment::country, " The leg's country as written."),
                      field("arrive", &TripSegment::arrive, " First day of the leg."), field("depart", &TripSegment::depart, " Last day of the leg."),
                      field("status", &TripSegment::status, " How committed the leg is."), field("scope", &TripSegment::scope, " Which brain the leg belongs to."),
                      field("note", &TripSegment::note, " The member's own note on the leg; null when omitted or written null, never collapsed to an empty\n"
                        " string."), field("companions", &TripSegment::companions, " Who is on the leg (display names, not identities)."),
                      field("booking", &TripSegment::booking, " Booking state per bookable item."),
                      optional_field("climate", &TripSegment::climate,
                                     " Climate normals over the leg's own dates; absent when the table cannot back them.")};
  }
};

// A result of compute_open_windows, worked out from the trip window and the legs. It has no
// counterpart in TripItineraryInput, so changing a leg is the way to change a window.
struct TripOpenWindow {
  // Counting starts at 1, which leaves the initial 0 as a value that no finished window has.
  std::uint32_t index = 0;
  std::string start, end;
  // Both ends count: a stretch from 2025-06-05 to 2025-06-07 has 3 days, and a stretch whose start
  // equals its end has 1.
  std::uint32_t days = 0;
  // Each is empty at its own edge of the trip, so both are empty when a single stretch covers the
  // whole window.
  std::optional<std::string> after, before;
  bool operator==(const TripOpenWindow&) const = default;
  VELMORIA_RECORD(TripOpenWindow, " A stretch of the trip window that no committed leg claims.")
  static constexpr auto fields() {
    return std::tuple{field("index", &TripOpenWindow::index, " The window's position among the trip's open windows, counted from 1."), field("start", &TripOpenWindow::start, " First unclaimed day."),
                      field("end", &TripOpenWindow::end, " Last unclaimed day."), field("days", &TripOpenWindow::days, " Days in the stretch, counting both ends."),
                      field("after", &TripOpenWindow::after, " The city just left; null at the window's start edge, where no leg precedes."), field("before", &TripOpenWindow::before, " The city being headed to; null at the window's end edge.")};
  }
};

// The only one of the six bound document records without a trip member. Its slug names the plan
// itself, so the link to a trip shows only in which TripItinerary::plans list it sits.
struct TripPlan {
  std::string file, slug, summary, last_updated;
  // The two dates are independent of each other: a plan may give an outbound date and no return,
  // as for a one-way journey.
  std::optional<std::string> destination, outbound_date, return_date;
  // Optional so that a plan without a cost is not taken for one that costs 0. Equality compares
  // the doubles exactly, without a tolerance.
  std::optional<double> total_cost_usd;
  // This, and not destination, ties a plan to a leg, so matching by city has to use this member.
  std::optional<std::string> city;
  bool operator==(const TripPlan&) const = default;
  VELMORIA_RECORD(TripPlan, " A trip plan document bound to a trip.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripPlan::file, " Path relative to the travel folder."), field("slug", &TripPlan::slug, " The plan document's own slug (its identity, not the trip it binds to)."),
                      field("summary", &TripPlan::summary, " The plan's summary."), field("last_updated", &TripPlan::last_updated, " When the plan was last updated."),
                      field("destination", &TripPlan::destination, " Free text written for a route analyser (an airport pair, a region or a city are all valid);\n"
                        " never read as a city."), field("outbound_date", &TripPlan::outbound_date, " Outbound travel date."),
                      field("return_date", &TripPlan::return_date, " Return travel date."),
                      field("total_cost_usd", &TripPlan::total_cost_usd, " Total cost in US dollars."), field("city", &TripPlan::city, " The `city:` tag exactly as written; null binds the plan to the whole trip rather than to one\n"
                                                                                                          " leg.")};
  }
};

// Forms a node of a graph whose edges are the keys in depends_on. Keys are unique only inside one
// document, so a key has to be looked up within the TripPrerequisiteSet it came from, not across
// all sets of the trip.
struct TripPrerequisite {
  std::string key, kind, label;
  // With a departure on 2025-06-30, lead_days 20 points to 2025-06-10 and hard_cutoff_days 5 to
  // 2025-06-25. Both are unsigned, so neither can point past the departure, and code that
  // subtracts one from the other must guard against wrapping below zero.
  std::uint32_t lead_days = 0, hard_cutoff_days = 0;
  std::optional<std::string> country;
  // A plain list, so an omitted key and an empty list look the same to users of the record.
  std::vector<std::string> depends_on;
  bool operator==(const TripPrerequisite&) const = default;
  VELMORIA_RECORD(TripPrerequisite, " One prerequisite, as the travel tool writes it.")
  static constexpr auto fields() {
    return std::tuple{field("key", &TripPrerequisite::key, " The prerequisite's identity, unique within its document."), field("kind", &TripPrerequisite::kind, " The prerequisite's kind, as free text."),
                      field("label", &TripPrerequisite::label, " The prerequisite's label."), field("lead_days", &TripPrerequisite::lead_days, " Its lead time, in days."),
                      field("hard_cutoff_days", &TripPrerequisite::hard_cutoff_days, " Its hard cutoff, in days (both count back from a departure date that the file does not hold)."),
                      field("country", &TripPrerequisite::country, " The country it concerns."), field("depends_on", &TripPrerequisite::depends_on, " Keys of the prerequisites it depends on; empty when none.")};
  }
};

// A trip can have several of these sets, since TripItinerary holds a list of them.
struct TripPrerequisiteSet {
  // last_updated is plain text here and in TripPlan, while TripCityDossier and TripEventSet allow
  // it to be absent.
  std::string file, trip, last_updated;
  // The dependencies in one element refer to keys of other elements in this same list, so removing
  // an element can leave a key that leads nowhere.
  std::vector<TripPrerequisite> prerequisites;
  bool operator==(const TripPrerequisiteSet&) const = default;
  VELMORIA_RECORD(TripPrerequisiteSet, " One prerequisite graph of a trip.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripPrerequisiteSet::file, " Path relative to the travel folder."), field("trip", &TripPrerequisiteSet::trip, " The slug this set resolved to; on this document type the tag may be written `trip_slug` instead\n"
                                                                                                           " of `trip`."),
                      field("last_updated", &TripPrerequisiteSet::last_updated, " When the set was last updated."),
                      field("prerequisites", &TripPrerequisiteSet::prerequisites, " The prerequisites.")};
  }
};

// Zero for both is a real point on the map, so a default-made value cannot stand for "no
// coordinate". The records that use this type wrap it in an optional for that reason.
struct TripCoordinate {
  double lat = 0, lon = 0;
  bool operator==(const TripCoordinate&) const = default;
  VELMORIA_RECORD(TripCoordinate, " Where a place is, exactly as its source recorded it.")
  static constexpr auto fields() {
    return std::tuple{field("lat", &TripCoordinate::lat, " Latitude in degrees, finite, from -90 to 90 inclusive."), field("lon", &TripCoordinate::lon, " Longitude in degrees, finite, from -180 to 180 inclusive.")};
  }
};

// Used inside an optional, so a place without an award has no distinction at all, as opposed to
// one with kind Other, which means an award of another sort.
struct TripDistinction {
  TripDistinctionKind kind = TripDistinctionKind::Other;
  std::optional<std::string> detail;
  // The initial 0 lies outside the accepted range of 1900 to 2200, so a year that was not filled
  // in cannot pass for a real one.
  std::uint32_t guide_year = 0;
  // Where the award was read, which may differ from the entry's own provenance: a friend can name
  // a restaurant while its star comes from a guide.
  std::string source;
  bool operator==(const TripDistinction&) const = default;
  VELMORIA_RECORD(TripDistinction, " An award somebody else gave a place, with its guide year and where it was read.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &TripDistinction::kind, " Which kind of award."), field("detail", &TripDistinction::detail, " Free text as written (\"3 stars\", \"Bib Gourmand 2026\"); never parsed for a count."),
                      field("guide_year", &TripDistinction::guide_year, " The year of the guide this award belongs to; mandatory, from 1900 to 2200 inclusive; never\n"
                        " defaulted to the current year, which would silently assert that the award is current."), field("source", &TripDistinction::source, " Where the award was read; mandatory.")};
  }
};

// Shared by dossier entries and events, both of which hold it by value, so each place and event
// has a recorder. TripDossierEntryInput has the same three facts as flat members.
struct TripEntryProvenance {
  TripRecordedBy recorded_by = TripRecordedBy::Operator;
  // Separate from each other: an entry can name its source without a date, or the reverse. An
  // empty as_of means that the date is not known and should be shown as such.
  std::optional<std::string> source, as_of;
  bool operator==(const TripEntryProvenance&) const = default;
  VELMORIA_RECORD(TripEntryProvenance, " Who recorded an entry and from where.")
  static constexpr auto fields() {
    return std::tuple{field("recorded_by", &TripEntryProvenance::recorded_by, " Who put the entry on the shelf; never absent."),
                      field("source", &TripEntryProvenance::source, " Free text as written: a link, a person, \"walked past it\"; never synthesised."), field("as_of", &TripEntryProvenance::as_of, " The date the information holds for, verbatim, validated as a real calendar date; never defaulted\n"
                                                                                                                                                          " to today.")};
  }
};

// Only the name and the provenance are present in each entry. The other members are optional, so
// code that displays or sorts entries has to cope with an entry that has nothing but a name.
struct TripDossierEntry {
  std::string name;
  std::optional<std::string> area, link, note;
  std::optional<TripCoordinate> coordinate;
  // Keeps somebody else's judgement, with its own source, apart from the member's note and from
  // the provenance of the entry.
  std::optional<TripDistinction> distinction;
  TripEntryProvenance provenance;
  bool operator==(const TripDossierEntry&) const = default;
  VELMORIA_RECORD(TripDossierEntry, " One place on a shelf.")
  static constexpr auto fields() {
    return std::tuple{field("name", &TripDossierEntry::name, " The place's name as written."), field("area", &TripDossierEntry::area, " Where it is, as written; an import puts the exported address here."),
                      field("link", &TripDossierEntry::link, " A link, as written."), field("note", &TripDossierEntry::note, " A note, as written."),
                      field("coordinate", &TripDossierEntry::coordinate, " Where the place is, present only when the source carried it."),
                      field("distinction", &TripDossierEntry::distinction, " An award somebody else gave the place, with its guide year and where it was read."),
                      field("provenance", &TripDossierEntry::provenance, " Who recorded the entry and from where.")};
  }
};

// Groups the entries of one key. The key's custom flag matters when looking for a shelf, so
// compare whole keys and not only their labels.
struct TripDossierShelf {
  TripDossierShelfKey key;
  std::vector<TripDossierEntry> entries;
  bool operator==(const TripDossierShelf&) const = default;
  VELMORIA_RECORD(TripDossierShelf, " One shelf of a dossier, entries in file order.")
  static constexpr auto fields() {
    return std::tuple{field("key", &TripDossierShelf::key, " Which shelf."), field("entries", &TripDossierShelf::entries, " The places on the shelf, in file order.")};
  }
};

// Needs both tags to find its place: trip picks the itinerary and city picks the leg. The city is
// plain text here, whereas the plan, reservation, saved-places and event records can leave it out
// and bind to the trip as a whole.
struct TripCityDossier {
  std::string file, trip, city;
  std::optional<std::string> last_updated;
  // A list and not a map, because the order of the file has to survive; finding a shelf means
  // going through it and comparing keys.
  std::vector<TripDossierShelf> shelves;
  bool operator==(const TripCityDossier&) const = default;
  VELMORIA_RECORD(TripCityDossier, " The member's research on one city of one trip.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripCityDossier::file, " The file's path relative to the travel folder, such as Dossiers/<trip slug>/<file name>, so that\n"
                        " the member can find it; it is not a binding key, the two tags below are."), field("trip", &TripCityDossier::trip, " The itinerary slug this dossier is bound to, exactly as written in its `trip:` tag."),
                      field("city", &TripCityDossier::city, " The leg city this dossier is bound to, exactly as written in its `city:` tag."), field("last_updated", &TripCityDossier::last_updated, " The date in the file's own `last_updated` front-matter key, when it has one."),
                      field("shelves", &TripCityDossier::shelves, " The shelves, in the order in which each shelf first occurs in the file.")};
  }
};

// One record serves both kinds, so kind has to be checked before the optional members are read. A
// flight has origin and destination but no ends; a hotel stay has ends but neither of the other
// two.
struct TripReservation {
  std::string file, trip;
  std::optional<std::string> city;
  TripReservationKind kind = TripReservationKind::Flight;
  std::string provider, starts;
  // An empty ends on a flight is normal and does not mark the record as incomplete.
  std::optional<std::string> ends, origin, destination;
  // Starts as JsonLd, so code that guesses fields from message text has to set Heuristic itself;
  // otherwise the guess would pass for structured data.
  TripReservationExtractor extractor = TripReservationExtractor::JsonLd;
  std::string message_id, account, received;
  // Kept in the record beside the extracted fields, so declining a reservation is a change of
  // state and needs no change to what the message said.
  TripReservationState state = TripReservationState::Proposed;
  // A list in memory but a single comma-separated text in the file, so a name that itself contains
  // a comma would come back as two.
  std::optional<std::vector<std::string>> companions;
  bool operator==(const TripReservation&) const = default;
  VELMORIA_RECORD(TripReservation, " One travel confirmation extracted from a message; a heuristic one is a suggestion.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripReservation::file, " Path relative to the travel folder."), field("trip", &TripReservation::trip, " The itinerary slug it resolved to, exactly as written in `trip:`."),
                      field("city", &TripReservation::city, " The `city:` tag when one was written; null binds to the trip, not to a leg."), field("kind", &TripReservation::kind, " Flight or lodging."),
                      field("provider", &TripReservation::provider, " The airline or hotel as the confirmation named it, never normalised to a canonical brand (an\n"
                        " airline code and the airline's full name stay as written)."), field("starts", &TripReservation::starts, " Departure for a flight, check-in for a stay."),
                      field("ends", &TripReservation::ends, " Check-out for a stay; null for a flight rather than a repeat of `starts`."), field("origin", &TripReservation::origin, " Flight origin as written; null on a lodging record."),
                      field("destination", &TripReservation::destination, " Flight destination as written; null on a lodging record."),
                      field("extractor", &TripReservation::extractor, " How the fields were got out of the message."),
                      field("message_id", &TripReservation::message_id, " An opaque reference to the source message: the link back, not the content."), field("account", &TripReservation::account, " Which mailbox it arrived in, so that a company scope never shows a personal reservation."),
                      field("received", &TripReservation::received, " The day the message arrived."), field("state", &TripReservation::state, " Where the proposal has got to."),
                      field("companions", &TripReservation::companions, " Who the confirmation is for: one flat comma-separated text in the file, with the same rules as a\n"
                        " leg's `companions`.")};
  }
};

// Holds the figures and list names of an import, not the places; those sit in a TripCityDossier
// like other entries. Each import has its own receipt, so one trip can have several.
struct TripSavedPlaceSet {
  std::string file, trip;
  std::optional<std::string> city;
  // The date of the export and not of the import: a file exported on 1 June and imported on 9 June
  // shows the state of 1 June.
  std::string exported_at;
  std::vector<std::string> lists;
  // Three stored counts; nothing in this record derives one from the others. They carry the same
  // names as in TripSavedPlacesImportResult.
  std::uint32_t imported = 0, placed = 0, unplaced = 0;
  bool operator==(const TripSavedPlaceSet&) const = default;
  VELMORIA_RECORD(TripSavedPlaceSet, " The dated receipt of one saved-places import.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripSavedPlaceSet::file, " Path relative to the travel folder."), field("trip", &TripSavedPlaceSet::trip, " The trip slug it resolved to."),
                      field("city", &TripSavedPlaceSet::city, " The `city:` tag when one was written."), field("exported_at", &TripSavedPlaceSet::exported_at, " The day the member ran the export; mandatory, because an import is a snapshot with no way to\n"
                                                                                                           " refresh it, and it is always shown in words."),
                      field("lists", &TripSavedPlaceSet::lists, " Which saved lists the import read, by their own names, verbatim; never parsed for a city or a\n"
                        " category."), field("imported", &TripSavedPlaceSet::imported, " How many rows the import read; required, never defaulted."),
                      field("placed", &TripSavedPlaceSet::placed, " How many of them became dossier entries on this trip; required."),
                      field("unplaced", &TripSavedPlaceSet::unplaced, " Rows the reader could not read.")};
  }
};

// Unlike the sets, the event itself is not bound by its city: that member only describes where it
// takes place. Binding is a matter for the TripEventSet around it.
struct TripEvent {
  // ends is required text, so code working with events needs no special case for a single day:
  // starts and ends both 2025-06-05 form a range of one day.
  std::string name, starts, ends;
  std::optional<std::string> city, country;
  // OutsideTrip is the starting value, so an event whose dates have not yet been compared with the
  // trip makes no claim to matter for it.
  TripEventRelevance relevance = TripEventRelevance::OutsideTrip;
  TripEntryProvenance provenance;
  bool operator==(const TripEvent&) const = default;
  VELMORIA_RECORD(TripEvent, " One dated event as somebody recorded it.")
  static constexpr auto fields() {
    return std::tuple{field("name", &TripEvent::name, " The event's name."), field("starts", &TripEvent::starts, " First day."),
                      field("ends", &TripEvent::ends, " Last day; a one-day event repeats `starts`, so every event is a real range."), field("city", &TripEvent::city, " Where the event happens; descriptive only, not a binding key."),
                      field("country", &TripEvent::country, " Where the event happens; descriptive only."), field("relevance", &TripEvent::relevance, " What the event's dates mean for this trip, computed when the shelf is read and never stored in\n"
                                                                                                              " the file."),
                      field("provenance", &TripEvent::provenance, " Who recorded it and from where; mandatory, as on a dossier entry.")};
  }
};

// The optional city here is the binding tag of the document, while each event has its own
// descriptive city; the two may differ.
struct TripEventSet {
  std::string file, trip;
  std::optional<std::string> city, last_updated;
  std::vector<TripEvent> events;
  bool operator==(const TripEventSet&) const = default;
  VELMORIA_RECORD(TripEventSet, " Dated things worth knowing about on a trip.")
  static constexpr auto fields() {
    return std::tuple{field("file", &TripEventSet::file, " Path relative to the travel folder."), field("trip", &TripEventSet::trip, " The trip slug it resolved to."),
                      field("city", &TripEventSet::city, " The `city:` tag when one was written."), field("last_updated", &TripEventSet::last_updated, " When the document was last updated."),
                      field("events", &TripEventSet::events, " The events.")};
  }
};

// Joins four sorts of data: what the file says (slug to segments), what is computed from it
// (window_days and open_windows), the scope that the caller passes to parse_itinerary, and the six
// lists of bound documents. parse_itinerary is handed only the text of the itinerary and the
// scope, so the lists concern files beyond the one it parses.
struct TripItinerary {
  std::string slug, title;
  std::optional<std::string> notes;
  std::string window_start, window_end;
  // From 2025-06-01 to 2025-06-10 this is 10, not the difference of 9.
  std::uint32_t window_days = 0;
  std::vector<TripSegment> segments;
  // Depends on the window and the legs, so it has to be worked out again whenever either changes.
  // The writer stores none of it.
  std::vector<TripOpenWindow> open_windows;
  // These come from the arguments of parse_itinerary and tell where the file was found; the scope
  // line inside the file is something else.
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
    return std::tuple{field("slug", &TripItinerary::slug, " The trip's identity; bound documents name it in their `trip:` tag."), field("title", &TripItinerary::title, " The trip's title."),
                      field("notes", &TripItinerary::notes, " The member's own free-text note on the whole trip; null when the file omits `notes:` or writes\n"
                        " it null."), field("window_start", &TripItinerary::window_start, " First day of the trip window."),
                      field("window_end", &TripItinerary::window_end, " Last day of the trip window."), field("window_days", &TripItinerary::window_days, " Calendar days of the window, counting both ends."),
                      field("segments", &TripItinerary::segments, " The legs, in the order the reader gives them."), field("open_windows", &TripItinerary::open_windows, " Unclaimed stretches inside the window."),
                      field("scope_id", &TripItinerary::scope_id, " Id of the brain this trip was read from."), field("scope_name", &TripItinerary::scope_name, " That brain's name."),
                      field("plans", &TripItinerary::plans, " Bound plan documents."), field("prerequisites", &TripItinerary::prerequisites, " Bound prerequisite documents."),
                      field("dossiers", &TripItinerary::dossiers, " Bound city dossiers."), field("reservations", &TripItinerary::reservations, " Bound reservations."),
                      field("saved_places", &TripItinerary::saved_places, " Bound saved-places import receipts."), field("events", &TripItinerary::events, " Bound event documents.")};
  }
};

// A partial result by design: trips that could be read are returned together with lists of what
// could not, so one bad file or folder need not cost the member the rest.
struct TripShelf {
  std::vector<TripItinerary> itineraries;
  // The lists differ in level: unresolved names single documents, failed names whole folders.
  std::vector<std::string> unreadable, unresolved, failed;
  // Zero scanned means no grant. Two scanned and none connected means that the granted folders
  // hold no trip folder. Two scanned and one connected, with no itineraries, means that the trip
  // source is there but empty.
  std::uint32_t sources_scanned = 0, sources_connected = 0;
  // A scope that turns up in scopes_unavailable contributed no trips, so its absence from the
  // itineraries does not mean that it has none.
  std::vector<std::string> scopes_scanned, scopes_unavailable;
  std::string weather_attribution;
  std::uint32_t weather_cities_known = 0;
  bool operator==(const TripShelf&) const = default;
  VELMORIA_RECORD(TripShelf, " Every trip one brain (or every brain, on Master) can read, with what could not be read.")
  static constexpr auto fields() {
    return std::tuple{field("itineraries", &TripShelf::itineraries, " The itineraries read."), field("unreadable", &TripShelf::unreadable),
                      field("unresolved", &TripShelf::unresolved, " Tagged documents whose target does not exist, named so that a typo shows."), field("failed", &TripShelf::failed, " Every granted folder whose read failed, shown rather than passed off as a smaller shelf."),
                      field("sources_scanned", &TripShelf::sources_scanned, " How many granted folders this read scanned; with `sources_connected` it tells no grant, no trip\n"
                        " folder and an empty trip source apart."),
                      field("sources_connected", &TripShelf::sources_connected, " How many trip sources those folders hold; with `sources_scanned` it tells no grant, no trip\n"
                        " folder and an empty trip source apart."),
                      field("scopes_scanned", &TripShelf::scopes_scanned, " The names of the scopes that this read actually covered."),
                      field("scopes_unavailable", &TripShelf::scopes_unavailable, " The names of scopes that were enumerated but could not be read."),
                      field("weather_attribution", &TripShelf::weather_attribution, " The attribution that the weather block must display, shipped in the same answer as the figures\n"
                        " it covers."),
                      field("weather_cities_known", &TripShelf::weather_cities_known, " How many cities the climate table built into the application knows.")};
  }
};

// ---- writers' inputs and answers ----------------------------------------------------------------

struct TripSegmentInput {
  std::string city, country, arrive, depart;
  // The starting values here and for scope help C++ callers only: JSON without a status or scope
  // is refused, because the codec lets only optional members go missing.
  TripSegmentStatus status = TripSegmentStatus::Planned;
  TripScope scope = TripScope::Personal;
  std::optional<std::string> note;
  std::optional<std::vector<std::string>> companions;
  // Optional, unlike in TripSegment; render_itinerary replaces an empty one with a default
  // SegmentBooking.
  std::optional<SegmentBooking> booking;
  VELMORIA_RECORD(TripSegmentInput, " One leg as the member supplies it; it has no climate.")
  static constexpr auto fields() {
    return std::tuple{field("city", &TripSegmentInput::city, " City of the leg."), field("country", &TripSegmentInput::country, " The leg's country."),
                      field("arrive", &TripSegmentInput::arrive, " Arrival day, YYYY-MM-DD."), field("depart", &TripSegmentInput::depart, " Departure day, YYYY-MM-DD."),
                      field("status", &TripSegmentInput::status, " Locked, planned or candidate."), field("scope", &TripSegmentInput::scope, " A personal or a company leg."),
                      optional_field("note", &TripSegmentInput::note, " One note line for the leg."),
                      optional_field("companions", &TripSegmentInput::companions, " Who travels on this leg; null and an empty list both leave the key out of the file."),
                      optional_field("booking", &TripSegmentInput::booking, " The leg's booking state; absent or null means all three items \"unknown\", which is the record's\n"
                        " own default and the only honest state for a booking nobody has recorded.")};
  }
};

// Six values in array form. notes goes through field, yet may be left out of the object form,
// because the codec decides by the member's type. Dates arrive as unchecked text; render_itinerary
// validates them.
struct TripItineraryInput {
  std::string slug, title;
  std::optional<std::string> notes;
  std::string window_start, window_end;
  // Legs are written in the order given, without sorting. The key is required but the list may be
  // empty, and render_itinerary refuses more than kMaxLegs.
  std::vector<TripSegmentInput> segments;
  VELMORIA_RECORD(TripItineraryInput, " A whole itinerary as the member supplies it; open windows are never stored.")
  static constexpr auto fields() {
    return std::tuple{field("slug", &TripItineraryInput::slug, " The itinerary's id: one plain name of letters, numbers, hyphens and underscores, without slashes\n"
                        " or dots."), field("title", &TripItineraryInput::title, " The trip's name."),
                      field("notes", &TripItineraryInput::notes, " The operator's free-text note on the whole trip."),
                      field("window_start", &TripItineraryInput::window_start, " The first day of the trip window, a real calendar date written YYYY-MM-DD."),
                      field("window_end", &TripItineraryInput::window_end, " The last day of the trip window, in the same form."),
                      field("segments", &TripItineraryInput::segments, " The legs.")};
  }
};

// Filled at the end of write_itinerary with the result of the check that precedes the replacement,
// so a caller can show it without reading the file again.
struct TripWriteResult {
  TripItinerary itinerary;
  // file is the itineraries folder, a slash and the slug with ".md", so a slug of "japan" ends in
  // "/japan.md". It is meant to be joined to the granted folder.
  std::string folder, file;
  VELMORIA_RECORD(TripWriteResult, " Where an itinerary write landed, and what the reader made of it.")
  static constexpr auto fields() {
    return std::tuple{field("itinerary", &TripWriteResult::itinerary, " The trip as the reader parsed it back from the written file, not the input echoed back."), field("folder", &TripWriteResult::folder, " The display name of the granted folder that the file landed in."),
                      field("file", &TripWriteResult::file, " The file's path relative to that folder.")};
  }
};

// The flat form of a TripDossierEntry plus its shelf: recorded_by, source and as_of are direct
// members here and belong to the provenance of the stored entry. The array form has ten values in
// the order of fields().
struct TripDossierEntryInput {
  // The shelf is plain text, so a member's own label is given as it is, without the {"custom":
  // ...} object that the JSON form of TripDossierShelfKey needs.
  std::string shelf, name;
  std::optional<std::string> area, link, note;
  // JSON input has to name the recorder, since this starting value is not used for a missing key.
  TripRecordedBy recorded_by = TripRecordedBy::Operator;
  std::optional<std::string> source, as_of;
  std::optional<TripCoordinate> coordinate;
  std::optional<TripDistinction> distinction;
  VELMORIA_RECORD(TripDossierEntryInput, " One thing to put on a city's shelf.")
  static constexpr auto fields() {
    return std::tuple{field("shelf", &TripDossierEntryInput::shelf, " The shelf's label, read as `TripDossierShelfKey` reads it."), field("name", &TripDossierEntryInput::name),
                      field("area", &TripDossierEntryInput::area),
                      field("link", &TripDossierEntryInput::link),
                      field("note", &TripDossierEntryInput::note),
                      field("recorded_by", &TripDossierEntryInput::recorded_by, " Who recorded the entry; required, with no default."),
                      field("source", &TripDossierEntryInput::source, " Where the entry came from, as free text."),
                      field("as_of", &TripDossierEntryInput::as_of, " The date as of which the entry holds, YYYY-MM-DD; never defaulted to today."),
                      field("coordinate", &TripDossierEntryInput::coordinate, " The entry's coordinate, present only when its source already carried it; never geocoded."),
                      field("distinction", &TripDossierEntryInput::distinction, " The entry's guide distinction, whose guide year and source are both mandatory.")};
  }
};

// Gives only the location, unlike TripWriteResult, so a caller that wants the updated shelf has to
// read it separately.
struct TripDossierWriteResult {
  std::string folder, file;
  VELMORIA_RECORD(TripDossierWriteResult, " Where a dossier write landed.")
  static constexpr auto fields() {
    return std::tuple{field("folder", &TripDossierWriteResult::folder, " The display name of the granted folder."), field("file", &TripDossierWriteResult::file, " The dossier's path relative to that folder.")};
  }
};

// Names two files because an import touches both: the dossier receives the places and the receipt
// keeps the counts and the date.
struct TripSavedPlacesImportResult {
  std::string folder, dossier_file, receipt_file, list;
  // A difference between imported and placed is what the member needs to see: of 40 rows with 38
  // placed, 2 did not reach the shelf.
  std::uint32_t imported = 0, placed = 0, unplaced = 0;
  VELMORIA_RECORD(TripSavedPlacesImportResult, " What one saved-places import did, every number measured.")
  static constexpr auto fields() {
    return std::tuple{field("folder", &TripSavedPlacesImportResult::folder, " The display name of the granted folder that everything landed in."),
                      field("dossier_file", &TripSavedPlacesImportResult::dossier_file, " The city dossier that the places were appended to."),
                      field("receipt_file", &TripSavedPlacesImportResult::receipt_file, " The dated receipt of this import."),
                      field("list", &TripSavedPlacesImportResult::list, " The list's own name, taken from the file name and carried verbatim."),
                      field("imported", &TripSavedPlacesImportResult::imported, " The rows that the export offered."),
                      field("placed", &TripSavedPlacesImportResult::placed, " The rows written onto the shelf."),
                      field("unplaced", &TripSavedPlacesImportResult::unplaced, " The rows the export offered that this import could not read and did not place.")};
  }
};

}  // namespace velmoria::trips

namespace velmoria {
// The specialisations sit outside the trips namespace because they have to be declared in a
// namespace that encloses the primary template. Each record picks its form on its own, so an
// itinerary sent as an object may hold a leg sent as an array, whose booking is again an object.
template <>
struct JsonCodec<trips::SegmentBooking> : trips::LenientRecordCodec<trips::SegmentBooking> {};
template <>
struct JsonCodec<trips::TripSegmentInput> : trips::LenientRecordCodec<trips::TripSegmentInput> {};
template <>
struct JsonCodec<trips::TripItineraryInput> : trips::LenientRecordCodec<trips::TripItineraryInput> {};
// The lenient form covers this record itself; its nested coordinate and distinction have no
// lenient specialisation here.
template <>
struct JsonCodec<trips::TripDossierEntryInput> : trips::LenientRecordCodec<trips::TripDossierEntryInput> {};
}  // namespace velmoria
