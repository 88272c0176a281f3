// Itinerary files read into trips: required keys in their order, legs in date order, open windows.
#include "commands/trips/itinerary.h"

#include <gtest/gtest.h>

namespace velmoria::trips {
namespace {

// Builds one leg as a YAML list item. `status` defaults to locked, and `extra` is appended as it
// stands, so it has to bring its own two-space indent and closing line break.
std::string leg(std::string_view city, std::string_view arrive, std::string_view depart,
                std::string_view status = "locked", std::string_view extra = "") {
  return fmt::format("- city: {}\n  country: Indonesia\n  arrive: {}\n  depart: {}\n  status: {}\n  scope: personal\n{}",
                     city, arrive, depart, status, extra);
}

// Wraps legs in front matter with a default window of 2026-09-17 to 2026-12-16. The legs follow
// `segments:` directly, so an empty string gives a trip with the key present and no legs, which is
// different from leaving the key out.
std::string trip(std::string_view legs, std::string_view start = "2026-09-17", std::string_view end = "2026-12-16") {
  return fmt::format("---\ntype: travel_itinerary\nslug: bali\ntitle: Bali\nwindow_start: {}\nwindow_end: {}\nsegments:\n{}---\n# Bali\n",
                     start, end, legs);
}

TEST(Itinerary, ReadsWindowLegsAndScope) {
  auto t = parse_itinerary(trip(""), "personal-1", "Me");
  ASSERT_TRUE(t);
  // Both ends of the window count: 14 days of September, 31 of October, 30 of November and 16 of
  // December make 91.
  EXPECT_EQ(t->window_days, 91u);
  EXPECT_EQ(t->scope_id, "personal-1");
  EXPECT_EQ(t->scope_name, "Me");
  // With no legs the whole window is one open stretch, and neither side has a city to name.
  ASSERT_EQ(t->open_windows.size(), 1u);
  EXPECT_EQ(t->open_windows[0].days, 91u);
  EXPECT_FALSE(t->open_windows[0].after);
  EXPECT_FALSE(t->open_windows[0].before);
  auto json = write_json(*t);
  // Notes that were not given are written as null, while plans and events that bound nothing are
  // written as empty arrays.
  EXPECT_TRUE(json["notes"].is_null());
  EXPECT_EQ(json["plans"], Json::array());
  EXPECT_EQ(json["events"], Json::array());
}

TEST(Itinerary, OpenWindows) {
  // The expected stretch: inclusive dates, its day count, and the cities on either side, empty
  // where the stretch touches the edge of the trip.
  struct Window {
    const char *start, *end;
    std::uint32_t days;
    std::optional<std::string> after, before;
  };
  // The cases cover full cover, a single day left at the end, a gap between legs, a candidate leg
  // that neither fills the gap nor is named as its neighbour, legs out of order, legs wholly
  // outside the window that are still named as neighbours, and overlapping legs that leave no gap.
  struct Case {
    std::string legs;
    std::vector<Window> windows;
  } cases[] = {
      {leg("A", "2026-09-01", "2026-12-31"), {}},
      {leg("A", "2026-09-17", "2026-12-15"), {{"2026-12-16", "2026-12-16", 1, "A", std::nullopt}}},
      {leg("A", "2026-09-17", "2026-10-10") + leg("B", "2026-10-13", "2026-12-16"),
       {{"2026-10-11", "2026-10-12", 2, "A", "B"}}},
      {leg("A", "2026-09-17", "2026-10-10") + leg("C", "2026-10-11", "2026-10-12", "candidate") +
           leg("B", "2026-10-13", "2026-12-16"),
       {{"2026-10-11", "2026-10-12", 2, "A", "B"}}},
      {leg("B", "2026-10-13", "2026-12-16") + leg("A", "2026-09-17", "2026-10-10"),
       {{"2026-10-11", "2026-10-12", 2, "A", "B"}}},
      {leg("Early", "2026-01-01", "2026-01-05") + leg("Late", "2027-01-01", "2027-01-05"),
       {{"2026-09-17", "2026-12-16", 91, "Early", "Late"}}},
      {leg("A", "2026-09-17", "2026-11-01") + leg("B", "2026-10-01", "2026-12-16"), {}},
  };
  for (const auto& c : cases) {
    auto t = parse_itinerary(trip(c.legs), "s", "S");
    ASSERT_TRUE(t) << c.legs;
    ASSERT_EQ(t->open_windows.size(), c.windows.size()) << c.legs;
    for (std::size_t i = 0; i < c.windows.size(); ++i) {
      const auto& w = t->open_windows[i];
      // Stretches are numbered from 1 in date order.
      EXPECT_EQ(w.index, i + 1);
      EXPECT_EQ(w.start, c.windows[i].start);
      EXPECT_EQ(w.end, c.windows[i].end);
      EXPECT_EQ(w.days, c.windows[i].days);
      EXPECT_EQ(w.after, c.windows[i].after);
      EXPECT_EQ(w.before, c.windows[i].before);
    }
  }
}

// Legs are sorted by date. Second and Third share both dates, so their order in the file decides,
// and a sort that is not stable could swap them.
TEST(Itinerary, LegsSortStablyAndKeepTheirTexts) {
  auto t = parse_itinerary(trip(leg("Second", "2026-10-01", "2026-10-02") + leg("First", "2026-09-20", "2026-09-20") +
                                leg("Third", "2026-10-01", "2026-10-02",  "planned",
                                    "  companions: ' , '\n  flights: not-booked\n  note: ~\n")),
                           "s", "S");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->segments.size(), 3u);
  EXPECT_EQ(t->segments[0].city, "First");
  EXPECT_EQ(t->segments[1].city, "Second");
  EXPECT_EQ(t->segments[2].city, "Third");
  EXPECT_EQ(t->segments[2].booking.flights, BookingState::NotBooked);
  // A booking key that is left out reads as Unknown, which is kept apart from an explicit
  // not-booked.
  EXPECT_EQ(t->segments[2].booking.activities, BookingState::Unknown);
  auto json = write_json(t->segments[2]);
  // The companions text holds only a comma and blanks, so no name remains and null is written. A
  // YAML `~` note gives null too, while climate is left out of the object entirely.
  EXPECT_TRUE(json["companions"].is_null());
  EXPECT_TRUE(json["note"].is_null());
  EXPECT_FALSE(json.contains("climate"));
  EXPECT_EQ(json["booking"]["flights"], "not-booked");
}

// Each text is refused with an error that names one key. The leg that stops after `arrive` lacks
// country, depart, status and scope, and country is the one reported. A range that runs backwards
// is blamed on its end, so window_end or depart is named. Status and booking words must match in
// case, and quoted dates keep their blanks, so '2026-10-01 ' is a bad value.
TEST(Itinerary, Refusals) {
  struct Case {
    std::string text;
    TripDocError error;
  } cases[] = {
      {"---\ntitle: t\nwindow_start: 2026-01-01\nwindow_end: 2026-01-02\nsegments:\n---\n", TripDocError::missing("slug")},
      {"---\nslug: s\ntitle: t\nwindow_start: 2026-1-01\nwindow_end: 2026-01-02\nsegments:\n---\n",
       TripDocError::bad_value("window_start")},
      {trip("", "2026-02-02", "2026-02-01"), TripDocError::bad_value("window_end")},
      {trip("", "2026-02-29", "2026-03-01"), TripDocError::bad_value("window_start")},
      {"---\nslug: s\ntitle: t\nwindow_start: 2026-01-01\nwindow_end: 2026-01-02\n---\n", TripDocError::missing("segments")},
      {trip("- city: A\n  arrive: 2026-10-01\n"), TripDocError::missing("country")},
      {trip(leg("A", "2026-10-01", "2026-10-02", "Locked")), TripDocError::bad_value("status")},
      {trip("- city: A\n  country: X\n  arrive: 2026-10-01\n  depart: 2026-10-02\n  status: locked\n  scope: business\n"),
       TripDocError::bad_value("scope")},
      {trip(leg("A", "'2026-10-01 '", "2026-10-02")), TripDocError::bad_value("arrive")},
      {trip(leg("A", "2026-10-02", "2026-10-01")), TripDocError::bad_value("depart")},
      {trip(leg("A", "2026-10-01", "2026-10-02", "locked", "  companions: [Ana]\n")), TripDocError::bad_value("companions")},
      {trip(leg("A", "2026-10-01", "2026-10-02", "locked", "  flights: Confirmed\n")), TripDocError::bad_value("flights")},
  };
  for (const auto& c : cases) {
    auto r = parse_itinerary(c.text, "s", "S");
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

// Day numbers count from 1970-01-01 as zero. 2000 is a leap year, so 28 February to 1 March is two
// days, while 1900 is not one and has no 29 February.
TEST(Dates, CivilDays) {
  EXPECT_EQ(day_number("1970-01-01"), 0);
  EXPECT_EQ(day_number("2000-03-01").value() - day_number("2000-02-28").value(), 2);
  // A date before 1970 has a negative day number, and it must still come back with its year padded
  // to four digits.
  EXPECT_EQ(format_date(*day_number("0800-01-05")), "0800-01-05");
  EXPECT_FALSE(parse_date("1900-02-29"));
  EXPECT_TRUE(parse_date("2000-02-29"));
  EXPECT_FALSE(parse_date(" 2026-01-01"));
}

}  // namespace
}  // namespace velmoria::trips
