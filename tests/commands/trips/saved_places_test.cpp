// Saved-places exports: the two shapes read, what counts as unplaced, and the import's files.
#include "commands/trips/saved_places.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "commands/trips/bound.h"
#include "commands/trips/dossier.h"
#include "trips_world.h"

namespace velmoria::trips {
namespace {

using testing::kTravel;
using testing::TripsWorld;
using velmoria::testing::file_text;

// The doubled braces are fmt's escape for literal ones, and only the two single pairs are filled.
// Both arguments are pasted in as raw JSON, so a caller can pass malformed shapes on purpose.
std::string feature(std::string_view properties, std::string_view geometry = "null") {
  return fmt::format(R"({{"type":"Feature","geometry":{},"properties":{}}})", geometry, properties);
}

// Joins the items with commas without checking them, which lets a bare string stand among the
// features.
std::string collection(const std::vector<std::string>& features) {
  std::string out = R"({"type":"FeatureCollection","features":[)";
  for (std::size_t i = 0; i < features.size(); ++i) out += (i ? "," : "") + features[i];
  return out + "]}";
}

// One unusable feature does not spoil the rest: it is counted in `skipped` and reading goes on.
// Only a usable name is required, so a feature whose coordinates cannot be used is still a place.
TEST(SavedPlacesJson, ReadsFeaturesOneByOne) {
  auto outcome = parse_saved_places_json(collection({
      feature(R"({"location":{"name":" Bar ","address":"Rua 1"},"google_maps_url":"http://m/1","comment":" c "})",
              R"({"type":"Point","coordinates":[2.1734,41.3851]})"),
      feature(R"({"name":"Point at 95","url":"u"})", R"({"type":"Point","coordinates":[2,95]})"),
      feature(R"({"name":"Blank map link","google_maps_url":"  ","url":" u2 "})"),
      feature(R"({"name":"Null map link","google_maps_url":null,"url":"u3"})"),
      feature(R"({"name":"Line"})", R"({"type":"LineString","coordinates":[[1,2],[3,4]]})"),
      feature(R"({"name":"Half"})", R"({"type":"Point","coordinates":[2]})"),
      feature(R"({"location":{"address":"x"}})"),
      feature(R"({"name":"   "})"),
      R"("not an object")",
      R"({"type":"Feature"})",
  }));
  ASSERT_TRUE(outcome);
  // The four are the location with only an address, the blank name, the bare string and the
  // feature without properties.
  EXPECT_EQ(outcome->skipped, 4u);
  ASSERT_EQ(outcome->places.size(), 6u);
  // GeoJSON puts longitude first, so [2.1734,41.3851] gives latitude 41.3851 and longitude 2.1734.
  // Name and comment lose their outer blanks.
  EXPECT_EQ(outcome->places[0], (ImportedPlace{"Bar", "Rua 1", "http://m/1", "c", 41.3851, 2.1734}));
  // Latitude 95 lies beyond 90 and is dropped by itself, while the longitude of 2 is kept.
  EXPECT_EQ(outcome->places[1].lat, std::nullopt);
  EXPECT_EQ(outcome->places[1].lon, 2.0);
  EXPECT_EQ(outcome->places[1].link, "u");
  EXPECT_EQ(outcome->places[2].link, "u2") << "a blank map link falls back to the url";
  EXPECT_EQ(outcome->places[3].link, "u3");
  // A line has no single point, so neither coordinate is set.
  EXPECT_FALSE(outcome->places[4].lat || outcome->places[4].lon);
  EXPECT_FALSE(outcome->places[5].lat);
}

// A whole text is refused when it is not one FeatureCollection with an array of features. The last
// one nests 100,000 arrays, which must end in a refusal and not in an exhausted stack.
TEST(SavedPlacesJson, ShapesItDoesNotRead) {
  for (std::string text : {std::string("not json"), feature(R"({"name":"one"})"),
                           std::string(R"({"type":"FeatureCollection","features":{}})"),
                           std::string(R"({"features":[]})"), std::string(R"([1,2])"),
                           collection({}) + " trailing", std::string(100000, '[') + std::string(100000, ']')})
    EXPECT_FALSE(parse_saved_places_json(text)) << text.substr(0, 60);
  // "type" may follow "features"; only the first 20,000 features count.
  std::string late = R"({"features":[)";
  // These features carry no type of their own and still count. The 5,000 past the limit are
  // ignored and do not add to `skipped`.
  for (int i = 0; i < 25000; ++i) late += (i ? "," : "") + std::string(R"({"properties":{"name":"p"}})");
  late += R"(],"type":"FeatureCollection"})";
  auto outcome = parse_saved_places_json(late);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->places.size(), 20000u);
  EXPECT_EQ(outcome->skipped, 0u);
}

// Header names are trimmed before they are matched. The note is taken from the Note column even
// when a Comment column holds text, so the x in the first row is not read.
TEST(SavedPlacesCsv, ReadsTheListShape) {
  auto outcome = parse_list_csv(
      " Title ,Note,URL,Comment\r\n"
      "\"Caf\u00e9 \"\"Z\"\"\",\"a, b\nc\",http://m/1,x\r\n"
      "\r\n"
      ",,,\n"
      ",note only,,\n"
      "Bare\n"
      "Short,\n");
  ASSERT_TRUE(outcome);
  // Only the row with a note but no title counts as skipped. The empty line and the row of bare
  // commas hold nothing and are passed over.
  EXPECT_EQ(outcome->skipped, 1u);
  ASSERT_EQ(outcome->places.size(), 3u);
  EXPECT_EQ(outcome->places[0], (ImportedPlace{"Caf\u00e9 \"Z\"", std::nullopt, "http://m/1", "a, b\nc", {}, {}}));
  // A row may have fewer cells than the header, and the missing ones read as absent.
  EXPECT_EQ(outcome->places[1].name, "Bare");
  // Rows ended by a carriage return alone, as older exports write them, or by the pair.
  for (std::string text : {std::string("Title,Note\rA,x\rB,\r\"C\r\nD\",y\r"),
                           std::string("Title,Note\r\nA,x\r\nB,\r\n\"C\r\nD\",y")}) {
    // Both texts hold the same three rows. The quoted one contains a CRLF pair, which must survive
    // unchanged even where a lone carriage return ends the rows.
    auto cr = parse_list_csv(text);
    ASSERT_TRUE(cr);
    ASSERT_EQ(cr->places.size(), 3u) << text;
    EXPECT_EQ(cr->places[0], (ImportedPlace{"A", std::nullopt, std::nullopt, "x", {}, {}}));
    EXPECT_EQ(cr->places[1].name, "B");
    EXPECT_EQ(cr->places[2].name, "C\r\nD") << "a break inside quotes stays in the field";
    EXPECT_EQ(cr->skipped, 0u);
  }
  // The header must have a Title column. Name does not stand in for it, and an empty text has no
  // header at all.
  EXPECT_FALSE(parse_list_csv("Name,Note\nA,b\n"));
  EXPECT_FALSE(parse_list_csv(""));
  std::string rows = "Title\n";
  // One row more than the limit, so the last is left out without making the import fail.
  for (int i = 0; i < 20001; ++i) rows += "p\n";
  EXPECT_EQ(parse_list_csv(rows)->places.size(), 20000u);
}

// A world with the single scope s. Every import goes to the same trip, city, shelf and export
// date, so the tests differ only in the file they pass.
struct ImportWorld : TripsWorld {
  ImportWorld() { add_scope("s", "S"); }
  Expected<TripSavedPlacesImportResult, IpcError> import(const std::filesystem::path& file) {
    return import_saved_places(source(), "s", "lisbon-2026", "Lisbon", "eat", "2026-08-01", file);
  }
  // The dossier sits in a folder named after the trip, in a file named after the city in lower
  // case.
  std::filesystem::path dossier() const { return root("s") / (kTravel + "/Dossiers/lisbon-2026/lisbon.md"); }
};

// Gives a success its own text, so that a file accepted by mistake fails the comparison instead of
// having its error read when there is none.
std::string error_of(const Expected<TripSavedPlacesImportResult, IpcError>& r) {
  return r ? std::string("(succeeded)") : r.error().without_kind_prefix();
}

TEST(SavedPlacesImport, WritesRowsAndAReceiptThatReadsBack) {
  ImportWorld world;
  auto csv = world.dir / "Want to go.csv";
  // The last row has a note but no title, so it becomes the one unplaced row. A and B count as
  // placed although a list export gives them no coordinates.
  TripsWorld::write(csv, "Title,Note,URL\nA,,\nB,n,\n,orphan,\n");
  DossierRow mine;
  mine.shelf = "notes";
  mine.entry.name = "Mine";
  // A row the member added by hand goes in first, to show later that an import leaves it alone.
  ASSERT_TRUE(append_dossier_rows(world.source(), "s", "lisbon-2026", "Lisbon", {mine}, std::nullopt));
  auto r = world.import(csv);
  ASSERT_TRUE(r) << r.error().display();
  EXPECT_EQ(r->list, "Want to go");
  EXPECT_EQ(r->placed, 2u);
  EXPECT_EQ(r->unplaced, 1u);
  // The total takes in the unplaced row: 2 placed and 1 unplaced make 3.
  EXPECT_EQ(r->imported, 3u);
  // The receipt's path is relative to the scope's root. Its file name joins the city and the list
  // name, both in lower case with hyphens for blanks.
  EXPECT_EQ(r->receipt_file, kTravel + "/Saved Places/lisbon-2026/lisbon-want-to-go.md");
  auto receipt = file_text(world.root("s") / r->receipt_file);
  EXPECT_EQ(receipt,
            "---\ntype: 'travel_saved_places'\ntrip: 'lisbon-2026'\ncity: 'Lisbon'\nexported_at: '2026-08-01'\nlists:\n"
            "- name: 'Want to go'\nimported: 3\nplaced: 2\nunplaced: 1\n---\n\n# Saved places, Want to go\n");
  // A second import of the same list replaces its rows and keeps the member's own.
  TripsWorld::write(csv, "Title\nC\n");
  // The list name comes from the file, so writing the same file again makes this the same list.
  // Its two earlier rows, A and B, give way to C.
  ASSERT_TRUE(world.import(csv));
  auto rows = parse_existing_dossier_rows(file_text(world.dossier()), "lisbon-2026", "Lisbon");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 2u);
  EXPECT_EQ(rows->rows[0].entry.name, "Mine");
  EXPECT_EQ(rows->rows[1].entry.name, "C");
  // The source text ends in the list name and as_of is the export date passed in. Mine carries no
  // such source, which sets it apart from imported rows.
  EXPECT_EQ(rows->rows[1].entry.provenance.source, "Google Takeout - Want to go");
  EXPECT_EQ(rows->rows[1].entry.provenance.as_of, "2026-08-01");
}

// The list's name is the file's name as the member wrote it: a leading space makes another list,
// whose rows neither import replaces.
TEST(SavedPlacesImport, TheListNameIsTheFileNameVerbatim) {
  ImportWorld world;
  auto spaced = world.dir / " Tapas.csv";
  auto plain = world.dir / "Tapas.csv";
  TripsWorld::write(spaced, "Title\nA\n");
  TripsWorld::write(plain, "Title\nB\n");
  auto first = world.import(spaced);
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->list, " Tapas");
  auto second = world.import(plain);
  ASSERT_TRUE(second) << second.error().display();
  EXPECT_EQ(second->list, "Tapas");
  auto rows = parse_existing_dossier_rows(file_text(world.dossier()), "lisbon-2026", "Lisbon");
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->rows.size(), 2u);
  // The two blanks before Tapas are the separator's own and the one from the file name. That
  // single character keeps the two sources apart.
  EXPECT_EQ(rows->rows[0].entry.provenance.source, "Google Takeout -  Tapas");
  EXPECT_EQ(rows->rows[1].entry.provenance.source, "Google Takeout - Tapas");
}

TEST(SavedPlacesImport, FilesItRefuses) {
  ImportWorld world;
  auto write = [&](std::string name, std::string text) {
    auto p = world.dir / name;
    TripsWorld::write(p, text);
    return p;
  };
  // Opening a pipe for reading can wait for a writer, and there is none here. The import has to
  // notice that this is not a regular file without getting stuck on it.
  auto fifo = world.dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(world.dir / "folder.csv");
  // Each case pairs a file with the exact sentence shown to the member. The name cases are bytes
  // that are not UTF-8 and stems made only of blanks, the ideographic space included. The last two
  // files parse as CSV and are refused over the note: the parser keeps a line break inside quotes,
  // but a dossier note may not hold one.
  struct Case {
    std::filesystem::path file;
    std::string sentence;
  } cases[] = {
      {world.dir / "missing.csv", "the selected file is unavailable"},
      {world.dir / "folder.csv", "select a file, not a folder"},
      {fifo, "select a file, not a folder"},
      {write("\xff\xfe.csv", "Title\nA\n"), "that file has no name Wayfen can read."},
      {write("   .csv", "Title\nA\n"), "that file has no name Wayfen can read."},
      {write("\u3000\t.csv", "Title\nA\n"), "that file has no name Wayfen can read."},
      {write("latin.csv", "Title\n\xE9t\xE9\n"), "that file is not text Wayfen can read."},
      {write("shape.json", feature(R"({"name":"x"})")), "Wayfen does not recognise the shape of that file, so it did not import anything. It reads a Takeout `Saved Places.json` or one of its per-list CSVs."},
      {write("lines.csv", "Title,Note\nA,\"two\nlines\"\n"), "The note has to stay on one line."},
      {write("long.csv", "Title,Note\nA,\"" + std::string(20'000'000, 'n') + "\"\n"),
       "The note is too long \u2014 keep it under 4000 characters."},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(world.import(c.file)), c.sentence) << c.file;
  // All cases share one world, so a single folder left behind by any of them would show here.
  EXPECT_FALSE(std::filesystem::exists(world.root("s") / kTravel)) << "no refusal writes anything";
}

TEST(SavedPlacesImport, SizeLimitIsExact) {
  ImportWorld world;
  // A 20 MB quoted field in a column the import does not read costs nothing but its bytes.
  const std::string head = "Title,Comment\nA,\"" + std::string(20'000'000, 'c') + "\"\n";
  // The limit itself is still accepted, and one byte more is refused.
  struct Case {
    std::size_t size;
    bool read;
  } cases[] = {{kMaxExportBytes - 1, true}, {kMaxExportBytes, true}, {kMaxExportBytes + 1, false}};
  for (const auto& c : cases) {
    std::string text = head;
    // Pads with blanks to the exact size. The head takes 20,000,019 bytes, so the limit has to
    // stay above that, or this would cut off the closing quote.
    text.resize(c.size, ' ');
    auto file = world.dir / "big.csv";
    TripsWorld::write(file, text);
    auto r = world.import(file);
    if (!c.read) {
      EXPECT_EQ(error_of(r), "that export is too large for Wayfen to read.") << c.size;
      continue;
    }
    ASSERT_TRUE(r) << c.size << ": " << error_of(r);
    // The long cell is in Comment, so the length rule for notes does not apply to it. The blanks
    // after the last line break form an empty row, which counts neither as placed nor as unplaced.
    EXPECT_EQ(r->placed, 1u) << c.size;
    EXPECT_EQ(r->unplaced, 0u) << c.size;
  }
}

}  // namespace
}  // namespace velmoria::trips
