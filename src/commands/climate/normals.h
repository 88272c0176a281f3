// Daily climate normals per city (1991-2020), read once from the table built into the application,
// and what a city is typically like across one leg's own dates. Figures the table cannot back for
// every day of the span are absent, never estimated.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/record.h"

namespace velmoria::climate {

inline constexpr std::string_view kClimateAttribution =
    "Climate normals 1991-2020 derived from NOAA NCEI Global Surface Summary of the Day and Global Historical "
    "Climatology Network daily. City names and coordinates from GeoNames, CC BY 4.0, subset and reformatted.";

struct ClimateStation {
  std::string id;
  std::string name;
  double distance_km = 0;
  std::string source;
  bool operator==(const ClimateStation&) const = default;
  VELMORIA_RECORD(ClimateStation, " The station behind one half of a city's climate record.")
  static constexpr auto fields() {
    return std::tuple{field("id", &ClimateStation::id, " Station identifier within its source's namespace."),
                      field("name", &ClimateStation::name, " The station's name as its network publishes it."),
                      field("distance_km", &ClimateStation::distance_km,
                            " Great-circle distance from the city's gazetteer coordinates, km."),
                      field("source", &ClimateStation::source, " \"gsod\" or \"ghcnd\".")};
  }
};

struct RangeNormals {
  std::string city;
  std::string country;
  std::string period;
  std::string start;
  std::string end;
  std::uint32_t days = 0;
  std::optional<double> high_c;
  std::optional<double> low_c;
  std::optional<double> high_c_spread_c;
  std::optional<double> precip_mm;
  std::optional<double> wet_days;
  std::optional<ClimateStation> temperature_station;
  std::optional<ClimateStation> precipitation_station;
  bool operator==(const RangeNormals&) const = default;
  VELMORIA_RECORD(RangeNormals, " What the climate is normally like across one span of dates in one city; never a forecast.")
  static constexpr auto fields() {
    return std::tuple{
        field("city", &RangeNormals::city, " The city as the climate table names it."),
        field("country", &RangeNormals::country, " The country as the climate table names it."),
        field("period", &RangeNormals::period, " The normals period, such as \"1991-2020\"."),
        field("start", &RangeNormals::start, " The span's first day, as requested."),
        field("end", &RangeNormals::end, " The span's last day, as requested."),
        field("days", &RangeNormals::days, " Calendar days in the span, both ends counted."),
        optional_field("high_c", &RangeNormals::high_c, " Mean daily maximum, degrees Celsius."),
        optional_field("low_c", &RangeNormals::low_c, " Mean daily minimum, degrees Celsius."),
        optional_field("high_c_spread_c", &RangeNormals::high_c_spread_c, " Typical spread of the daily maximum."),
        optional_field("precip_mm", &RangeNormals::precip_mm, " Expected total precipitation over the span, mm."),
        optional_field("wet_days", &RangeNormals::wet_days, " Expected days with at least 1.0 mm."),
        optional_field("temperature_station", &RangeNormals::temperature_station, " Station behind the temperatures."),
        optional_field("precipitation_station", &RangeNormals::precipitation_station,
                       " Station behind the precipitation.")};
  }
};

// One row of the table: five curves of 366 entries (index 59 is 29 February), null where unknown.
using Curve = std::vector<std::optional<double>>;
struct CityCurves {
  std::string city;
  std::string country;
  std::string period;
  std::optional<ClimateStation> temperature_station;
  std::optional<ClimateStation> precipitation_station;
  std::optional<Curve> high_c, low_c, high_c_sd, precip_mm_per_day, wet_day_frequency;
};

class ClimateTable {
 public:
  // Rows that do not read are dropped; a later row with the same key replaces an earlier one.
  static ClimateTable load(std::string_view jsonl);
  std::size_t size() const { return rows_.size(); }
  std::optional<RangeNormals> range_normals(std::string_view city, std::string_view country, std::string_view arrive,
                                            std::string_view depart) const;

 private:
  std::unordered_map<std::string, CityCurves> rows_;
};

// The table built into the application, loaded once on first use.
const ClimateTable& table();
inline std::size_t cities_known() { return table().size(); }
inline std::optional<RangeNormals> range_normals(std::string_view city, std::string_view country,
                                                 std::string_view arrive, std::string_view depart) {
  return table().range_normals(city, country, arrive, depart);
}

// "YYYY-MM-DD" after trimming, naming a real Gregorian day.
struct CivilDate {
  int year = 0;
  unsigned month = 0, day = 0;
};
std::optional<CivilDate> parse_iso_date(std::string_view text);
// The day's index in a leap year's curve.
unsigned leap_year_index(unsigned month, unsigned day);
// Values at the indexes, or none when the curve is absent or any of them is null.
std::optional<std::vector<double>> covered_values(const std::optional<Curve>& curve, const std::vector<unsigned>& indexes);
double round_one_decimal(double value);

std::string_view embedded_normals();

}  // namespace velmoria::climate
