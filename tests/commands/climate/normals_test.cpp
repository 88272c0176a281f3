// The climate lookup over synthetic tables, loaded through the same reader as the built-in one.
#include "commands/climate/normals.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace velmoria::climate {
namespace {

// Builds climate rows as JSON text, loads them into a table, and compares the figures answered for
// a span of dates with constants worked out by hand. The helpers feed each other: day curves of
// 366 entries go into a city row, and the cases join rows with newlines. The expected figures
// follow from the numbers in those rows, so a change to a row needs the matching change in the
// cases. The last case pins the arithmetic that turns a date into a place in a curve.
std::string curve(double value) {
  std::string out = "[";
  for (int i = 0; i < 366; ++i) out += (i ? "," : "") + fmt::format("{}", value);
  return out + "]";
}

// Null everywhere except the indexes [from, to].
std::string stretch(double value, int from, int to) {
  std::string out = "[";
  // Both bounds are included, so 100 to 200 gives 101 numbers and 265 nulls.
  for (int i = 0; i < 366; ++i) out += (i ? "," : "") + (i >= from && i <= to ? fmt::format("{}", value) : "null");
  return out + "]";
}

std::string singapore() {
  // Doubled braces come out as single ones; the five plain pairs take the curves in argument
  // order, so the two lists must stay in step.
  return fmt::format(
      R"({{"city":"Singapore","country":"Singapore","period":"1991-2020","high_c":{},"low_c":{},"high_c_sd":{},)"
      R"("precip_mm_per_day":{},"wet_day_frequency":{},)"
      R"("temperature_station":{{"id":"486980","name":"PAYA LEBAR","distance_km":10.3,"source":"gsod"}},)"
      R"("precipitation_station":{{"id":"SNM00048698","name":"SINGAPORE CHANGI INTL","distance_km":17.3,"source":"ghcnd"}}}})",
      curve(31.0), curve(25.0), curve(1.2), curve(0.04), curve(0.5));
}

std::string kabul() {
  // This row has no rain curves, no rain station and a null spread, which lets the cases check
  // that absent input stays absent.
  return fmt::format(
      R"({{"city":"Kabul","country":"Afghanistan","period":"1991-2020","high_c":{},"low_c":{},"high_c_sd":null,)"
      R"("temperature_station":{{"id":"409480","name":"KABUL INTL","distance_km":5.6,"source":"gsod"}}}})",
      stretch(20.0, 100, 200), stretch(8.0, 100, 200));
}

TEST(ClimateTable, DropsLinesThatDoNotReadAndKeepsTheRest) {
  // The Kabul row appears twice: the copy followed by " trailing" is dropped, and the last one is
  // kept beside Singapore.
  auto table = ClimateTable::load(singapore() + "\n\n   \nnot json\n" +
                                  R"({"city":"X","country":"Y"})" "\n" +  // no period
                                  R"({"city":"X","country":"Y","period":"p","period":"q"})" "\n" +  // key twice
                                  R"({"city":"X","country":"Y","period":"p","high_c":"warm"})" "\n" + kabul() + " trailing\n" +
                                  kabul());
  EXPECT_EQ(table.size(), 2u);
}

TEST(ClimateTable, ShipsEmptyWithoutInventingFigures) {
  EXPECT_EQ(cities_known(), 0u);
  EXPECT_FALSE(range_normals("Singapore", "Singapore", "2026-01-01", "2026-01-05"));
}

TEST(ClimateTable, FindsTheRowWhateverTheAsciiCaseAndSpaces) {
  auto table = ClimateTable::load(singapore());
  auto r = table.range_normals("  SINGAPORE ", "singapore", "2026-03-01", "2026-03-30");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->city, "Singapore");
  // Both end dates count, so 1 March to 30 March is 30 days.
  EXPECT_EQ(r->days, 30u);
  EXPECT_EQ(r->high_c, 31.0);
  EXPECT_EQ(r->low_c, 25.0);
  EXPECT_EQ(r->high_c_spread_c, 1.2);
  // Thirty days of 0.04 mm sum to 1.2, rounded once after summing.
  EXPECT_EQ(r->precip_mm, 1.2);
  // Thirty days at a frequency of 0.5 sum to 15.
  EXPECT_EQ(r->wet_days, 15.0);
  ASSERT_TRUE(r->precipitation_station);
  EXPECT_EQ(r->precipitation_station->source, "ghcnd");
  EXPECT_EQ(Json(write_json(*r))["temperature_station"]["name"], "PAYA LEBAR");
}

TEST(ClimateTable, SpansAndGaps) {
  auto table = ClimateTable::load(singapore() + "\n" + kabul());
  // Equal dates give one day. 30 December to 2 January gives four, at indexes 364, 365, 0 and 1,
  // so a span may wrap past the end of the curve.
  struct Case {
    const char *city, *country, *arrive, *depart;
    bool found;
    std::uint32_t days;
  } cases[] = {
      {"Singapore", "Singapore", "2026-05-05", "2026-05-05", true, 1},
      {"Singapore", "Singapore", "2025-12-30", "2026-01-02", true, 4},
      {"Singapore", "Singapore", "2024-01-01", "2024-12-31", true, 366},
      {"Singapore", "Singapore", "2023-01-01", "2024-01-02", false, 0},  // 367 days
      {"Singapore", "Singapore", "2026-01-05", "2026-01-04", false, 0},
      {"Singapore", "Singapore", "2026-02-30", "2026-03-02", false, 0},
      {"Singapore", "Malaysia", "2026-01-01", "2026-01-02", false, 0},
      {"Kabul", "Afghanistan", "2026-05-01", "2026-05-10", true, 10},   // inside the known stretch
      {"Kabul", "Afghanistan", "2026-01-01", "2026-01-10", false, 0},   // temperatures null, no rain curves
  };
  for (const auto& c : cases) {
    auto r = table.range_normals(c.city, c.country, c.arrive, c.depart);
    EXPECT_EQ(r.has_value(), c.found) << c.city << " " << c.arrive;
    if (r) {
      EXPECT_EQ(r->days, c.days) << c.arrive;
    }
  }
  auto kabul_may = table.range_normals("kabul", "AFGHANISTAN", "2026-05-01", "2026-05-10");
  ASSERT_TRUE(kabul_may);
  EXPECT_FALSE(kabul_may->precip_mm);
  EXPECT_FALSE(kabul_may->precipitation_station);
  EXPECT_FALSE(kabul_may->high_c_spread_c);
  auto written = write_json(*kabul_may);
  EXPECT_FALSE(written.contains("precip_mm"));
  EXPECT_FALSE(written.contains("wet_days"));
}

TEST(ClimateTable, OneRoundingHalfAwayFromZero) {
  // The two days average 25.25, which becomes 25.3; rounding half to even would give 25.2.
  // Likewise -0.25 must become -0.3, not -0.2. Both values are exact in binary, so they are true
  // halves.
  std::string high = "[25.0,25.5";
  for (int i = 2; i < 366; ++i) high += ",0";
  high += "]";
  auto table = ClimateTable::load(fmt::format(
      R"({{"city":"A","country":"B","period":"1991-2020","high_c":{},"low_c":{}}})", high, curve(-0.25)));
  auto r = table.range_normals("A", "B", "2026-01-01", "2026-01-02");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r->high_c, 25.3);
  EXPECT_EQ(*r->low_c, -0.3);
}

TEST(ClimateDates, LeapYearIndexes) {
  // February 29 keeps its place in every year: January's 31 days plus 29, less one for counting
  // from zero, is 59, and March 1 is 60.
  EXPECT_EQ(leap_year_index(2, 28), 58u);
  EXPECT_EQ(leap_year_index(2, 29), 59u);
  EXPECT_EQ(leap_year_index(3, 1), 60u);
  EXPECT_EQ(leap_year_index(12, 30), 364u);
  EXPECT_EQ(leap_year_index(12, 31), 365u);
  EXPECT_TRUE(parse_iso_date(" 2028-02-29 "));
  EXPECT_FALSE(parse_iso_date("2026-02-29"));
  EXPECT_FALSE(parse_iso_date("2026-2-01"));
}

}  // namespace
}  // namespace velmoria::climate
