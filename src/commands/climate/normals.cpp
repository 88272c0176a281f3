#include "commands/climate/normals.h"

#include <cmath>
#include <mutex>
#include <set>

#include "commands/climate/civil_days.h"
#include "core/text/unicode_text.h"

namespace velmoria::climate {
namespace {

std::string row_key(std::string_view city, std::string_view country) {
  std::string key = text::ascii_lower(text::trim_unicode_whitespace(city));
  key += '\n';
  key += text::ascii_lower(text::trim_unicode_whitespace(country));
  return key;
}

// One JSON value per line, refusing a key written twice in any object.
std::optional<Json> parse_line(std::string_view line) {
  if (!check_json_text(line)) return std::nullopt;
  std::vector<std::set<std::string>> seen;
  bool duplicate = false;
  auto callback = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) seen.emplace_back();
    else if (event == Json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
    else if (event == Json::parse_event_t::key && !seen.empty() && !seen.back().insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  Json value = Json::parse(line.begin(), line.end(), callback, false);
  if (value.is_discarded() || duplicate) return std::nullopt;
  return value;
}

std::optional<std::string> required_text(const Json& row, const char* key) {
  auto it = row.find(key);
  if (it == row.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Absent and null give none; any other shape fails the row.
bool read_station(const Json& row, const char* key, std::optional<ClimateStation>& out) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return true;
  if (!it->is_object()) return false;
  auto station = read_json<ClimateStation>(*it);
  if (!station) return false;
  out = std::move(*station);
  return true;
}

bool read_curve(const Json& row, const char* key, std::optional<Curve>& out) {
  auto it = row.find(key);
  if (it == row.end() || it->is_null()) return true;
  if (!it->is_array()) return false;
  Curve curve;
  curve.reserve(it->size());
  for (const auto& v : *it) {
    if (v.is_null()) curve.emplace_back();
    else if (v.is_number()) curve.emplace_back(v.get<double>());
    else return false;
  }
  out = std::move(curve);
  return true;
}

std::optional<CityCurves> read_row(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  CityCurves c;
  auto city = required_text(row, "city");
  auto country = required_text(row, "country");
  auto period = required_text(row, "period");
  if (!city || !country || !period) return std::nullopt;
  c.city = std::move(*city), c.country = std::move(*country), c.period = std::move(*period);
  if (!read_station(row, "temperature_station", c.temperature_station) ||
      !read_station(row, "precipitation_station", c.precipitation_station) || !read_curve(row, "high_c", c.high_c) ||
      !read_curve(row, "low_c", c.low_c) || !read_curve(row, "high_c_sd", c.high_c_sd) ||
      !read_curve(row, "precip_mm_per_day", c.precip_mm_per_day) ||
      !read_curve(row, "wet_day_frequency", c.wet_day_frequency))
    return std::nullopt;
  return c;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

double total(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum;
}

}  // namespace

double round_one_decimal(double value) { return std::round(value * 10.0) / 10.0; }

unsigned leap_year_index(unsigned month, unsigned day) {
  constexpr unsigned before[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  return before[month - 1] + day - 1;
}

std::optional<CivilDate> parse_iso_date(std::string_view text) {
  text = text::trim_unicode_whitespace(text);
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t n) {
    int v = 0;
    for (std::size_t i = from; i < from + n; ++i) v = v * 10 + (text[i] - '0');
    return v;
  };
  CivilDate d{digits(0, 4), static_cast<unsigned>(digits(5, 2)), static_cast<unsigned>(digits(8, 2))};
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > days_in_month(d.year, d.month)) return std::nullopt;
  return d;
}

std::optional<std::vector<double>> covered_values(const std::optional<Curve>& curve,
                                                  const std::vector<unsigned>& indexes) {
  if (!curve) return std::nullopt;
  std::vector<double> out;
  out.reserve(indexes.size());
  for (unsigned i : indexes) {
    if (i >= curve->size() || !(*curve)[i]) return std::nullopt;
    out.push_back(*(*curve)[i]);
  }
  return out;
}

ClimateTable ClimateTable::load(std::string_view jsonl) {
  ClimateTable table;
  while (!jsonl.empty()) {
    auto end = jsonl.find('\n');
    auto line = jsonl.substr(0, end);
    jsonl = end == std::string_view::npos ? std::string_view() : jsonl.substr(end + 1);
    if (text::trim_unicode_whitespace(line).empty()) continue;
    auto value = parse_line(line);
    if (!value) continue;
    auto row = read_row(*value);
    if (!row) continue;
    auto key = row_key(row->city, row->country);
    table.rows_.insert_or_assign(std::move(key), std::move(*row));
  }
  return table;
}

std::optional<RangeNormals> ClimateTable::range_normals(std::string_view city, std::string_view country,
                                                        std::string_view arrive, std::string_view depart) const {
  auto found = rows_.find(row_key(city, country));
  if (found == rows_.end()) return std::nullopt;
  auto from = parse_iso_date(arrive);
  auto to = parse_iso_date(depart);
  if (!from || !to) return std::nullopt;
  auto first = days_from_civil(from->year, from->month, from->day);
  auto last = days_from_civil(to->year, to->month, to->day);
  if (last < first || last - first + 1 > 366) return std::nullopt;
  std::vector<unsigned> indexes;
  for (auto day = first; day <= last; ++day) {
    auto c = civil_from_days(day);
    indexes.push_back(leap_year_index(c.month, c.day));
  }
  const CityCurves& row = found->second;
  RangeNormals out;
  out.city = row.city, out.country = row.country, out.period = row.period;
  out.start = std::string(text::trim_unicode_whitespace(arrive));
  out.end = std::string(text::trim_unicode_whitespace(depart));
  out.days = static_cast<std::uint32_t>(indexes.size());
  auto high = covered_values(row.high_c, indexes);
  auto low = covered_values(row.low_c, indexes);
  if (high && low) {
    out.high_c = round_one_decimal(mean(*high));
    out.low_c = round_one_decimal(mean(*low));
    if (auto spread = covered_values(row.high_c_sd, indexes)) out.high_c_spread_c = round_one_decimal(mean(*spread));
    out.temperature_station = row.temperature_station;
  }
  auto precip = covered_values(row.precip_mm_per_day, indexes);
  auto wet = covered_values(row.wet_day_frequency, indexes);
  if (precip && wet) {
    out.precip_mm = round_one_decimal(total(*precip));
    out.wet_days = round_one_decimal(total(*wet));
    out.precipitation_station = row.precipitation_station;
  }
  if (!out.high_c && !out.precip_mm) return std::nullopt;
  return out;
}

const ClimateTable& table() {
  // Built once, even when several threads ask first at the same moment; read without a lock after.
  static const ClimateTable loaded = ClimateTable::load(embedded_normals());
  return loaded;
}

}  // namespace velmoria::climate
