// The read of all trips over real folders: which files count, how documents bind, and what the
// shelf names instead of dropping.
#include "commands/trips/shelf.h"

#include <gtest/gtest.h>

#include "trips_world.h"

namespace velmoria::trips {
namespace {

using testing::kTravel;
using testing::TripsWorld;

// The window's end is fixed at 2026-10-20. Only the start varies, since the shelf sorts by it.
std::string itinerary(std::string_view slug, std::string_view start, std::string_view legs) {
  return fmt::format("---\nslug: {}\ntitle: T\nwindow_start: {}\nwindow_end: 2026-10-20\nsegments:\n{}---\n", slug, start,
                     legs);
}

// Ubud is locked for 1 to 5 October, Lombok is only a candidate for the 8th and 9th, and Tokyo is
// planned from the 15th. A candidate does not fill its days, so an open stretch begins on 6
// October. The event cases below depend on these dates.
const std::string kUbud =
    "- city: Ubud\n  country: Indonesia\n  arrive: 2026-10-01\n  depart: 2026-10-05\n  status: locked\n  scope: personal\n"
    "- city: Lombok\n  country: Indonesia\n  arrive: 2026-10-08\n  depart: 2026-10-09\n  status: candidate\n  scope: personal\n"
    "- city: Tokyo\n  country: Japan\n  arrive: 2026-10-15\n  depart: 2026-10-20\n  status: planned\n  scope: personal\n";

std::string events(std::string_view list) {
  return fmt::format("---\ntype: travel_events\ntrip: bali\nevents:\n{}---\n", list);
}

// `where` holds whole indented lines for city or country, or nothing for an event that names no
// place.
std::string event(std::string_view starts, std::string_view ends, std::string_view where) {
  return fmt::format("- name: E\n  starts: {}\n  ends: {}\n  recorded_by: wayfen\n  source: s\n{}", starts, ends, where);
}

MasterSources no_master() { return {}; }

TEST(TripShelf, ReadsBindsAndNamesWhatItCannot) {
  TripsWorld world;
  world.add_scope("s", "Me", 3);
  const auto root = world.root("s");
  const auto it = root / (kTravel + "/Itineraries");
  // The extension is matched without regard to case, so this file counts as an itinerary.
  TripsWorld::write(it / "bali.MD", itinerary("bali", "2026-10-01", kUbud));
  TripsWorld::write(it / "alps.md", itinerary("alps", "2026-09-01", ""));
  TripsWorld::write(it / "broken.md", "---\nslug: x\n---\n");
  // One byte more than 256 KiB. The file is named as unreadable and the others are still read.
  TripsWorld::write(it / "big.md", std::string(262145, 'x'));
  // The front matter is complete, but one byte in the body is not UTF-8, and that is enough to
  // make the whole file unreadable.
  TripsWorld::write(it / "latin.md", itinerary("latin", "2026-10-01", "") + "# Caf\xE9\n");
  // This file and the hidden one below are passed over and appear in no list.
  TripsWorld::write(it / "notes.txt", "ignored");
  TripsWorld::write(it / ".hidden.md", "ignored");
  const auto travel = root / kTravel;
  TripsWorld::write(travel / "Trips/plan.md",
                    "---\ntype: trip_plan\ntrip: bali\nslug: p\nsummary: s\nlast_updated: 2026-01-01\n---\n");
  // This plan is well formed but its trip has no itinerary, so it is reported as unresolved, not
  // as unreadable.
  TripsWorld::write(travel / "Trips/elsewhere.md",
                    "---\ntype: trip_plan\ntrip: nowhere\nslug: p\nsummary: s\nlast_updated: 2026-01-01\n---\n");
  // Without a trip key the plan is left out silently. The next one names its trip but lacks other
  // required keys, so it is reported.
  TripsWorld::write(travel / "Trips/untagged.md", "---\ntype: trip_plan\nslug: p\n---\n");
  TripsWorld::write(travel / "Trips/bad.md", "---\ntype: trip_plan\ntrip: bali\n---\n");
  // The first shelf name is not a built-in one and holds quotes, which the JSON check at the end
  // of this test relies on.
  TripsWorld::write(travel / "Dossiers/bali/ubud.md",
                    "---\ntype: travel_city_dossier\ntrip: bali\ncity: Ubud\nentries:\n"
                    "- shelf: my \"own\"\n  name: 'Warung \u00e9'\n  lat: '-8.5'\n  lon: '115'\n  recorded_by: operator\n"
                    "- shelf: eat\n  name: Babi\n  distinction: bib_gourmand\n  distinction_year: 2025\n"
                    "  distinction_source: Guide\n  recorded_by: wayfen\n---\n");
  // The city differs from the leg's Ubud only in its first letter. Cities are matched exactly, so
  // this dossier stays unresolved.
  TripsWorld::write(travel / "Dossiers/bali/case.md",
                    "---\ntype: travel_city_dossier\ntrip: bali\ncity: ubud\nentries:\n---\n");
  TripsWorld::write(travel / "Events/bali/e.md",
                    events(event("2026-09-10", "2026-09-12", "") + event("2026-09-30", "2026-10-01", "  country: Indonesia\n") +
                           event("2026-10-06", "2026-10-07", "") + event("2026-10-09", "2026-10-09", "  city: Lombok\n") +
                           event("2026-10-16", "2026-10-16", "  city: Kyoto\n") + event("2026-10-03", "2026-10-03", "")));
  // A second root whose itineraries folder is missing, a third whose listing fails.
  TripsWorld::write(world.root("s", 1) / (kTravel + "/Trips/plan.md"), "x");
  // 513 files are enough to make the listing of this root fail as a whole, while the first root is
  // still read.
  for (int i = 0; i < 513; ++i) TripsWorld::write(world.root("s", 2) / (kTravel + "/Itineraries/" + std::to_string(i) + ".md"), "");

  auto shelf = read_all_trips(world.source(), no_master(), "s");
  ASSERT_TRUE(shelf) << shelf.error().display();
  ASSERT_EQ(shelf->itineraries.size(), 2u);
  // The earlier window comes first: alps starts on 1 September and bali on 1 October.
  EXPECT_EQ(shelf->itineraries[0].slug, "alps");
  const auto& bali = shelf->itineraries[1];
  EXPECT_EQ(bali.scope_name, "Me");
  EXPECT_EQ(bali.plans.size(), 1u);
  ASSERT_EQ(bali.dossiers.size(), 1u);
  EXPECT_EQ(bali.dossiers[0].file, "Dossiers/bali/ubud.md");
  ASSERT_EQ(bali.events.size(), 1u);
  // Collected in the order the events were written, so each expected value below lines up with one
  // event above.
  std::vector<TripEventRelevance> relevance;
  for (const auto& e : bali.events[0].events) relevance.push_back(e.relevance);
  using R = TripEventRelevance;
  // In order: 10 to 12 September lies before the window. 30 September to 1 October touches the
  // Ubud leg on one day, and the country matches. 6 October falls in the open stretch. Lombok
  // matches its leg although that is a candidate. Kyoto falls on Tokyo's dates but is another
  // city. The last falls within the Ubud stay but names no place, so it cannot be tied to it.
  EXPECT_EQ(relevance, (std::vector<R>{R::OutsideTrip, R::DuringStay, R::DuringOpenWindow, R::DuringStay,
                                       R::PlacedElsewhere, R::PlacedElsewhere}));
  // Itineraries are named by file alone, and documents from the other folders carry their folder
  // in front.
  EXPECT_EQ(shelf->unreadable, (std::vector<std::string>{"big.md", "broken.md", "latin.md", "Trips/bad.md"}));
  EXPECT_EQ(shelf->unresolved, (std::vector<std::string>{"Trips/elsewhere.md", "Dossiers/bali/case.md"}));
  EXPECT_EQ(shelf->failed, std::vector<std::string>{"Folder s-2"});
  EXPECT_EQ(shelf->sources_scanned, 3u);
  // All three roots were scanned, but one has no itineraries folder and another failed, so only
  // the first counts as connected.
  EXPECT_EQ(shelf->sources_connected, 1u);
  EXPECT_EQ(shelf->scopes_scanned, std::vector<std::string>{"Me"});
  // The attribution is filled in even when no city's weather is known.
  EXPECT_EQ(shelf->weather_attribution.size(), 208u);
  EXPECT_EQ(shelf->weather_cities_known, 0u);
  // The answer written straight to text is its tree's dump, byte for byte.
  std::string text;
  append_json_text(text, *shelf);
  // The shelf has two JSON writers, so a field added to one has to be added to the other in the
  // same place and with the same escaping.
  EXPECT_EQ(text, write_json(*shelf).dump());
  EXPECT_NE(text.find(R"({"custom":"my \"own\""})"), std::string::npos) << text.substr(0, 2000);
}

TEST(TripShelf, EmptyShelvesAreToldApart) {
  TripsWorld world;
  // No root at all, against one root with an empty itineraries folder: both give no trips, and the
  // counts of sources tell them apart.
  world.add_scope("none", "No folders", 0);
  world.add_scope("empty", "Empty", 1);
  std::filesystem::create_directories(world.root("empty") / (kTravel + "/Itineraries"));
  TripsWorld::write(world.root("empty") / (kTravel + "/Prerequisites/p.md"),
                    "---\ntype: travel_prerequisites\ntrip: bali\nlast_updated: 2026-01-01\nprerequisites:\n---\n");
  auto none = read_all_trips(world.source(), no_master(), "none");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->sources_scanned, 0u);
  // A scope without folders is still listed as scanned.
  EXPECT_EQ(none->scopes_scanned, std::vector<std::string>{"No folders"});
  auto empty = read_all_trips(world.source(), no_master(), "empty");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->sources_connected, 1u);
  // An empty itineraries folder is enough to connect the root, so its other documents are read.
  // This one finds no trip called bali.
  EXPECT_EQ(empty->unresolved, std::vector<std::string>{"Prerequisites/p.md"});
  auto json = write_json(*empty);
  EXPECT_EQ(json["itineraries"], Json::array());
  EXPECT_EQ(json["scopes_unavailable"], Json::array());
  // An unknown scope is an error, not an empty shelf.
  EXPECT_FALSE(read_all_trips(world.source(), no_master(), "unknown"));
}

TEST(TripShelf, TwoTripsOfOneSlugBindEachDocumentOnce) {
  TripsWorld world;
  world.add_scope("s", "S");
  const auto root = world.root("s");
  TripsWorld::write(root / (kTravel + "/Itineraries/a.md"), itinerary("bali", "2026-10-01", kUbud));
  // Both trips have an Ubud leg, so the dossier would fit either. This one starts a month earlier
  // and sorts first although its file name comes second.
  TripsWorld::write(root / (kTravel + "/Itineraries/b.md"), itinerary("bali", "2026-09-01", kUbud));
  TripsWorld::write(root / (kTravel + "/Dossiers/bali/ubud.md"),
                    "---\ntype: travel_city_dossier\ntrip: bali\ncity: Ubud\nentries:\n---\n");
  auto shelf = read_all_trips(world.source(), no_master(), "s");
  ASSERT_TRUE(shelf);
  ASSERT_EQ(shelf->itineraries.size(), 2u);
  // The trip with the earlier window takes the dossier, and the other gets no copy of it.
  EXPECT_EQ(shelf->itineraries[0].dossiers.size(), 1u);
  EXPECT_EQ(shelf->itineraries[1].dossiers.size(), 0u);
}

TEST(TripShelf, LinksAreNeverFollowed) {
  const std::string dossier = "---\ntype: travel_city_dossier\ntrip: bali\ncity: Ubud\nentries:\n---\n";
  // A complete travel folder outside every granted root, which a link points into.
  struct Case {
    std::string what;
    std::string link;    // under the root, made a link to the same path in the outside folder
    bool real_itinerary;  // the root keeps its own itinerary (the link replaces something deeper)
    std::vector<std::string> failed, unreadable;
    std::size_t dossiers;
  };
  // A link high in the tree makes the whole root fail. A linked dossier folder is named as
  // unreadable with a closing slash, and a linked dossier file is passed over without a mention.
  // The last case uses no link and proves that the same documents bind when they are real.
  const std::vector<Case> cases = {
      {"the travel folder", kTravel, false, {"Folder s-0"}, {}, 0},
      {"the itineraries folder", kTravel + "/Itineraries", false, {"Folder s-0"}, {}, 0},
      {"a trip's dossier folder", kTravel + "/Dossiers/bali", true, {}, {"Dossiers/bali/"}, 0},
      {"a dossier file", kTravel + "/Dossiers/bali/ubud.md", true, {}, {}, 0},
      {"no link at all", "", true, {}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TripsWorld world;
    world.add_scope("s", "S");
    const auto root = world.root("s");
    const auto outside = world.dir.path() / "outside";
    // The outside copies are complete and valid, so following a link would show up as an extra
    // itinerary or dossier.
    TripsWorld::write(outside / (kTravel + "/Itineraries/bali.md"), itinerary("bali", "2026-10-01", kUbud));
    TripsWorld::write(outside / (kTravel + "/Dossiers/bali/ubud.md"), dossier);
    if (c.real_itinerary) TripsWorld::write(root / (kTravel + "/Itineraries/bali.md"), itinerary("bali", "2026-10-01", kUbud));
    if (c.link.empty()) {
      TripsWorld::write(root / (kTravel + "/Dossiers/bali/ubud.md"), dossier);
    } else {
      // The link's parent folders must exist first. The link itself takes the place of the real
      // entry, which is why the first two cases cannot keep an itinerary of their own.
      std::filesystem::create_directories((root / c.link).parent_path());
      std::filesystem::create_symlink(outside / c.link, root / c.link);
    }
    auto shelf = read_all_trips(world.source(), no_master(), "s");
    ASSERT_TRUE(shelf) << shelf.error().display();
    EXPECT_EQ(shelf->failed, c.failed);
    EXPECT_EQ(shelf->unreadable, c.unreadable);
    EXPECT_EQ(shelf->itineraries.size(), c.real_itinerary ? 1u : 0u);
    if (!shelf->itineraries.empty()) {
      EXPECT_EQ(shelf->itineraries[0].dossiers.size(), c.dossiers);
    }
  }
}

TEST(TripShelf, ATravelFolderWithoutItinerariesIsNotConnected) {
  TripsWorld world;
  world.add_scope("s", "S");
  TripsWorld::write(world.root("s") / (kTravel + "/Trips/plan.md"),
                    "---\ntype: trip_plan\ntrip: bali\nslug: p\nsummary: s\nlast_updated: 2026-01-01\n---\n");
  auto shelf = read_all_trips(world.source(), no_master(), "s");
  ASSERT_TRUE(shelf);
  EXPECT_EQ(shelf->sources_scanned, 1u);
  EXPECT_EQ(shelf->sources_connected, 0u);
  // A missing itineraries folder is no failure: the root is counted as scanned and left there.
  EXPECT_TRUE(shelf->failed.empty());
  // The plan names a trip that does not exist, so it would be listed here if it had been read.
  EXPECT_TRUE(shelf->unresolved.empty()) << "nothing else of an unconnected root is read";
}

TEST(TripShelf, ScopesSortByWindowSlugThenScope) {
  std::vector<ScopeFolderRoots> scopes;
  TripsWorld world;
  world.add_scope("b", "B");
  world.add_scope("a", "A");
  for (auto id : {"b", "a"})
    TripsWorld::write(world.root(id) / (kTravel + "/Itineraries/t.md"), itinerary("same", "2026-10-01", ""));
  // Calls the merge directly with b before a. Slug and window are equal, so the scope id decides
  // the order of the trips, while scopes_scanned keeps the order of the arguments. The unavailable
  // scope's name is passed through.
  auto shelf = merge_shelf({world.scopes.at("b"), world.scopes.at("a")}, {"Gone"});
  ASSERT_EQ(shelf.itineraries.size(), 2u);
  EXPECT_EQ(shelf.itineraries[0].scope_id, "a");
  EXPECT_EQ(shelf.scopes_scanned, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(shelf.scopes_unavailable, std::vector<std::string>{"Gone"});
}

}  // namespace
}  // namespace velmoria::trips
