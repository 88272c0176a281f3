// The itinerary and dossier writers against real folders: the exact text written, the checks and
// their sentences, and what an existing file keeps.
#include <gtest/gtest.h>

#include <thread>

#include "commands/trips/dossier.h"
#include "commands/trips/itinerary_writer.h"
#include "commands/trips/shelf.h"
#include "commands/trips/write_checks.h"
#include "trips_world.h"

namespace velmoria::trips {
namespace {

using testing::kTravel;
using testing::TripsWorld;
using velmoria::testing::file_text;

// Builds the full display text of a runtime error from its sentence alone, through the same
// IpcError calls the expectations read back, so whatever display() adds is spelled out nowhere in
// this file.
std::string runtime(std::string_view sentence) { return IpcError::runtime(std::string(sentence)).display(); }

// Flattens a result to one string, so a refusal is compared with a single EXPECT_EQ. A result that
// holds a value gives "(succeeded)", which makes a missing refusal readable in the failure output
// and avoids calling error() on a result that has none.
template <class T>
std::string error_of(const Expected<T, IpcError>& r) {
  return r ? std::string("(succeeded)") : r.error().display();
}

// A locked stop in Portugal with the dates passed through as text, valid or not. Its scope is not
// set here, yet the exact-text test expects scope: 'personal' in the file, so that test also rests
// on the default of TripSegmentInput.
TripSegmentInput leg(std::string city, std::string arrive, std::string depart) {
  TripSegmentInput s;
  s.city = std::move(city), s.country = "Portugal", s.arrive = std::move(arrive), s.depart = std::move(depart);
  s.status = TripSegmentStatus::Locked;
  return s;
}

// The valid baseline that the tests change one field at a time; it is returned by value, so no
// change leaks into the next case. The padded slug must come out trimmed, and the apostrophe in
// the title exercises the quoting in the header.
TripItineraryInput lisbon() {
  TripItineraryInput in;
  in.slug = " lisbon-2026 ";
  in.title = "Joe's Lisbon";
  in.window_start = "2026-10-01";
  in.window_end = "2026-10-10";
  in.segments = {leg("Lisbon", "2026-10-01", "2026-10-03"), leg("Porto", "2026-10-06", "2026-10-10")};
  // The names are trimmed, the blank one is dropped and the rest are joined into one value:
  // companions: 'Ana, Bo'. That joining is why a comma inside a name is refused further down.
  in.segments[0].companions = std::vector<std::string>{" Ana ", " ", "Bo"};
  // Unknown in the middle must leave no line in the file, while the first and last values appear
  // as flights and activities. The Porto stop has no booking at all and gets none of these lines.
  in.segments[0].booking = SegmentBooking{BookingState::Confirmed, BookingState::Unknown, BookingState::NotBooked};
  return in;
}

TEST(ItineraryWriter, WritesTheExactTextAndAnswersTheReadBack) {
  TripsWorld world;
  world.add_scope("personal-1", "Me");
  auto written = write_itinerary(world.source(), "personal-1", lisbon());
  ASSERT_TRUE(written) << written.error().display();
  EXPECT_EQ(written->folder, "Folder personal-1-0");
  // The path is relative to the granted folder, so it has to be joined to the root before the file
  // is opened, as the byte comparison below does.
  EXPECT_EQ(written->file, kTravel + "/Itineraries/lisbon-2026.md");
  EXPECT_EQ(written->itinerary.scope_name, "Me");
  // Lisbon is left on the 3rd and Porto reached on the 6th, so the 4th and 5th are open and the
  // gap starts the day after the departure. The stops touch both ends of the trip window, so no
  // second gap appears there.
  ASSERT_EQ(written->itinerary.open_windows.size(), 1u);
  EXPECT_EQ(written->itinerary.open_windows[0].start, "2026-10-04");
  // Compared byte for byte, because the member sees and edits this file. The apostrophe is doubled
  // inside the single-quoted header value but stays single in the heading, and optional values
  // that were not given, such as the notes, leave no line.
  EXPECT_EQ(file_text(world.root("personal-1") / written->file),
            "---\ntype: 'travel_itinerary'\nslug: 'lisbon-2026'\ntitle: 'Joe''s Lisbon'\nscope: 'personal'\n"
            "window_start: '2026-10-01'\nwindow_end: '2026-10-10'\nsegments:\n"
            "- city: 'Lisbon'\n  country: 'Portugal'\n  arrive: '2026-10-01'\n  depart: '2026-10-03'\n"
            "  status: 'locked'\n  scope: 'personal'\n  companions: 'Ana, Bo'\n  flights: 'confirmed'\n"
            "  activities: 'not-booked'\n"
            "- city: 'Porto'\n  country: 'Portugal'\n  arrive: '2026-10-06'\n  depart: '2026-10-10'\n"
            "  status: 'locked'\n  scope: 'personal'\n---\n\n# Joe's Lisbon\n");
}

TEST(ItineraryWriter, Refusals) {
  TripsWorld world;
  world.add_scope("personal-1", "Me");
  world.add_scope("bare", "Bare", 0);
  struct Case {
    // Master is not among the world's scopes, so getting its own sentence shows that the writer
    // answers that name itself instead of passing on the source's "invalid scope id".
    std::string scope;
    // Edits a fresh copy of lisbon(), so the other fields stay valid and the sentence can only
    // come from the edited one.
    std::function<void(TripItineraryInput&)> change;
    std::string sentence;
  } cases[] = {
      {"Master", [](auto&) {}, "Master shows every brain at once, so it cannot hold a trip. Pick the brain to save it in."},
      {"bare", [](auto&) {}, "No folder is connected in this brain yet, so there is nowhere to save a trip."},
      {"personal-1", [](auto& i) { i.slug = ".hidden"; }, "A trip id must be one plain name, with no slashes or dots."},
      {"personal-1", [](auto& i) { i.slug = "a/b"; }, "A trip id must be one plain name, with no slashes or dots."},
      {"personal-1", [](auto& i) { i.slug = std::string(129, 'a'); }, "A trip id must be one plain name, with no slashes or dots."},
      {"personal-1", [](auto& i) { i.slug = "a.b"; }, "A trip id can use letters, numbers, hyphens and underscores."},
      {"personal-1", [](auto& i) { i.title = " "; }, "The trip name cannot be empty."},
      {"personal-1", [](auto& i) { i.title = std::string(4001, 'x'); },
       "The trip name is too long \u2014 keep it under 4000 characters."},
      {"personal-1", [](auto& i) { i.notes = "a\nb"; }, "The notes has to stay on one line."},
      {"personal-1", [](auto& i) { i.notes = "a\u0085b"; }, "The notes contains a character Wayfen cannot store."},
      {"personal-1", [](auto& i) { i.window_start = "2026-02-29"; }, "The start date has to be a real date, like 2026-10-08."},
      {"personal-1", [](auto& i) { i.window_end = "2026-2-01"; }, "The end date has to be a real date, like 2026-10-08."},
      {"personal-1", [](auto& i) { i.window_end = "2026-09-30"; }, "The trip cannot end before it starts."},
      {"personal-1", [](auto& i) { i.segments.assign(129, leg("A", "2026-10-01", "2026-10-01")); },
       "A trip can hold up to 128 stops."},
      {"personal-1", [](auto& i) { i.segments[1].depart = "2026-10-05"; }, "Porto cannot be left before it is reached."},
      {"personal-1", [](auto& i) { i.segments[1].note = "one\rtwo"; }, "A stop note has to stay on one line."},
      {"personal-1", [](auto& i) { i.segments[1].companions = std::vector<std::string>{"Ana, Bo"}; },
       "A companion's name cannot contain a comma."},
  };
  // The table also fixes which sentence wins: a slug of 129 letters gets the "one plain name"
  // refusal although it has no slash or dot, while "a.b" gets the one about permitted characters.
  // A line break and the control character U+0085 are refused with different sentences too.
  for (const auto& c : cases) {
    auto input = lisbon();
    c.change(input);
    EXPECT_EQ(error_of(write_itinerary(world.source(), c.scope, input)), runtime(c.sentence)) << c.sentence;
  }
  // Not even the travel folder may exist after all these refusals, so the checks have to run
  // before any directory is made. This must stay above the successful write below, which creates
  // that folder.
  EXPECT_FALSE(std::filesystem::exists(world.root("personal-1") / kTravel)) << "a refusal writes nothing";
  // 128 is the largest accepted number of stops, one below the refused 129. The stops are
  // identical one-day stays, so repeated stops and an arrival equal to the departure are both
  // accepted.
  auto many = lisbon();
  many.segments.assign(128, leg("A", "2026-10-01", "2026-10-01"));
  EXPECT_TRUE(write_itinerary(world.source(), "personal-1", many));
}

TEST(ItineraryWriter, PrefersTheFolderThatAlreadyHoldsItineraries) {
  TripsWorld world;
  world.add_scope("s", "S", 2);
  // An empty Itineraries folder is enough to make the second root win over the first; no itinerary
  // has to be in it.
  std::filesystem::create_directories(world.root("s", 1) / (kTravel + "/Itineraries"));
  auto written = write_itinerary(world.source(), "s", lisbon());
  ASSERT_TRUE(written);
  EXPECT_EQ(written->folder, "Folder s-1");
  // In a world where neither root has an Itineraries folder, the choice falls to the first root in
  // the list.
  TripsWorld fresh;
  fresh.add_scope("s", "S", 2);
  auto first = write_itinerary(fresh.source(), "s", lisbon());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->folder, "Folder s-0");
}

// One file is taken through a chain of saves, and each step starts from the bytes the step before
// left, so the steps cannot be reordered. The body is regenerated only while it still equals what
// the writer would have produced itself.
TEST(ItineraryWriter, KeepsTheMembersTextBelowTheHeader) {
  TripsWorld world;
  world.add_scope("s", "S");
  auto input = lisbon();
  auto first = write_itinerary(world.source(), "s", input);
  ASSERT_TRUE(first);
  const auto path = world.root("s") / first->file;
  // Still the writer's own body: regenerated with the new title.
  input.title = "Lisbon, again";
  ASSERT_TRUE(write_itinerary(world.source(), "s", input));
  EXPECT_TRUE(file_text(path).ends_with("---\n\n# Lisbon, again\n"));
  // The member added a line: the body stays byte for byte.
  auto text = file_text(path) + "Book the tram early.\r\n";
  // The helper writes in binary mode, so the \r\n of the added line reaches the disk unchanged and
  // the later comparison can show that the writer did not normalise it.
  TripsWorld::write(path, text);
  input.title = "Third title";
  ASSERT_TRUE(write_itinerary(world.source(), "s", input));
  auto now = file_text(path);
  // The heading still says "Lisbon, again" although the title is now "Third title": the header
  // follows the input while the edited body is kept whole, old heading included.
  EXPECT_TRUE(now.ends_with("---\n\n# Lisbon, again\nBook the tram early.\r\n")) << now;
  EXPECT_NE(now.find("title: 'Third title'"), std::string::npos);
  // A file that does not read is left alone.
  TripsWorld::write(path, "---\nslug: broken\n");
  // The header is opened but never closed, so the file cannot be parsed. Replacing it would
  // destroy whatever the member had in it, hence a refusal instead of a fresh file.
  EXPECT_EQ(error_of(write_itinerary(world.source(), "s", input)),
            runtime("That trip's file could not be read, so Wayfen did not replace it. Open it in your vault and fix it first."));
  EXPECT_EQ(file_text(path), "---\nslug: broken\n");
  // Nor is one that is not text: the read's own refusal, and the bytes stay.
  const std::string latin = now + "Caf\xE9\n";
  // The byte E9 followed by a newline is not valid UTF-8. The text before it is the readable file
  // from above, so this one byte is what causes the refusal.
  TripsWorld::write(path, latin);
  EXPECT_EQ(error_of(write_itinerary(world.source(), "s", input)), runtime("document is not text"));
  EXPECT_EQ(file_text(path), latin);
}

// The guard works on contents: read_for_rewrite hands back the text it saw, and
// replace_if_unchanged writes only if the disk still matches it. The test covers a file that
// changed, a file that appeared, and a match.
TEST(GuardedReplace, RefusesWhenTheFileChangedAfterItWasRead) {
  TripsWorld world;
  world.add_scope("s", "S");
  const auto root = world.root("s");
  const auto& active = world.active("s");
  TripsWorld::write(root / "notes/a.md", "first");
  auto read = read_for_rewrite(active, "notes", "a.md");
  // There are two layers to check: the outer result says the read worked, the inner optional says
  // there was a file.
  ASSERT_TRUE(read && *read);
  TripsWorld::write(root / "notes/a.md", "changed by someone else");
  EXPECT_EQ(error_of(replace_if_unchanged(active, "notes/a.md", "mine", *read)), runtime(kChangedWhileSaving));
  EXPECT_EQ(file_text(root / "notes/a.md"), "changed by someone else");
  // A missing file is a successful read with an empty optional. Passing that on means "still
  // absent", so the file that appears next must block the write just as a changed one does.
  auto absent = read_for_rewrite(active, "notes", "b.md");
  ASSERT_TRUE(absent);
  TripsWorld::write(root / "notes/b.md", "appeared");
  EXPECT_EQ(error_of(replace_if_unchanged(active, "notes/b.md", "mine", *absent)), runtime(kChangedWhileSaving));
  // The expected text need not come from read_for_rewrite; it is enough that it equals what is on
  // disk now.
  ASSERT_TRUE(replace_if_unchanged(active, "notes/a.md", "mine", std::string("changed by someone else")));
  EXPECT_EQ(file_text(root / "notes/a.md"), "mine");
}

// A real folder moved to a granted folder's path after its grant was checked is another folder: no
// write or read lands in it.
TEST(SwappedGrantedFolder, ARealFolderPutInItsPlaceIsRefused) {
  TripsWorld world;
  world.add_scope("s", "S");
  const auto root = world.root("s");
  // The original is moved, not deleted. While it still exists the file system cannot give its
  // identity to the new directory, so the pin taken in add_scope is sure to differ from the folder
  // now at this path.
  std::filesystem::rename(root, root.string() + ".moved");
  std::filesystem::create_directory(root);
  // The replacement already has an Itineraries folder with a file in it, so by path alone it looks
  // like a fitting place to write and read. Only the pinned identity tells it apart.
  TripsWorld::write(root / kTravel / "Itineraries/old.md", "someone else's\n");
  const std::string changed = runtime("document folder identity changed; remove it and choose it again");
  EXPECT_EQ(error_of(write_itinerary(world.source(), "s", lisbon())), changed);
  EXPECT_EQ(error_of(read_trip_source_from_root(world.active("s"), "s", "S")), changed);
  EXPECT_FALSE(std::filesystem::exists(root / kTravel / "Itineraries/lisbon-2026.md"));
  EXPECT_EQ(file_text(root / kTravel / "Itineraries/old.md"), "someone else's\n");
}

// A row with the least a test needs. With no source given, the file gets no source line;
// recorded_by keeps its default, which the hand-edited test sees written as 'operator'.
DossierRow row(std::string shelf, std::string name, std::optional<std::string> source = std::nullopt) {
  DossierRow r;
  r.shelf = std::move(shelf);
  r.entry.name = std::move(name);
  r.entry.provenance.source = std::move(source);
  return r;
}

TEST(Dossier, SerialisesByteExactly) {
  auto full = row("eat", "O'Brien's", "walked past it");
  full.entry.area = "Alfama";
  // Coordinates are written as quoted text in their shortest form, so 41.0 becomes '41', whereas
  // distinction_year below is a bare number.
  full.entry.coordinate = TripCoordinate{41.0, -8.25};
  full.entry.distinction = TripDistinction{TripDistinctionKind::MichelinStar, std::nullopt, 2025, "Guide website"};
  full.entry.provenance.recorded_by = TripRecordedBy::Wayfen;
  full.entry.provenance.as_of = "2026-08-01";
  EXPECT_EQ(serialize_dossier("lisbon-2026", "Lisbon", {full}),
            "---\ntype: 'travel_city_dossier'\ntrip: 'lisbon-2026'\ncity: 'Lisbon'\nentries:\n"
            "- shelf: 'eat'\n  name: 'O''Brien''s'\n  area: 'Alfama'\n  lat: '41'\n  lon: '-8.25'\n"
            "  distinction: 'michelin_star'\n  distinction_year: 2025\n  distinction_source: 'Guide website'\n"
            "  recorded_by: 'wayfen'\n  source: 'walked past it'\n  as_of: '2026-08-01'\n---\n\n# Lisbon\n");
  // Without rows the entries: line still stands with nothing under it, so an empty dossier keeps
  // the same header keys.
  EXPECT_EQ(serialize_dossier("t", "Porto", {}),
            "---\ntype: 'travel_city_dossier'\ntrip: 't'\ncity: 'Porto'\nentries:\n---\n\n# Porto\n");
  // The expected texts have no exponent, no needless decimals and keep the sign of negative zero:
  // 1e-7 becomes 0.0000001 and 2.0 becomes 2.
  for (auto [value, text] : {std::pair{2.0, "2"}, std::pair{-0.0, "-0"}, std::pair{0.1, "0.1"},
                             std::pair{1e-7, "0.0000001"}, std::pair{-33.8688, "-33.8688"}})
    EXPECT_EQ(format_coordinate(value), text);
}

TEST(Dossier, RoundTripsThroughItsReader) {
  auto r = row("coffee", "Caf\u00e9 \"A\"", "x");
  // 0.1 + 0.2 is 0.30000000000000004 as a double, and the longitude is the nearest double inside
  // -180. The rows are compared for equality, so losing a single digit in the file would fail the
  // test.
  r.entry.coordinate = TripCoordinate{0.1 + 0.2, -179.99999999999997};
  r.entry.distinction = TripDistinction{TripDistinctionKind::Other, "3 stars", 1900, "guide"};
  auto custom = row("my own", "Shelf of mine");
  auto back = parse_existing_dossier_rows(serialize_dossier("t", "Lisbon", {r, custom}), "t", "Lisbon");
  ASSERT_TRUE(back) << back.error().display();
  EXPECT_EQ(back->rows, (std::vector<DossierRow>{r, custom}));
}

// Shows how a city becomes a file name: ASCII letters are lower-cased, and a space or an accented
// letter becomes one hyphen each, without merging, so two spaces give "new--york". Hyphens at the
// ends are dropped, and the Japanese name is kept as it is.
TEST(Dossier, FileStems) {
  struct Case {
    const char* city;
    const char* stem;
  } cases[] = {{"Z\u00fcrich", "z-rich"}, {"New  York", "new--york"}, {"S\u00e3o Paulo", "s-o-paulo"},
               {" Lisbon ", "lisbon"},    {"\u6771\u4eac", "\u6771\u4eac"}, {"-Rio-", "rio"}};
  for (const auto& c : cases) EXPECT_EQ(dossier_file_stem(c.city).value_or("(refused)"), c.stem) << c.city;
  // Names made only of dots, slashes or blanks give no stem at all, so the caller has to handle a
  // refusal.
  for (const char* bad : {"...", "./.", "", "\t"}) EXPECT_FALSE(dossier_file_stem(bad)) << bad;
}

TEST(Dossier, EntryChecks) {
  auto base = [] {
    TripDossierEntryInput in;
    in.shelf = " eat ", in.name = " Warung ";
    return in;
  };
  struct Case {
    // Two cases break two rules at once to fix the order of the checks: latitude 91 with longitude
    // 181 reports the latitude, and a blank award source with the year 1899 reports the source.
    std::function<void(TripDossierEntryInput&)> change;
    std::string sentence;
  } cases[] = {
      {[](auto& e) { e.shelf = ""; }, "The shelf cannot be empty."},
      {[](auto& e) { e.note = "a\nb"; }, "The note has to stay on one line."},
      {[](auto& e) { e.coordinate = TripCoordinate{90.000001, 0}; }, "That latitude is not a real place, so Wayfen did not save it."},
      {[](auto& e) { e.coordinate = TripCoordinate{91, 181}; }, "That latitude is not a real place, so Wayfen did not save it."},
      {[](auto& e) { e.coordinate = TripCoordinate{0, 180.5}; }, "That longitude is not a real place, so Wayfen did not save it."},
      {[](auto& e) { e.distinction = TripDistinction{TripDistinctionKind::Other, {}, 1899, "g"}; },
       "That guide year is not a year a guide was published, so Wayfen did not save it."},
      {[](auto& e) { e.distinction = TripDistinction{TripDistinctionKind::Other, {}, 1899, " "}; },
       "The award's source cannot be empty."},
      {[](auto& e) { e.as_of = "2026-02-29"; }, "The date has to be a real date, like 2026-10-08."},
  };
  for (const auto& c : cases) {
    auto in = base();
    c.change(in);
    EXPECT_EQ(error_of(validated_entry(in)), runtime(c.sentence)) << c.sentence;
  }
  auto in = base();
  // A blank optional field counts as absent and is no error, unlike the blank shelf in the table
  // above.
  in.area = "   ";
  // 2028 is a leap year, so 29 February is a real date here and refused for 2026 above. The
  // padding is trimmed before the date is checked.
  in.as_of = " 2028-02-29 ";
  // Both limits are inclusive: exactly 90 and -180 pass, while 90.000001 is refused above.
  in.coordinate = TripCoordinate{90, -180};
  auto ok = validated_entry(in);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->shelf, "eat");
  EXPECT_EQ(ok->entry.name, "Warung");
  EXPECT_FALSE(ok->entry.area);
  EXPECT_EQ(ok->entry.provenance.as_of, "2028-02-29");
}

TEST(Dossier, AppendKeepsOrderSupersedesAndStaysReadable) {
  TripsWorld world;
  world.add_scope("s", "S");
  // With a key, existing rows whose source equals it are replaced by the new ones; without a key,
  // rows are only added.
  auto append = [&](std::vector<DossierRow> rows, std::optional<std::string> key = std::nullopt) {
    return append_dossier_rows(world.source(), "s", "lisbon-2026", "Lisbon", std::move(rows), key);
  };
  auto first = append({row("eat", "A"), row("coffee", "B"), row("eat", "C", "Google Takeout - L")});
  ASSERT_TRUE(first) << first.error().display();
  EXPECT_EQ(first->file, kTravel + "/Dossiers/lisbon-2026/lisbon.md");
  ASSERT_TRUE(append({row("coffee", "D")}));
  // Before this call the file holds A, C, B, D. C carries the key as its source and goes, E joins
  // the eat shelf, and the result is A, E, B, D.
  ASSERT_TRUE(append({row("eat", "E", "Google Takeout - L")}, "Google Takeout - L"));
  auto path = world.root("s") / first->file;
  auto back = parse_existing_dossier_rows(file_text(path), "lisbon-2026", "Lisbon");
  ASSERT_TRUE(back);
  std::vector<std::string> names;
  for (const auto& r : back->rows) names.push_back(r.entry.name);
  // Shelves are regrouped by their first entry; the superseded row is gone.
  EXPECT_EQ(names, (std::vector<std::string>{"A", "E", "B", "D"}));
  // Another city's research under this file name is refused.
  EXPECT_EQ(error_of(append_dossier_rows(world.source(), "s", "lisbon-2026", "lisbon", {row("eat", "X")}, std::nullopt)),
            runtime("That file already holds a different city's research, so Wayfen did not change it."));
  // The cap is what the reader reads back.
  std::vector<DossierRow> many(508, row("eat", "M"));
  // Four rows are on disk, so 508 more reach 512 exactly, and a full dossier is still accepted.
  ASSERT_TRUE(append(many));
  auto before = file_text(path);
  // An append that does not fit is refused as a whole, with the counts in the sentence, instead of
  // being cut to size.
  EXPECT_EQ(error_of(append({row("eat", "one"), row("eat", "two")})),
            runtime("this city dossier holds 512 of 512 entries, so those 2 more would not fit; nothing was changed."));
  EXPECT_EQ(file_text(path), before);
}

TEST(Dossier, HandEditedFiles) {
  TripsWorld world;
  world.add_scope("s", "S");
  const auto path = world.root("s") / (kTravel + "/Dossiers/t/lisbon.md");
  // The values are unquoted, as a person might type them. The string ends before entries:, so each
  // case below completes the header in its own way.
  const std::string head = "---\ntype: travel_city_dossier\ntrip: t\ncity: Lisbon\n";
  auto append = [&] {
    return append_dossier_rows(world.source(), "s", "t", "Lisbon", {row("eat", "New")}, std::nullopt);
  };
  // last_updated and the text below the header are kept.
  TripsWorld::write(path, head + "last_updated: 2026-08-01\nentries:\n- shelf: eat\n  name: Old\n  recorded_by: operator\n"
                                 "---\n\n# Lisbon\n\nMy own notes.\n");
  ASSERT_TRUE(append());
  // The old row and the header values come back in the writer's quoted style, so the header is
  // regenerated from what was parsed. The text under it is carried over as it stood.
  EXPECT_EQ(file_text(path), "---\ntype: 'travel_city_dossier'\ntrip: 't'\ncity: 'Lisbon'\nlast_updated: '2026-08-01'\n"
                             "entries:\n- shelf: 'eat'\n  name: 'Old'\n  recorded_by: 'operator'\n"
                             "- shelf: 'eat'\n  name: 'New'\n  recorded_by: 'operator'\n---\n\n# Lisbon\n\nMy own notes.\n");
  const std::string cannot =
      "That city's file holds notes Wayfen cannot keep, so it did not change it. Move them below the header first.";
  // An unknown header key, a comment and an unknown field in an entry all parse, but a regenerated
  // header would drop them, so the writer refuses rather than lose them.
  for (std::string extra : {std::string("mood: sunny\n"), std::string("# a comment\n"),
                            std::string("entries:\n- shelf: eat\n  name: O\n  recorded_by: operator\n  stars: 3\n")}) {
    // The third extra brings its own entries: list; the other two get an empty one, so that
    // nothing but the extra itself is out of the ordinary.
    std::string text = head + extra + (extra.starts_with("entries") ? "" : "entries:\n") + "---\n";
    TripsWorld::write(path, text);
    EXPECT_EQ(error_of(append()), runtime(cannot)) << extra;
    EXPECT_EQ(file_text(path), text);
  }
  // This entry lacks recorded_by, which the reader requires. The file therefore counts as
  // unreadable and gets a different sentence from the cases above.
  TripsWorld::write(path, head + "entries:\n- shelf: eat\n  name: O\n---\n");
  EXPECT_EQ(error_of(append()),
            runtime("That city's file could not be read, so Wayfen did not change it. Open it in your vault and fix it first."));
  const std::string latin = head + "entries:\n---\n\n# Z\xFCrich\n";
  // The stray byte sits below a header that is in order, so the text check covers the whole file
  // and not just the part that is parsed.
  TripsWorld::write(path, latin);
  EXPECT_EQ(error_of(append()), runtime("document is not text"));
  EXPECT_EQ(file_text(path), latin);
}

// Each append reads the file, adds its row and replaces the file, so overlapping calls could lose
// rows or be refused as changed. The expectation inside the threads catches a refusal, and the
// final count of 4 x 10 = 40 catches a lost row.
TEST(Dossier, ConcurrentWritesKeepEveryRow) {
  TripsWorld world;
  world.add_scope("s", "S");
  std::vector<std::jthread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&, t] {
      // t is captured by value because the outer loop goes on changing it while the threads run.
      // The threads share the world but only read its scopes, which are complete before the first
      // one starts.
      for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(append_dossier_rows(world.source(), "s", "t", "Lisbon",
                                        {row("eat", fmt::format("{}-{}", t, i))}, std::nullopt));
    });
  // Destroying a jthread joins it, so the writers have all finished before the file is read.
  writers.clear();
  auto back = parse_existing_dossier_rows(file_text(world.root("s") / (kTravel + "/Dossiers/t/lisbon.md")), "t", "Lisbon");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->rows.size(), 40u);
}

}  // namespace
}  // namespace velmoria::trips
