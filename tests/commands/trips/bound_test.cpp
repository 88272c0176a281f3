// The six kinds of bound document: what each reads, ignores and refuses.
#include "commands/trips/bound.h"

#include <gtest/gtest.h>

namespace velmoria::trips {
namespace {

using K = BoundDocumentKind;

// Puts a body between the fences with the type and the trip "bali" already set. The body must end
// with a line break, or the closing fence would join its last line: "slug: p\n" gives the lines
// type, trip, slug and then "---". Tests that need another trip key, or none, write out the whole
// text.
std::string doc(std::string_view type, std::string_view body) {
  return fmt::format("---\ntype: {}\ntrip: bali\n{}---\n", type, body);
}

// A dossier entry with just the required fields. It ends inside the list item, so a test can add
// fields to the same entry with lines indented by two spaces, such as "  lat: 1\n".
const std::string kEntry = "- shelf: eat\n  name: Warung\n  recorded_by: operator\n";

// The quoted '+3' is deliberate: a leading plus sign is accepted and reads as 3. Used twice in one
// document, this item gives a duplicate key.
const std::string kPrereq = "- key: visa\n  kind: doc\n  label: Visa\n  lead_days: '+3'\n  hard_cutoff_days: 1\n  depends_on: []\n";

// Starts and ends on the same day.
const std::string kEvent = "- name: Galungan\n  starts: 2026-10-01\n  ends: 2026-10-01\n  recorded_by: wayfen\n  source: calendar\n";

// A flight needs no ends, while a lodging without one is refused. The fields stand at the top
// level, so a test can append another such as companions directly.
const std::string kFlight =
    "kind: flight\nextractor: json_ld\nstate: proposed\norigin: SIN\ndestination: DPS\nprovider: GA\nstarts: 2026-10-01\n"
    "message_id: m1\naccount: me@example.org\nreceived: 2026-08-01\n";

// An ignored document is a success that holds nothing, so a member's own notes in the same folder
// cause no error. The cases are a type that belongs to another kind, a plan with no trip, a plan
// whose trip is blank, a dossier with no items under entries, and a header with no type.
TEST(BoundDocuments, IgnoredDocuments) {
  struct Case {
    std::string text;
    K kind;
  } cases[] = {
      {doc("travel_events", "events:\n" + kEvent), K::CityDossier},
      {"---\ntype: trip_plan\nslug: p\nsummary: s\nlast_updated: 2026-01-01\n---\n", K::Plan},
      {"---\ntype: trip_plan\ntrip: '  '\n---\n", K::Plan},
      {"---\ntype: travel_city_dossier\ntrip_slug: bali\ncity: Ubud\nentries:\n---\n", K::CityDossier},
      {"---\ntitle: a note of the member's own\n---\n", K::Reservation},
  };
  for (const auto& c : cases) {
    auto r = parse_bound_document(c.text, c.kind, "x.md");
    // The outer result says that reading did not fail, and the inner one, checked next, that there
    // is no document for this kind.
    ASSERT_TRUE(r) << c.text;
    EXPECT_FALSE(*r) << c.text;
  }
}

// Numbers are tested at their edges. A lead_days of -1 is refused, and so is 4294967296, which is
// 2 to the power 32 and one more than an unsigned 32-bit number can hold. A latitude of 90.5 lies
// beyond the pole, and NaN and inf are refused although many number parsers take them. Fixed words
// are matched by case: "operator" is read, "Operator" is not.
TEST(BoundDocuments, Refusals) {
  struct Case {
    // Some fields depend on others: lat calls for lon, and a distinction calls for its year and
    // source. Two different values under trip and trip_slug are refused as a bad trip rather than
    // one of them winning, and an event may not end before it starts.
    std::string text;
    K kind;
    // The error carries the name of the field, so a case passes only when that field stopped the
    // reading and not on just any refusal. Companions, for instance, must be one comma-separated
    // text, so both list forms are bad values.
    TripDocError error;
  } cases[] = {
      {"---\ntype: travel_prerequisites\ntrip: a\ntrip_slug: b\nprerequisites:\n---\n", K::Prerequisites,
       TripDocError::bad_value("trip")},
      {doc("travel_prerequisites", "last_updated: 2026-01-01\nprerequisites:\n" + kPrereq + kPrereq), K::Prerequisites,
       TripDocError::bad_value("key")},
      {doc("travel_prerequisites",
           "last_updated: 2026-01-01\nprerequisites:\n- key: v\n  kind: d\n  label: l\n  lead_days: 1\n  hard_cutoff_days: 1\n  depends_on: visa\n"),
       K::Prerequisites, TripDocError::bad_value("depends_on")},
      {doc("travel_prerequisites",
           "last_updated: 2026-01-01\nprerequisites:\n- key: v\n  kind: d\n  label: l\n  lead_days: -1\n  hard_cutoff_days: 1\n  depends_on: []\n"),
       K::Prerequisites, TripDocError::bad_value("lead_days")},
      {doc("travel_prerequisites",
           "last_updated: 2026-01-01\nprerequisites:\n- key: v\n  kind: d\n  label: l\n  lead_days: 4294967296\n  hard_cutoff_days: 1\n  depends_on: []\n"),
       K::Prerequisites, TripDocError::bad_value("lead_days")},
      {doc("travel_city_dossier", "entries:\n" + kEntry), K::CityDossier, TripDocError::missing("city")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n- shelf: eat\n  name: W\n"), K::CityDossier,
       TripDocError::missing("recorded_by")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n- shelf: eat\n  name: W\n  recorded_by: Operator\n"), K::CityDossier,
       TripDocError::bad_value("recorded_by")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n" + kEntry + "  lat: 1\n"), K::CityDossier, TripDocError::missing("lon")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n" + kEntry + "  lat: 90.5\n  lon: 1\n"), K::CityDossier,
       TripDocError::bad_value("lat")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n" + kEntry + "  lat: NaN\n  lon: 1\n"), K::CityDossier,
       TripDocError::bad_value("lat")},
      // A coordinate is read as written: a space kept inside quotes, or a second sign, is not a number.
      {doc("travel_city_dossier", "city: Ubud\nentries:\n" + kEntry + "  lat: ' 41.0'\n  lon: 1\n"), K::CityDossier,
       TripDocError::bad_value("lat")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n" + kEntry + "  lat: 1\n  lon: '151.21 '\n"), K::CityDossier,
       TripDocError::bad_value("lon")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n" + kEntry + "  lat: '+-5'\n  lon: 1\n"), K::CityDossier,
       TripDocError::bad_value("lat")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n" + kEntry + "  distinction: michelin_star\n  distinction_source: g\n"),
       K::CityDossier, TripDocError::missing("distinction_year")},
      {doc("travel_city_dossier",
           "city: Ubud\nentries:\n" + kEntry + "  distinction: other\n  distinction_year: 1899\n  distinction_source: g\n"),
       K::CityDossier, TripDocError::bad_value("distinction_year")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n" + kEntry + "  distinction: other\n  distinction_year: 2000\n"),
       K::CityDossier, TripDocError::missing("distinction_source")},
      {doc("travel_city_dossier", "city: Ubud\nentries:\n" + kEntry + "  distinction: Michelin_Star\n"), K::CityDossier,
       TripDocError::bad_value("distinction")},
      {doc("travel_events", "events:\n- name: E\n  starts: 2026-10-02\n  ends: 2026-10-01\n  recorded_by: wayfen\n  source: s\n"),
       K::Events, TripDocError::bad_value("ends")},
      {doc("travel_events", "events:\n- name: E\n  starts: 2026-10-02\n  ends: 2026-10-02\n  recorded_by: wayfen\n"), K::Events,
       TripDocError::missing("source")},
      {doc("travel_reservation",
           "kind: lodging\nextractor: json_ld\nstate: proposed\nprovider: H\nstarts: 2026-10-01\nmessage_id: m\naccount: a\nreceived: 2026-08-01\n"),
       K::Reservation, TripDocError::missing("ends")},
      {doc("travel_reservation", "kind: train\n"), K::Reservation, TripDocError::bad_value("kind")},
      {doc("travel_reservation", kFlight + "companions: [Ana, Bo]\n"), K::Reservation, TripDocError::bad_value("companions")},
      {doc("travel_reservation", kFlight + "companions:\n  - Ana\n"), K::Reservation, TripDocError::bad_value("companions")},
      {doc("travel_saved_places", "lists:\n- name: L\nimported: 1\nplaced: 1\nunplaced: 0\n"), K::SavedPlaces,
       TripDocError::missing("exported_at")},
      {doc("trip_plan", "slug: p\nsummary: s\nlast_updated: 2026-01-01\ntotal_cost_usd: inf\n"), K::Plan,
       TripDocError::bad_value("total_cost_usd")},
      {doc("trip_plan", "slug: p\nsummary: s\nlast_updated: 2026-01-01\ntotal_cost_usd: ' 12'\n"), K::Plan,
       TripDocError::bad_value("total_cost_usd")},
  };
  for (const auto& c : cases) {
    auto r = parse_bound_document(c.text, c.kind, "x.md");
    // This has to stop the test, because the error may only be read from a result that failed.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// A missing key, a null and a key with nothing after it all mean an empty list. A plain word such
// as "visa" is refused instead, as the case among the refusals shows.
TEST(BoundDocuments, APrerequisiteWithoutDependenciesDependsOnNothing) {
  for (const std::string tail : {"", "  depends_on: ~\n", "  depends_on:\n"}) {
    auto r = parse_bound_document(
        doc("travel_prerequisites",
            "last_updated: 2026-01-01\nprerequisites:\n- key: v\n  kind: d\n  label: l\n  lead_days: 1\n  hard_cutoff_days: 1\n" +
                tail),
        K::Prerequisites, "x.md");
    // Both layers are checked before the payload is reached: the reading succeeded, and the
    // document was not ignored.
    ASSERT_TRUE(r && *r) << tail;
    // This throws if the payload is of another kind, which would also fail the test.
    const auto& set = std::get<TripPrerequisiteSet>((*r)->payload);
    ASSERT_EQ(set.prerequisites.size(), 1u);
    EXPECT_EQ(set.prerequisites[0].depends_on, std::vector<std::string>{}) << tail;
  }
}

// Entries are grouped by shelf in the order in which each shelf first appears. A (eat), B
// (work-cafes) and C (eat) give two shelves: eat with A and C, then work-cafes with B. The year
// 2200 on C is accepted, while 1899 is refused elsewhere in these tests.
TEST(BoundDocuments, DossierShelvesKeepTheirFirstOrder) {
  auto r = parse_bound_document(
      doc("travel_city_dossier",
          "city: Ubud\nlast_updated: 2026-08-01\nentries:\n- shelf: eat\n  name: A\n  recorded_by: operator\n"
          "- shelf: work-cafes\n  name: B\n  recorded_by: wayfen\n  lat: '-33.86'\n  lon: 151.21\n"
          "- shelf: eat\n  name: C\n  recorded_by: operator\n  distinction: other\n  distinction_year: 2200\n  distinction_source: g\n"),
      K::CityDossier, "Dossiers/bali/ubud.md");
  ASSERT_TRUE(r && *r);
  const auto& d = std::get<TripCityDossier>((*r)->payload);
  // The path passed in is kept as given, so callers can find the document again.
  EXPECT_EQ(d.file, "Dossiers/bali/ubud.md");
  ASSERT_EQ(d.shelves.size(), 2u);
  EXPECT_EQ(d.shelves[0].entries.size(), 2u);
  EXPECT_EQ(d.shelves[0].entries[1].name, "C");
  // The quoted latitude and the bare longitude are read as the same kind of number.
  EXPECT_EQ(d.shelves[1].entries[0].coordinate, (TripCoordinate{-33.86, 151.21}));
  auto json = write_json(d);
  // A shelf the program knows is written as a plain word; the one below, which it does not know,
  // becomes an object that holds the name under "custom".
  EXPECT_EQ(json["shelves"][0]["key"], "eat");
  EXPECT_EQ(json["shelves"][1]["key"], Json({{"custom", "work-cafes"}}));
  // Entry A has no lat or lon, and that reads as null, not as a coordinate of zeros.
  EXPECT_TRUE(json["shelves"][0]["entries"][0]["coordinate"].is_null());
  EXPECT_TRUE(json["shelves"][0]["entries"][0]["provenance"]["as_of"].is_null());
  EXPECT_EQ(json["shelves"][1]["entries"][0]["provenance"]["recorded_by"], "wayfen");
}

TEST(BoundDocuments, OtherKindsRead) {
  // This text is written out in full because it uses trip_slug alone, which must fill the same
  // trip field as trip does.
  auto prereq = parse_bound_document(
      "---\ntype: travel_prerequisites\ntrip_slug: bali\nlast_updated: 2026-01-01\nprerequisites:\n" + kPrereq + "---\n",
      K::Prerequisites, "Prerequisites/p.md");
  ASSERT_TRUE(prereq && *prereq);
  EXPECT_EQ((*prereq)->trip, "bali");
  EXPECT_EQ(std::get<TripPrerequisiteSet>((*prereq)->payload).prerequisites[0].lead_days, 3u);
  // The quoted value holds only a comma and spaces. That counts as no companions at all, not as a
  // bad value and not as an empty list.
  auto flight = parse_bound_document(doc("travel_reservation", kFlight + "companions: ' , '\n"), K::Reservation, "r.md");
  ASSERT_TRUE(flight && *flight);
  EXPECT_FALSE(std::get<TripReservation>((*flight)->payload).companions);
  auto receipt = parse_bound_document(
      doc("travel_saved_places", "exported_at: 2026-08-01\nlists:\n- name: 'Want to go'\nimported: 9\nplaced: 1\nunplaced: 0\n"),
      K::SavedPlaces, "s.md");
  ASSERT_TRUE(receipt && *receipt);
  // Each item under lists is reduced to its name, with the quotes removed.
  EXPECT_EQ(std::get<TripSavedPlaceSet>((*receipt)->payload).lists, std::vector<std::string>{"Want to go"});
  // A negative total is accepted; what is refused elsewhere is text that is not a finite number,
  // or one with a space inside its quotes.
  auto plan = parse_bound_document(doc("trip_plan", "slug: p\nsummary: s\nlast_updated: 2026-01-01\ntotal_cost_usd: -12.5\n"),
                                   K::Plan, "Trips/p.md");
  ASSERT_TRUE(plan && *plan);
  auto json = write_json(std::get<TripPlan>((*plan)->payload));
  // A plan without a destination is still valid, and the field reads as null.
  EXPECT_TRUE(json["destination"].is_null());
  EXPECT_EQ(json["total_cost_usd"], -12.5);
}

// A segment is used as one name in a path, so separators of both styles are refused, and so is
// every name with a leading dot, which covers "." and ".." as well as ".hidden".
TEST(PathSegments, PlainNamesOnly) {
  // The 129 letters are one over the limit that the list below just reaches with 128. U+0085 is a
  // control character outside ASCII, so the check for control characters goes beyond the tab.
  for (std::string bad : std::vector<std::string>{"", ".", "..", ".hidden", "a/b", "a\\b", std::string(129, 'a'), "a\tb", "a\u0085b"})
    EXPECT_FALSE(is_single_path_segment(bad)) << bad;
  for (std::string good : std::vector<std::string>{"bali-2026", std::string(128, 'a'), "東京"}) EXPECT_TRUE(is_single_path_segment(good)) << good;
}

}  // namespace
}  // namespace velmoria::trips
