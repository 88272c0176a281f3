/*
 * Turns an exported places file into rows appended to a trip's dossier plus a Markdown receipt
 * recording the counts. import_saved_places reads the bytes through one handle, tries them as a
 * GeoJSON FeatureCollection, then as a CSV with a title column, and both parsers yield the same
 * ImportOutcome of places and a skipped count. An empty optional from a parser means the shape was
 * not recognised, while a recognised export holding no places still goes through. Entries are
 * validated and the receipt is built and read back before the first write, so a refusal at those
 * stages leaves the dossier as it was.
 */
#include "commands/trips/saved_places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include <fmt/format.h>

#include "commands/trips/bound.h"
#include "commands/trips/dossier.h"
#include "commands/trips/write_checks.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "core/unique_fd.h"

namespace velmoria::trips {
namespace {

// A missing key, a non-string value and blank text all come back as nullopt, so callers need just
// one test for absence.
std::optional<std::string> trimmed_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  auto t = trim(it->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// GeoJSON puts longitude first: for [2.17, 41.38] index 0 gives 2.17, checked against 180, and
// index 1 gives 41.38, checked against 90. Anything but a Point with a finite number in range
// gives nullopt, so a bad position costs the place its coordinate and not its entry.
std::optional<double> coordinate_at(const Json& feature, std::size_t index) {
  auto geometry = feature.find("geometry");
  if (geometry == feature.end() || !geometry->is_object()) return std::nullopt;
  auto type = geometry->find("type");
  auto coordinates = geometry->find("coordinates");
  if (type == geometry->end() || *type != "Point" || coordinates == geometry->end() || !coordinates->is_array() ||
      coordinates->size() <= index)
    return std::nullopt;
  const auto& element = (*coordinates)[index];
  if (!element.is_number()) return std::nullopt;
  double v = element.get<double>();
  if (!std::isfinite(v) || std::fabs(v) > (index == 1 ? 90.0 : 180.0)) return std::nullopt;
  return v;
}

void read_feature(const Json& feature, ImportOutcome& out) {
  auto skip = [&out] {
    // The count stops at its maximum and does not wrap back to zero.
    if (out.skipped < UINT32_MAX) ++out.skipped;
  };
  if (!feature.is_object()) return skip();
  auto properties = feature.find("properties");
  if (properties == feature.end() || !properties->is_object()) return skip();
  auto location_it = properties->find("location");
  const Json* location = location_it != properties->end() && location_it->is_object() ? &*location_it : nullptr;
  // Having the key decides the holder, not what it contains: a location whose name is blank does
  // not fall back to the name in properties, and the feature is skipped. The address below is
  // chosen the same way.
  const Json& name_holder = location && location->contains("name") ? *location : *properties;
  auto name = trimmed_text(name_holder, "name");
  if (!name) return skip();
  ImportedPlace place;
  place.name = std::move(*name);
  place.area = trimmed_text(location && location->contains("address") ? *location : *properties, "address");
  place.link = trimmed_text(*properties, "google_maps_url");
  if (!place.link) place.link = trimmed_text(*properties, "url");  // a blank map link falls back too
  place.note = trimmed_text(*properties, "comment");
  place.lat = coordinate_at(feature, 1);
  place.lon = coordinate_at(feature, 0);
  out.places.push_back(std::move(place));
}

// Walks the whole text once, building only the feature being read.
class FeatureCollectionReader : public nlohmann::json_sax<Json> {
 public:
  ImportOutcome outcome;
  // Both flags are read after parsing, because the root's type may come after its features array
  // in the text.
  bool type_is_collection = false;
  bool features_is_array = false;

  bool null() override { return value(Json(nullptr)); }
  bool boolean(bool v) override { return value(Json(v)); }
  bool number_integer(number_integer_t v) override { return value(Json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return value(Json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return value(Json(v)); }
  bool string(string_t& v) override {
    // Depth 1 limits this to the root's own type, so the type inside a feature or its geometry has
    // no effect. The comparison must come before the string is moved out on the next line.
    if (depth_ == 1 && root_key_ == "type") type_is_collection = v == "FeatureCollection";
    return value(Json(std::move(v)));
  }
  bool binary(binary_t&) override { return value(Json(nullptr)); }
  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override {
    // The features array itself is never built as a Json value; only its depth is counted, and its
    // elements are handled one at a time. Meeting a second such array in the root starts the
    // outcome and the row count afresh, so the two are not added together.
    if (depth_ == 1 && root_key_ == "features" && !building()) {
      features_is_array = true;
      outcome = {};
      examined_ = 0;
      in_features_ = true;
      ++depth_;
      return true;
    }
    return open(Json::array());
  }
  bool key(string_t& k) override {
    // Deeper keys leave root_key_ alone, so it keeps naming the root member being read however far
    // that member nests.
    if (depth_ == 1) root_key_ = k;
    if (building()) pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool end_array() override {
    // At depth 2 with an empty stack the bracket closes the features array. An array that is
    // itself an element closes at depth 3 and goes through close() instead.
    if (in_features_ && depth_ == 2 && stack_.empty()) {
      in_features_ = false;
      --depth_;
      return true;
    }
    return close();
  }
  // Returning false makes sax_parse report failure, which the caller turns into an unrecognised
  // shape without an exception.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool building() const { return !stack_.empty(); }
  bool at_feature_slot() const { return in_features_ && depth_ == 2 && stack_.empty(); }

  // A scalar directly in the features array still uses up a row and is counted as skipped, since
  // read_feature refuses non-objects. Scalars in other root members or in ignored elements are
  // dropped, because no container is being built for them.
  bool value(Json v) {
    if (at_feature_slot()) {
      if (examined_++ < kMaxExportRows) read_feature(v, outcome);
      return true;
    }
    if (building()) place(std::move(v));
    return true;
  }

  // Handles a container in one of four positions: the root, an element of features, something
  // inside an ignored element, or something nested elsewhere. Each accepted one raises depth_ by
  // one, matched by the decrement in close() or end_array(). Containers under other root members
  // are counted but not built.
  bool open(Json container) {
    if (depth_ == 0) {
      ++depth_;
      return container.is_object();  // the root must be an object
    }
    if (at_feature_slot()) {
      if (examined_ < kMaxExportRows) {
        feature_ = std::move(container);
        stack_.push_back(&feature_);
      } else {
        // Past the row limit an element is walked for syntax without being stored, and it is not
        // added to the skipped count either.
        ++ignored_depth_;
      }
      ++examined_;
      ++depth_;
      return true;
    }
    ++depth_;
    if (ignored_depth_) {
      ++ignored_depth_;
      return true;
    }
    // The stored pointer stays valid because a parent gains no further members until this child is
    // closed and popped, so a growing array cannot move a container that is still open.
    if (building()) stack_.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    --depth_;
    if (ignored_depth_) {
      --ignored_depth_;
      return true;
    }
    if (!building()) return true;
    stack_.pop_back();
    // An empty stack back at depth 2 means the element is complete. It is converted at once and
    // then released, so memory holds one feature's tree at a time.
    if (stack_.empty() && in_features_ && depth_ == 2) {
      read_feature(feature_, outcome);
      feature_ = Json();
    }
    return true;
  }

  // Attaches a value to the innermost open container and returns where it now lives, which open()
  // pushes as the next parent. The stack must not be empty. A key repeated within an object
  // overwrites the earlier value.
  Json* place(Json v) {
    Json& top = *stack_.back();
    if (top.is_array()) {
      top.push_back(std::move(v));
      return &top.back();
    }
    auto& slot = top[pending_key_];
    slot = std::move(v);
    return &slot;
  }

  // Number of open containers: 0 before the root, 1 among the root's members, 2 directly inside
  // features, 3 or more inside one of its elements.
  std::size_t depth_ = 0;
  std::string root_key_;
  bool in_features_ = false;
  std::size_t examined_ = 0;
  // Number of open containers within an element past the row limit, or 0 when none is being
  // ignored.
  std::size_t ignored_depth_ = 0;
  Json feature_;
  // Path from feature_ down to the innermost open container, as pointers into feature_; empty when
  // nothing is being built.
  std::vector<Json*> stack_;
  std::string pending_key_;
};

// Splits records and fields as the export writes them; `record` answers false to stop.
template <class OnRecord>
void csv_records(std::string_view text, OnRecord&& record) {
  // A doubled quote inside a quoted field is one literal quote, and commas and line breaks there
  // are text: a,"b ""c"", d" gives the two fields a and b "c", d. An empty line gives a record
  // with a single empty field.
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"') quoted = true;
    else if (c == ',') fields.push_back(std::exchange(field, {}));
    else if (c == '\n' || c == '\r') {
      // A line feed, a carriage return or the pair ends a row (older exports end rows with CR alone).
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      fields.push_back(std::exchange(field, {}));
      if (!record(std::exchange(fields, {}))) return;
    } else field += c;
  }
  // The last row may lack a line ending. When the text does end with one, both are empty here and
  // no extra record is reported.
  if (!field.empty() || !fields.empty()) {
    fields.push_back(std::move(field));
    record(std::move(fields));
  }
}

// Rows may be shorter than the header, so a column beyond the row's end reads as absent, just like
// a blank cell or a column the header lacks.
std::optional<std::string> csv_cell(const std::vector<std::string>& record, std::optional<std::size_t> column) {
  if (!column || *column >= record.size()) return std::nullopt;
  auto t = trim(record[*column]);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

IpcError unavailable() { return refusal("the selected file is unavailable"); }

// The export's text, read once from one handle opened without blocking and checked on that handle.
Expected<std::string, IpcError> read_export(const std::filesystem::path& chosen) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would hang here before the file type
  // could be checked. Using fstat on the open handle ensures the file checked is the file read.
  UniqueFd fd(::open(chosen.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return std::unexpected(unavailable());
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(unavailable());
  // A folder, a FIFO or a device alike: the picker's one sentence for anything but a file.
  if (!S_ISREG(st.st_mode)) return std::unexpected(refusal("select a file, not a folder"));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxExportBytes)
    return std::unexpected(refusal("that export is too large for Wayfen to read."));
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  while (bytes.size() <= kMaxExportBytes) {
    // Asks for at most one byte beyond the limit, enough to tell a file of exactly the permitted
    // size from one that grew after its size was checked.
    auto n = ::read(fd.get(), buffer, std::min(sizeof buffer, kMaxExportBytes + 1 - bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(refusal("that file is not text Wayfen can read."));
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (bytes.size() > kMaxExportBytes) return std::unexpected(refusal("that export is too large for Wayfen to read."));
  if (!text::is_valid_utf8(bytes)) return std::unexpected(refusal("that file is not text Wayfen can read."));
  return bytes;
}

}  // namespace

std::optional<ImportOutcome> parse_saved_places_json(std::string_view text) {
  if (text.size() > kMaxExportBytes || !check_json_text(text)) return std::nullopt;
  FeatureCollectionReader reader;
  // The final argument is strict mode: text left over after the root value fails the parse.
  if (!Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true)) return std::nullopt;
  if (!reader.type_is_collection || !reader.features_is_array) return std::nullopt;
  return std::move(reader.outcome);
}

std::optional<ImportOutcome> parse_list_csv(std::string_view text) {
  if (text.size() > kMaxExportBytes) return std::nullopt;
  bool header_seen = false, recognised = false;
  std::optional<std::size_t> title, note, url;
  std::size_t examined = 0;
  ImportOutcome out;
  csv_records(text, [&](std::vector<std::string> record) {
    if (!header_seen) {
      header_seen = true;
      for (std::size_t i = 0; i < record.size(); ++i) {
        auto cell = text::ascii_lower(trim(record[i]));
        // Header names match in any ASCII case and the first of duplicate columns wins. Without a
        // title column the first record stops the walk and the text is not recognised; note and
        // url are optional.
        if (cell == "title" && !title) title = i;
        if (cell == "note" && !note) note = i;
        if (cell == "url" && !url) url = i;
      }
      recognised = title.has_value();
      return recognised;
    }
    if (examined++ >= kMaxExportRows) return false;
    // Wholly blank rows are passed over without counting as skipped, though they do use up the row
    // limit. A row with other content but no title is counted.
    if (std::all_of(record.begin(), record.end(), [](const std::string& c) { return is_blank(c); })) return true;
    auto name = csv_cell(record, title);
    if (!name) {
      if (out.skipped < UINT32_MAX) ++out.skipped;
      return true;
    }
    out.places.push_back({std::move(*name), std::nullopt, csv_cell(record, url), csv_cell(record, note), {}, {}});
    return true;
  });
  if (!recognised) return std::nullopt;
  return out;
}

// Builds the receipt's path and text without writing anything. The file name derives from city and
// list together, so lists with the same name in different cities of a trip are not named from the
// list alone.
Expected<PreparedReceipt, IpcError> prepare_saved_places_receipt(const ScopeRootsSource& source, std::string_view scope_id,
                                                                  std::string_view trip, std::string_view city,
                                                                  std::string_view list, std::string_view exported_at,
                                                                  std::uint32_t imported, std::uint32_t placed,
                                                                  std::uint32_t unplaced) {
  PreparedReceipt r;
  r.target = TRY(resolve_write_target(source, scope_id));
  auto slug = TRY(validated_slug(trip));
  auto checked_city = TRY(required_scalar(city, "city"));
  auto stem = TRY(dossier_file_stem(checked_city + " " + std::string(list)));
  r.relative = std::string(kSavedPlacesFolder) + "/" + slug + "/" + stem + ".md";
  r.text = "---\n";
  r.text += "type: " + quote("travel_saved_places") + "\n";
  r.text += "trip: " + quote(slug) + "\n";
  r.text += "city: " + quote(checked_city) + "\n";
  r.text += "exported_at: " + quote(exported_at) + "\n";
  r.text += "lists:\n";
  r.text += "- name: " + quote(list) + "\n";
  r.text += fmt::format("imported: {}\nplaced: {}\nunplaced: {}\n", imported, placed, unplaced);
  r.text += "---\n\n# Saved places, " + std::string(list) + "\n";
  // The receipt is parsed with the document reader before it can be saved, so a list name or date
  // that breaks the front matter is refused here.
  auto back = parse_bound_document(r.text, BoundDocumentKind::SavedPlaces, "");
  if (!back || !*back)
    return std::unexpected(refusal("Wayfen could not read back the import receipt it just wrote, so nothing was saved."));
  return r;
}

Expected<TripSavedPlacesImportResult, IpcError> import_saved_places(const ScopeRootsSource& source,
                                                                    std::string_view scope_id, std::string_view trip,
                                                                    std::string_view city, std::string_view shelf,
                                                                    std::string_view exported_at,
                                                                    const std::filesystem::path& chosen) {
  // The list's name is the member's words, as the file is named: " Tapas" and "Tapas" are two lists;
  // a name of white space alone names no list.
  const std::string stem = chosen.stem().native();
  const std::string_view list = stem;
  if (!chosen.has_filename() || !text::is_valid_utf8(stem) || text::trim_unicode_whitespace(list).empty())
    return std::unexpected(refusal("that file has no name Wayfen can read."));
  std::optional<ImportOutcome> outcome;
  {
    // Parsed places own their strings, so the text can be freed before rows are built. CSV is
    // tried only when the JSON reader does not recognise the text.
    auto text = TRY(read_export(chosen));
    outcome = parse_saved_places_json(text);
    if (!outcome) outcome = parse_list_csv(text);
  }  // the export's bytes end here
  if (!outcome)
    return std::unexpected(refusal(
        "Wayfen does not recognise the shape of that file, so it did not import anything. It reads a Takeout "
        "`Saved Places.json` or one of its per-list CSVs."));
  const std::string source_label = "Google Takeout - " + std::string(list);
  std::vector<DossierRow> rows;
  rows.reserve(outcome->places.size());
  for (auto& place : outcome->places) {
    TripDossierEntryInput entry;
    entry.shelf = shelf;
    entry.name = std::move(place.name);
    entry.area = std::move(place.area);
    entry.link = std::move(place.link);
    entry.note = std::move(place.note);
    // A coordinate needs both halves; if one was out of range the entry is kept without a
    // position.
    if (place.lat && place.lon) entry.coordinate = TripCoordinate{*place.lat, *place.lon};
    entry.recorded_by = TripRecordedBy::Operator;
    entry.source = source_label;
    entry.as_of = std::string(exported_at);
    // One entry failing validation ends the whole import, before anything has been written.
    rows.push_back(TRY(validated_entry(entry)));
  }
  // Counted before the rows are moved away below. It covers every validated row, including those
  // without a coordinate; unplaced is the entries skipped while parsing.
  const auto placed = static_cast<std::uint32_t>(std::min<std::size_t>(rows.size(), UINT32_MAX));
  const auto unplaced = outcome->skipped;
  // The sum is taken in 64 bits and then capped: 4294967290 and 10 give 4294967295, where 32-bit
  // addition would wrap to 4.
  const auto imported = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{placed} + unplaced, UINT32_MAX));
  // Must stay ahead of the append, so that a receipt that cannot be built stops the import while
  // the dossier is unchanged. A refused append in turn returns before the receipt is written.
  auto receipt = TRY(prepare_saved_places_receipt(source, scope_id, trip, city, list, exported_at, imported, placed, unplaced));
  auto dossier = TRY(append_dossier_rows(source, scope_id, trip, city, std::move(rows), source_label));
  {
    PathLock lock(receipt.target.root.root, receipt.relative);
    TRY_VOID(documents::write_text_in_granted_root(receipt.target.root, receipt.relative, receipt.text));
  }
  return TripSavedPlacesImportResult{dossier.folder, dossier.file, receipt.relative, std::string(list),
                                     imported,       placed,       unplaced};
}

}  // namespace velmoria::trips
