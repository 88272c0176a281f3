/*
 * Keeps one city's research for a trip in a single file that is read, extended and rewritten
 * whole. append_dossier_rows drives the work: it finds the file, takes a lock, reads the saved
 * rows back, drops superseded ones, adds the new ones and replaces the text. Since a rewrite
 * rebuilds the header from rows, parse_existing_dossier_rows first refuses a file whose header
 * holds anything the rows cannot carry. New rows are expected to have passed validated_entry,
 * whose limits mirror those of the reader in bound.cpp.
 */
#include "commands/trips/dossier.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "commands/trips/bound.h"
#include "commands/trips/itinerary_writer.h"
#include "commands/trips/write_checks.h"

namespace velmoria::trips {
namespace {

constexpr std::string_view kUnreadable =
    "That city's file could not be read, so Wayfen did not change it. Open it in your vault and fix it first.";
constexpr std::string_view kOtherCity = "That file already holds a different city's research, so Wayfen did not change it.";
constexpr std::string_view kCannotKeep =
    "That city's file holds notes Wayfen cannot keep, so it did not change it. Move them below the header first.";

// These two lists must match the keys serialize_dossier writes. A key written but not listed would
// make the next append refuse the file as one it cannot keep.
constexpr std::string_view kTopKeys[] = {"type", "trip", "city", "entries", "last_updated"};
constexpr std::string_view kEntryKeys[] = {"shelf", "name", "area", "link", "note", "lat", "lon", "distinction",
                                           "distinction_year", "distinction_detail", "distinction_source",
                                           "recorded_by", "source", "as_of"};

// Taking the array by reference lets N be deduced, so a list can grow without a separate count.
template <std::size_t N>
bool known(const std::string_view (&keys)[N], std::string_view key) {
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// Whether a rewrite can carry everything the header says: only the keys it writes (and
// last_updated), each once, no comment.
bool rows_carry_header(std::string_view header, const Entries& entries) {
  std::set<std::string_view> top;
  for (const auto& [key, value] : entries) {
    if (!known(kTopKeys, key) || !top.insert(key).second) return false;
    if (const auto* items = std::get_if<std::vector<Item>>(&value))
      for (const auto& item : *items) {
        std::set<std::string_view> seen;
        for (const auto& [k, v] : item)
          if (!known(kEntryKeys, k) || !seen.insert(k).second) return false;
      }
  }
  // The parsed entries hold only keys and values, so comments have to be looked for in the raw
  // header. Trimming first finds indented ones too.
  std::size_t pos = 0;
  while (pos < header.size()) {
    auto end = header.find('\n', pos);
    auto line = trim(header.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (line.starts_with('#')) return false;
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return true;
}

// Also the yardstick for an untouched body: parse_existing_dossier_rows compares against this
// exact text, so changing it makes older default bodies count as the user's own.
std::string dossier_body(std::string_view city) { return "\n# " + std::string(city) + "\n"; }

}  // namespace

// Fixed notation avoids exponents: 0.0000001 is written that way and not as 1e-07. The longest
// finite double in this form needs under 330 characters, so the buffer has room to spare.
std::string format_coordinate(double value) {
  // Without a precision, fixed notation is the shortest text that reads back as the same value.
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  return std::string(buffer, end);
}

// Writes the rows in the order given, one list item each, with the shelf repeated on every row.
// last_updated comes from kept and is not renewed here.
std::string serialize_dossier(std::string_view trip, std::string_view city, const std::vector<DossierRow>& rows,
                              const DossierKept& kept) {
  std::string out = "---\n";
  out += "type: " + quote("travel_city_dossier") + "\n";
  out += "trip: " + quote(trip) + "\n";
  out += "city: " + quote(city) + "\n";
  optional_line(out, "", "last_updated", kept.last_updated);
  out += "entries:\n";
  for (const auto& row : rows) {
    const auto& e = row.entry;
    out += "- shelf: " + quote(row.shelf) + "\n";
    out += "  name: " + quote(e.name) + "\n";
    optional_line(out, "  ", "area", e.area);
    optional_line(out, "  ", "link", e.link);
    optional_line(out, "  ", "note", e.note);
    if (e.coordinate) {
      out += "  lat: " + quote(format_coordinate(e.coordinate->lat)) + "\n";
      out += "  lon: " + quote(format_coordinate(e.coordinate->lon)) + "\n";
    }
    if (e.distinction) {
      out += "  distinction: " + quote(enum_name(e.distinction->kind)) + "\n";
      out += fmt::format("  distinction_year: {}\n", e.distinction->guide_year);
      optional_line(out, "  ", "distinction_detail", e.distinction->detail);
      out += "  distinction_source: " + quote(e.distinction->source) + "\n";
    }
    out += "  recorded_by: " + quote(enum_name(e.provenance.recorded_by)) + "\n";
    optional_line(out, "  ", "source", e.provenance.source);
    optional_line(out, "  ", "as_of", e.provenance.as_of);
  }
  out += "---\n";
  // A kept body goes back unchanged; otherwise the default heading for the city is generated.
  out += kept.body ? *kept.body : dossier_body(city);
  return out;
}

// Returns either everything a rewrite needs or a refusal; it changes nothing itself.
Expected<ExistingDossier, IpcError> parse_existing_dossier_rows(std::string_view text, std::string_view trip,
                                                                std::string_view city) {
  auto read = parse_bound_document(text, BoundDocumentKind::CityDossier, "");
  // A parse error and a document that is not a dossier get the same refusal, since neither can be
  // extended.
  if (!read || !*read) return std::unexpected(refusal(std::string(kUnreadable)));
  const auto& dossier = std::get<TripCityDossier>((*read)->payload);
  // Different city names can share a file name, such as "New York" and "new-york", so the city
  // inside the file must match exactly before rows are added.
  if (dossier.trip != trip || dossier.city != city) return std::unexpected(refusal(std::string(kOtherCity)));
  constexpr std::string_view item_keys[] = {"entries"};
  // Parsed a second time because the typed dossier no longer shows unknown or repeated keys.
  auto entries = parse_frontmatter(text, item_keys);
  auto parts = split_header(text);
  if (!entries || !parts || !rows_carry_header(parts->first, *entries))
    return std::unexpected(refusal(std::string(kCannotKeep)));
  ExistingDossier out;
  // Flattening the shelves puts rows of one shelf together: a file with Food, Museums, Food is
  // rewritten as Food, Food, Museums.
  for (const auto& shelf : dossier.shelves)
    for (const auto& entry : shelf.entries) out.rows.push_back({shelf.key.label, entry});
  out.kept.last_updated = dossier.last_updated;
  // The default body is left out of kept, because serialize_dossier generates the same text again.
  if (parts->second != dossier_body(city)) out.kept.body = std::string(parts->second);
  return out;
}

std::vector<DossierRow> drop_superseded_rows(std::vector<DossierRow> rows, const std::optional<std::string>& key) {
  // Without this return, an empty key would equal the empty source of every row that has none, and
  // those rows would be erased.
  if (!key) return rows;
  std::erase_if(rows, [&](const DossierRow& r) { return r.entry.provenance.source == key; });
  return rows;
}

// Lowercases ASCII letters, keeps digits and puts a dash for any other character, then strips
// dashes at both ends. "São Tomé" becomes "s-o-tom-" and then "s-o-tom".
Expected<std::string, IpcError> dossier_file_stem(std::string_view text) {
  auto trimmed = trim(text);
  std::string stem;
  for (char c : trimmed) {
    if (c >= 'A' && c <= 'Z') stem += static_cast<char>(c - 'A' + 'a');
    else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) stem += c;
    else if (static_cast<unsigned char>(c) < 0x80 || (static_cast<unsigned char>(c) & 0xC0) != 0x80) stem += '-';
  }
  auto first = stem.find_first_not_of('-');
  stem = first == std::string::npos ? std::string() : stem.substr(first, stem.find_last_not_of('-') - first + 1);
  if (!stem.empty() && is_single_path_segment(stem)) return stem;
  // A name with no ASCII letter or digit, such as "東京", leaves an empty stem, so the trimmed name
  // itself is used if it is a valid path segment.
  if (is_single_path_segment(trimmed)) return std::string(trimmed);
  return std::unexpected(refusal("That city name cannot be used as a file name."));
}

// Stops at the first bad field, and the refusal text is meant for the user.
Expected<DossierRow, IpcError> validated_entry(const TripDossierEntryInput& input) {
  DossierRow row;
  row.shelf = TRY(required_scalar(input.shelf, "The shelf"));
  auto& e = row.entry;
  e.name = TRY(required_scalar(input.name, "A name"));
  e.area = TRY(optional_scalar(input.area, "The area"));
  e.link = TRY(optional_scalar(input.link, "The link"));
  e.note = TRY(optional_scalar(input.note, "The note"));
  // isfinite is tested separately because a NaN compares false with the limit and would otherwise
  // pass.
  if (input.coordinate) {
    const auto& c = *input.coordinate;
    if (!std::isfinite(c.lat) || std::fabs(c.lat) > 90.0)
      return std::unexpected(refusal("That latitude is not a real place, so Wayfen did not save it."));
    if (!std::isfinite(c.lon) || std::fabs(c.lon) > 180.0)
      return std::unexpected(refusal("That longitude is not a real place, so Wayfen did not save it."));
    e.coordinate = c;
  }
  if (input.distinction) {
    TripDistinction d;
    d.source = TRY(required_scalar(input.distinction->source, "The award's source"));
    if (input.distinction->guide_year < 1900 || input.distinction->guide_year > 2200)
      return std::unexpected(refusal("That guide year is not a year a guide was published, so Wayfen did not save it."));
    d.guide_year = input.distinction->guide_year;
    d.detail = TRY(optional_scalar(input.distinction->detail, "The award"));
    d.kind = input.distinction->kind;
    e.distinction = std::move(d);
  }
  e.provenance.source = TRY(optional_scalar(input.source, "The source"));
  // Two steps, so that an absent date stays absent and only a given one has to be valid.
  auto as_of = TRY(optional_scalar(input.as_of, "The date"));
  if (as_of) e.provenance.as_of = TRY(validated_date(*as_of, "The date"));
  e.provenance.recorded_by = input.recorded_by;
  return row;
}

// Works out where the dossier belongs without reading it. city keeps its own spelling for the
// header and only the file name uses the stem: "New York" is stored in new-york.md.
Expected<DossierPlace, IpcError> dossier_place(const ScopeRootsSource& source, std::string_view scope_id,
                                               std::string_view trip, std::string_view city) {
  DossierPlace place;
  place.target = TRY(resolve_write_target(source, scope_id));
  place.trip = TRY(validated_slug(trip));
  place.city = TRY(required_scalar(city, "city"));
  auto stem = TRY(dossier_file_stem(place.city));
  place.folder = std::string(kDossiersFolder) + "/" + place.trip;
  place.name = stem + ".md";
  return place;
}

// Any refusal before the final replace leaves the file as it was.
Expected<DossierWritten, IpcError> append_dossier_rows(const ScopeRootsSource& source, std::string_view scope_id,
                                                       std::string_view trip, std::string_view city,
                                                       std::vector<DossierRow> rows,
                                                       const std::optional<std::string>& supersede) {
  auto place = TRY(dossier_place(source, scope_id, trip, city));
  const std::string relative = place.folder + "/" + place.name;
  const auto& root = place.target.root;
  // Taken before the listing and held until return, so the read and the write that depends on it
  // fall under the same lock.
  PathLock lock(root.root, relative);
  auto listed = list_optional_dir(root, place.folder);
  if (!listed)
    return std::unexpected(
        refusal("Wayfen could not check what is already saved for this city, so it did not change anything."));
  ReadState read;
  ExistingDossier existing;
  // binary_search relies on the listing being sorted. When the folder or file is absent, read and
  // existing keep their defaults, and the dossier starts with no rows and the default body.
  if (*listed && std::binary_search((*listed)->begin(), (*listed)->end(), place.name)) {
    read = TRY(documents::read_text_in_granted_root(root, relative, documents::kMaxGrantedWriteBytes));
    existing = TRY(parse_existing_dossier_rows(*read, place.trip, place.city));
  }
  // Superseded rows go before the count, so they free room: 10 saved rows with 3 superseded and 5
  // new ones count as 12. Only existing.rows is moved from; existing.kept is still used below.
  auto kept = drop_superseded_rows(std::move(existing.rows), supersede);
  // The reader reads back at most this many entries; a longer dossier would lock itself out.
  if (kept.size() + rows.size() > kMaxDossierRows)
    return std::unexpected(refusal(fmt::format(
        "this city dossier holds {} of {} entries, so those {} more would not fit; nothing was changed.", kept.size(),
        kMaxDossierRows, rows.size())));
  kept.insert(kept.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  auto text = serialize_dossier(place.trip, place.city, kept, existing.kept);
  // The read state goes along with the new text, so the replacement can be tied to what was read
  // above.
  TRY_VOID(replace_if_unchanged(root, relative, text, read));
  return DossierWritten{place.target.root.name, relative};
}

}  // namespace velmoria::trips
