/*
 * Turns the text of one trip document into a typed record, or answers none when the document is of
 * another kind or names no trip. parse_bound_document picks the expected type and list key, parses
 * the frontmatter, settles the trip, then passes the entries to the reader for that kind. The
 * readers fill in what the entries say, and the file, trip and city tags are added afterwards.
 * Errors leave through TRY at the first failing field, so the order of the reads decides which
 * error a document with several faults reports.
 */
#include "commands/trips/bound.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "commands/trips/itinerary.h"

namespace velmoria::trips {
namespace {

// The text must equal a variant's name exactly, including case. An absent value is reported as
// missing and an unknown one as a bad value, so callers can tell the two apart.
template <class E>
DocResult<E> vocabulary(const std::optional<std::string>& text, std::string_view key) {
  if (!text) return std::unexpected(TripDocError::missing(key));
  for (const auto& v : EnumTraits<E>::variants)
    if (v.name == *text) return v.value;
  return std::unexpected(TripDocError::bad_value(key));
}

DocResult<std::string> required_text(const std::optional<std::string>& value, std::string_view key) {
  if (!value) return std::unexpected(TripDocError::missing(key));
  return *value;
}

// The returned pointer refers into entries, so it is usable only while they live. A list of
// exactly kMaxItems passes and one more is refused. A present but empty list is not an error here.
DocResult<const std::vector<Item>*> required_items(const Entries& entries, std::string_view key) {
  const auto* items = sequence(entries, key);
  if (!items) return std::unexpected(TripDocError::missing(key));
  if (items->size() > kMaxItems) return std::unexpected(TripDocError::too_many());
  return items;
}

// Two failures are possible: item_scalar can refuse the value itself, and that error is passed on,
// or it can find nothing, which becomes missing.
DocResult<std::string> item_required(const Item& item, std::string_view key) {
  auto value = TRY(item_scalar(item, key));
  return required_text(value, key);
}

DocResult<std::string> item_required_date(const Item& item, std::string_view key) {
  auto value = TRY(item_scalar(item, key));
  return required_date(value, key);
}

DocResult<std::optional<std::string>> item_optional_date(const Item& item, std::string_view key) {
  auto value = TRY(item_scalar(item, key));
  return optional_date(value, key);
}

DocResult<std::uint32_t> item_days(const Item& item, std::string_view key) {
  auto value = TRY(item_scalar(item, key));
  return parse_days(value, key);
}

// Template arguments cannot be deduced from the item, so callers name the enum, as in
// item_vocabulary<TripRecordedBy>.
template <class E>
DocResult<E> item_vocabulary(const Item& item, std::string_view key) {
  auto value = TRY(item_scalar(item, key));
  return vocabulary<E>(value, key);
}

// recorded_by is required in either mode; source_required only decides whether an absent source is
// an error. A present as_of must still be a valid date.
DocResult<TripEntryProvenance> provenance(const Item& item, bool source_required) {
  TripEntryProvenance p;
  p.recorded_by = TRY(item_vocabulary<TripRecordedBy>(item, "recorded_by"));
  p.source = TRY(item_scalar(item, "source"));
  if (source_required && !p.source) return std::unexpected(TripDocError::missing("source"));
  p.as_of = TRY(item_optional_date(item, "as_of"));
  return p;
}

// Leaves file and city unset, because the entries alone do not give the file name;
// parse_bound_document fills both in.
DocResult<TripPlan> read_plan(const Entries& e) {
  TripPlan p;
  p.slug = TRY(required_text(scalar(e, "slug"), "slug"));
  p.summary = TRY(required_text(scalar(e, "summary"), "summary"));
  p.last_updated = TRY(required_date(scalar(e, "last_updated"), "last_updated"));
  p.destination = scalar(e, "destination");
  p.outbound_date = TRY(optional_date(scalar(e, "outbound_date"), "outbound_date"));
  p.return_date = TRY(optional_date(scalar(e, "return_date"), "return_date"));
  // An absent cost leaves the field empty, but a cost that is present and unreadable fails the
  // whole plan instead of being dropped.
  if (auto cost = scalar(e, "total_cost_usd")) {
    auto number = parse_finite_number(*cost);
    if (!number) return std::unexpected(TripDocError::bad_value("total_cost_usd"));
    p.total_cost_usd = *number;
  }
  return p;
}

// Reads the list, then refuses the set if two prerequisites share a key.
DocResult<TripPrerequisiteSet> read_prerequisites(const Entries& e) {
  TripPrerequisiteSet set;
  for (const auto& item : *TRY(required_items(e, "prerequisites"))) {
    TripPrerequisite p;
    p.key = TRY(item_required(item, "key"));
    p.kind = TRY(item_required(item, "kind"));
    p.label = TRY(item_required(item, "label"));
    p.lead_days = TRY(item_days(item, "lead_days"));
    p.hard_cutoff_days = TRY(item_days(item, "hard_cutoff_days"));
    p.country = TRY(item_scalar(item, "country"));
    p.depends_on = TRY(item_list(item));
    set.prerequisites.push_back(std::move(p));
  }
  set.last_updated = TRY(required_date(scalar(e, "last_updated"), "last_updated"));
  // The views point into the strings of set.prerequisites, so they are collected only after the
  // loop: a later push_back could move those strings and leave the views dangling.
  std::vector<std::string_view> keys;
  for (const auto& p : set.prerequisites) keys.push_back(p.key);
  std::sort(keys.begin(), keys.end());
  // Sorting puts equal keys side by side, so one pass finds a repeat. Keys visa, passport, visa
  // sort to passport, visa, visa, and the last two match.
  if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return std::unexpected(TripDocError::bad_value("key"));
  return set;
}

// Groups a flat list of entries by shelf. Shelves stand in order of first appearance and entries
// keep their order within a shelf: Food, Museums, Food gives Food with two entries, then Museums
// with one.
DocResult<TripCityDossier> read_dossier(const Entries& e) {
  TripCityDossier d;
  for (const auto& item : *TRY(required_items(e, "entries"))) {
    auto shelf = TRY(item_required(item, "shelf"));
    TripDossierEntry entry;
    entry.provenance.recorded_by = TRY(item_vocabulary<TripRecordedBy>(item, "recorded_by"));
    entry.name = TRY(item_required(item, "name"));
    entry.area = TRY(item_scalar(item, "area"));
    entry.link = TRY(item_scalar(item, "link"));
    entry.note = TRY(item_scalar(item, "note"));
    entry.coordinate = TRY(build_coordinate(item));
    entry.distinction = TRY(build_distinction(item));
    entry.provenance.source = TRY(item_scalar(item, "source"));
    entry.provenance.as_of = TRY(item_optional_date(item, "as_of"));
    auto key = TripDossierShelfKey::from_label(shelf);
    auto it = std::find_if(d.shelves.begin(), d.shelves.end(), [&](const auto& s) { return s.key == key; });
    // insert returns an iterator to the new shelf, so the line below works for found and new
    // shelves alike. The key is moved only here, after the search has finished with it.
    if (it == d.shelves.end()) it = d.shelves.insert(d.shelves.end(), TripDossierShelf{std::move(key), {}});
    it->entries.push_back(std::move(entry));
  }
  d.last_updated = TRY(optional_date(scalar(e, "last_updated"), "last_updated"));
  return d;
}

DocResult<TripReservation> read_reservation(const Entries& e) {
  TripReservation r;
  r.kind = TRY(vocabulary<TripReservationKind>(scalar(e, "kind"), "kind"));
  r.extractor = TRY(vocabulary<TripReservationExtractor>(scalar(e, "extractor"), "extractor"));
  r.state = TRY(vocabulary<TripReservationState>(scalar(e, "state"), "state"));
  // A flight needs both endpoints but may lack an end date. The other kinds must have an end date,
  // and their origin and destination are not read.
  if (r.kind == TripReservationKind::Flight) {
    r.origin = TRY(required_text(scalar(e, "origin"), "origin"));
    r.destination = TRY(required_text(scalar(e, "destination"), "destination"));
    r.ends = TRY(optional_date(scalar(e, "ends"), "ends"));
  } else {
    r.ends = TRY(required_date(scalar(e, "ends"), "ends"));
  }
  r.provider = TRY(required_text(scalar(e, "provider"), "provider"));
  r.starts = TRY(required_date(scalar(e, "starts"), "starts"));
  r.message_id = TRY(required_text(scalar(e, "message_id"), "message_id"));
  r.account = TRY(required_text(scalar(e, "account"), "account"));
  r.received = TRY(required_date(scalar(e, "received"), "received"));
  r.companions = TRY(doc_companions(e));
  return r;
}

// Only the name of each list item is kept. The three counts are separate header fields and are not
// derived from the number of lists.
DocResult<TripSavedPlaceSet> read_saved_places(const Entries& e) {
  TripSavedPlaceSet s;
  s.exported_at = TRY(required_date(scalar(e, "exported_at"), "exported_at"));
  for (const auto& item : *TRY(required_items(e, "lists")))
    s.lists.push_back(TRY(item_required(item, "name")));
  s.imported = TRY(required_count(e, "imported"));
  s.placed = TRY(required_count(e, "placed"));
  s.unplaced = TRY(required_count(e, "unplaced"));
  return s;
}

// Every event needs both dates and a source, while the set's own last_updated may be absent.
DocResult<TripEventSet> read_events(const Entries& e) {
  TripEventSet set;
  for (const auto& item : *TRY(required_items(e, "events"))) {
    TripEvent ev;
    // Read ahead of the dates so that a bad recorded_by is the error reported when both are wrong.
    auto recorded_by = TRY(item_vocabulary<TripRecordedBy>(item, "recorded_by"));
    ev.starts = TRY(item_required_date(item, "starts"));
    ev.ends = TRY(item_required_date(item, "ends"));
    // An event that starts and ends on the same day passes. The dates are compared as text, so
    // this follows calendar order only while parse_date accepts one fixed-width form with the year
    // first.
    if (ev.ends < ev.starts) return std::unexpected(TripDocError::bad_value("ends"));
    ev.name = TRY(item_required(item, "name"));
    ev.city = TRY(item_scalar(item, "city"));
    ev.country = TRY(item_scalar(item, "country"));
    ev.provenance = TRY(provenance(item, true));
    ev.provenance.recorded_by = recorded_by;
    // This reader sees the event document alone and not the trip's dates, so every event leaves it
    // with this value.
    ev.relevance = TripEventRelevance::OutsideTrip;
    set.events.push_back(std::move(ev));
  }
  set.last_updated = TRY(optional_date(scalar(e, "last_updated"), "last_updated"));
  return set;
}

// Ties a document kind to the `type:` text it must carry and to the one header key that holds its
// list of items.
struct KindInfo {
  std::string_view type;
  std::string_view item_key;  // empty: none
};

// The switch has no default, which lets compilers warn when a new kind is added without a row
// here.
KindInfo info(BoundDocumentKind kind) {
  switch (kind) {
    case BoundDocumentKind::Plan: return {"trip_plan", {}};
    case BoundDocumentKind::Prerequisites: return {"travel_prerequisites", "prerequisites"};
    case BoundDocumentKind::CityDossier: return {"travel_city_dossier", "entries"};
    case BoundDocumentKind::Reservation: return {"travel_reservation", {}};
    case BoundDocumentKind::SavedPlaces: return {"travel_saved_places", "lists"};
    case BoundDocumentKind::Events: return {"travel_events", "events"};
  }
  // Reached only by a value outside the enumerators; the switch returns for each declared kind.
  return {};
}

}  // namespace

// The label is kept as written whether or not it is one of kNamed; the flag beside it is true for
// a label outside that list. The match is exact, so a different case counts as not named.
TripDossierShelfKey TripDossierShelfKey::from_label(std::string_view label) {
  bool named = std::find(kNamed.begin(), kNamed.end(), label) != kNamed.end();
  return {std::string(label), !named};
}

bool is_single_path_segment(std::string_view name) {
  // Refusing a leading dot also rules out "." and "..". The limit counts bytes, so a name in a
  // multi-byte script reaches it with fewer than 128 characters.
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  if (name.find_first_of("/\\") != std::string_view::npos) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Without the cast, a platform with signed char would see the bytes of a letter such as é as
    // negative, hence below 0x20, and refuse the name.
    auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    // U+0080 to U+009F: C2 80 .. C2 9F
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return false;
  }
  return true;
}

// parse_date serves only as a check. The caller gets the text back as written, not a parsed date.
DocResult<std::string> required_date(const std::optional<std::string>& value, std::string_view key) {
  if (!value) return std::unexpected(TripDocError::missing(key));
  if (!parse_date(*value)) return std::unexpected(TripDocError::bad_value(key));
  return *value;
}

// Absent is fine and gives an empty optional, but a present, malformed date is an error, so a
// typing mistake does not pass for a missing date.
DocResult<std::optional<std::string>> optional_date(const std::optional<std::string>& value, std::string_view key) {
  if (!value) return std::optional<std::string>();
  if (!parse_date(*value)) return std::unexpected(TripDocError::bad_value(key));
  return value;
}

// Leading zeros are accepted, so "007" gives 7. A lone "+" is empty once the sign is removed and
// gives none, and "++5" fails at its second sign.
std::optional<std::uint32_t> parse_count(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
    // Checked after each digit, so v is at most 4294967295 before the next step and the 64-bit
    // product cannot overflow. 4294967295 is accepted and 4294967296 is refused.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

// Serves any required whole number, not just days: required_count and the guide year in
// build_distinction also come through here.
DocResult<std::uint32_t> parse_days(const std::optional<std::string>& value, std::string_view key) {
  if (!value) return std::unexpected(TripDocError::missing(key));
  auto n = parse_count(*value);
  if (!n) return std::unexpected(TripDocError::bad_value(key));
  return *n;
}

DocResult<std::uint32_t> required_count(const Entries& entries, std::string_view key) {
  return parse_days(scalar(entries, key), key);
}

// Looks at the first depends_on key and ignores the item's other keys. An absent key gives an
// empty list.
DocResult<std::vector<std::string>> item_list(const Item& item) {
  for (const auto& [k, v] : item) {
    if (k != "depends_on") continue;
    if (const auto* list = std::get_if<TextList>(&v)) return *list;
    // A prerequisite that depends on nothing may say so by leaving the key out or empty.
    if (!std::get<Scalar>(v)) return std::vector<std::string>{};
    // A single text is refused, not treated as a list of one.
    return std::unexpected(TripDocError::bad_value("depends_on"));
  }
  return std::vector<std::string>{};
}

// The plain text form of a number as written: one optional sign and no space around it.
std::optional<double> parse_finite_number(std::string_view text) {
  // from_chars takes no leading plus, so it is removed by hand. The check for a minus after it
  // keeps "+-5" from being read as -5.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  double v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // Each test catches something different: the error code an overflow such as 1e999, the end
  // position trailing text as in "12.5km", and isfinite the words inf and nan, which from_chars
  // accepts.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A place has both coordinates or neither. With one alone, the error names the absent key. The
// limits are inclusive, so a latitude of 90 and a longitude of -180 both pass.
DocResult<std::optional<TripCoordinate>> build_coordinate(const Item& item) {
  auto lat = TRY(item_scalar(item, "lat"));
  auto lon = TRY(item_scalar(item, "lon"));
  if (!lat && !lon) return std::optional<TripCoordinate>();
  if (!lat) return std::unexpected(TripDocError::missing("lat"));
  if (!lon) return std::unexpected(TripDocError::missing("lon"));
  auto la = parse_finite_number(*lat);
  if (!la || std::fabs(*la) > 90) return std::unexpected(TripDocError::bad_value("lat"));
  auto lo = parse_finite_number(*lon);
  if (!lo || std::fabs(*lo) > 180) return std::unexpected(TripDocError::bad_value("lon"));
  return std::optional(TripCoordinate{*la, *lo});
}

// The distinction key decides whether the others matter: without it the distinction_* keys are not
// read, and with it the year and source become required.
DocResult<std::optional<TripDistinction>> build_distinction(const Item& item) {
  auto kind = TRY(item_scalar(item, "distinction"));
  if (!kind) return std::optional<TripDistinction>();
  TripDistinction d;
  d.kind = TRY(vocabulary<TripDistinctionKind>(kind, "distinction"));
  d.guide_year = TRY(item_days(item, "distinction_year"));
  // Both ends are allowed. validated_entry uses the same range, so change the two together or a
  // saved year could become unreadable.
  if (d.guide_year < 1900 || d.guide_year > 2200) return std::unexpected(TripDocError::bad_value("distinction_year"));
  d.detail = TRY(item_scalar(item, "distinction_detail"));
  d.source = TRY(item_required(item, "distinction_source"));
  return std::optional(std::move(d));
}

DocResult<std::optional<std::vector<std::string>>> doc_companions(const Entries& entries) {
  // scalar answers with at most one text and cannot express a list, so a companions value of
  // another shape is refused before it is asked.
  for (const auto& [k, v] : entries)
    if (k == "companions" && !std::holds_alternative<Scalar>(v))
      return std::unexpected(TripDocError::bad_value("companions"));
  auto value = scalar(entries, "companions");
  if (!value) return std::optional<std::vector<std::string>>();
  auto start = value->find_first_not_of(" \t");
  // A bracketed list such as "[Ana, Ben]" that arrives as plain text is refused, so the brackets
  // do not end up in the names given to parse_companions.
  if (start != std::string::npos && (*value)[start] == '[') return std::unexpected(TripDocError::bad_value("companions"));
  return parse_companions(value);
}

// Frontmatter that cannot be parsed is an error for any kind, since its type is not known yet.
// Field errors arise only after the type has matched.
DocResult<std::optional<BoundDocument>> parse_bound_document(std::string_view text, BoundDocumentKind kind,
                                                             std::string_view file) {
  const auto kind_info = info(kind);
  std::string_view item_keys[1] = {kind_info.item_key};
  // The span has length 0 for kinds without a list, so the parser is not given an empty string as
  // a list key.
  auto entries = TRY(parse_frontmatter(text, std::span(item_keys, kind_info.item_key.empty() ? 0 : 1)));
  // An absent type also differs from the expected one and gives none. Testing this before any
  // field keeps other kinds of document from being reported as broken.
  if (scalar(entries, "type") != std::optional<std::string>(kind_info.type)) return std::optional<BoundDocument>();
  auto trip = scalar(entries, "trip");
  // Prerequisites may name their trip as trip_slug instead. If both keys are present they must
  // agree; otherwise the document could belong to either trip.
  if (kind == BoundDocumentKind::Prerequisites) {
    auto alias = scalar(entries, "trip_slug");
    if (trip && alias && *trip != *alias) return std::unexpected(TripDocError::bad_value("trip"));
    if (!trip) trip = alias;
  }
  if (!trip) return std::optional<BoundDocument>();
  auto city = scalar(entries, "city");
  // The empty plan only gives the variant a first value; each case below replaces it or returns an
  // error.
  BoundDocument doc{TripPlan{}, *trip, city};
  switch (kind) {
    case BoundDocumentKind::Plan: {
      auto p = TRY(read_plan(entries));
      p.file = file, p.city = city;
      doc.payload = std::move(p);
      break;
    }
    case BoundDocumentKind::Prerequisites: {
      auto p = TRY(read_prerequisites(entries));
      p.file = file, p.trip = *trip;
      doc.payload = std::move(p);
      break;
    }
    case BoundDocumentKind::CityDossier: {
      // Only this kind insists on a city; the others carry it on as optional.
      if (!city) return std::unexpected(TripDocError::missing("city"));
      auto d = TRY(read_dossier(entries));
      d.file = file, d.trip = *trip, d.city = *city;
      doc.payload = std::move(d);
      break;
    }
    case BoundDocumentKind::Reservation: {
      auto r = TRY(read_reservation(entries));
      r.file = file, r.trip = *trip, r.city = city;
      doc.payload = std::move(r);
      break;
    }
    case BoundDocumentKind::SavedPlaces: {
      auto s = TRY(read_saved_places(entries));
      s.file = file, s.trip = *trip, s.city = city;
      doc.payload = std::move(s);
      break;
    }
    case BoundDocumentKind::Events: {
      auto ev = TRY(read_events(entries));
      ev.file = file, ev.trip = *trip, ev.city = city;
      doc.payload = std::move(ev);
      break;
    }
  }
  return std::optional(std::move(doc));
}

}  // namespace velmoria::trips
