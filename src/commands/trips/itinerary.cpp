/*
 * Turns an itinerary document into a trip with ordered segments, climate normals and the stretches
 * of its window that are still open. The header reader supplies the entries, and each segment item
 * is checked and paired with its dates as day numbers. The legs are then sorted, because the gap
 * computation walks them once in order of arrival. The first problem found ends the parse with an
 * error, which names the key when a value is missing or bad.
 */
#include "commands/trips/itinerary.h"

#include <algorithm>

#include <fmt/format.h>

namespace velmoria::trips {
namespace {

// The one key read as a list of items; a block under any other key is skipped by the header
// reader.
constexpr std::string_view kItemKeys[] = {"segments"};

template <class E>
DocResult<E> vocabulary(const std::string& text, std::string_view key) {
  // Names match exactly, case included; an unlisted word is an error against the given key.
  for (const auto& v : EnumTraits<E>::variants)
    if (v.name == text) return v.value;
  return std::unexpected(TripDocError::bad_value(key));
}

DocResult<BookingState> item_booking(const Item& item, std::string_view key) {
  auto value = TRY(item_scalar(item, key));
  return parse_booking_state(value, key);
}

// The day numbers are kept beside the text dates so that sorting and gap arithmetic need no second
// parse.
struct Leg {
  TripSegment segment;
  std::int64_t arrive, depart;
};

DocResult<Leg> read_leg(const Item& item) {
  std::optional<std::string> v[6];
  // The order matters: the indexes into `v` below follow it, and with several keys missing the
  // first one here is reported.
  constexpr std::string_view keys[] = {"city", "country", "arrive", "depart", "status", "scope"};
  for (int i = 0; i < 6; ++i) {
    v[i] = TRY(item_scalar(item, keys[i]));
    if (!v[i]) return std::unexpected(TripDocError::missing(keys[i]));
  }
  Leg leg;
  auto& s = leg.segment;
  s.city = *v[0], s.country = *v[1], s.arrive = *v[2], s.depart = *v[3];
  s.status = TRY(vocabulary<TripSegmentStatus>(*v[4], "status"));
  s.scope = TRY(vocabulary<TripScope>(*v[5], "scope"));
  auto arrive = day_number(s.arrive);
  if (!arrive) return std::unexpected(TripDocError::bad_value("arrive"));
  auto depart = day_number(s.depart);
  if (!depart) return std::unexpected(TripDocError::bad_value("depart"));
  // Leaving on the day of arrival is allowed; a reversed pair is blamed on "depart".
  if (*depart < *arrive) return std::unexpected(TripDocError::bad_value("depart"));
  leg.arrive = *arrive, leg.depart = *depart;
  s.note = TRY(item_scalar(item, "note"));
  auto companions = TRY(item_scalar(item, "companions"));
  s.companions = parse_companions(companions);
  s.booking.flights = TRY(item_booking(item, "flights"));
  s.booking.accommodation = TRY(item_booking(item, "accommodation"));
  s.booking.activities = TRY(item_booking(item, "activities"));
  return leg;
}

}  // namespace

std::optional<climate::Civil> parse_date(std::string_view text) {
  // The length test comes first and makes the fixed indexes below valid.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t n) {
    unsigned v = 0;
    for (std::size_t i = from; i < from + n; ++i) v = v * 10 + static_cast<unsigned>(text[i] - '0');
    return v;
  };
  climate::Civil d{digits(0, 4), digits(5, 2), digits(8, 2)};
  // The day is checked against its own month and year, so 2023-02-29 is refused and 2024-02-29
  // accepted.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > climate::days_in_month(d.year, d.month)) return std::nullopt;
  return d;
}

// Consecutive dates differ by one, so an inclusive span is the difference plus one.
std::optional<std::int64_t> day_number(std::string_view text) {
  auto d = parse_date(text);
  if (!d) return std::nullopt;
  return climate::days_from_civil(d->year, d->month, d->day);
}

std::string format_date(std::int64_t day) {
  auto c = climate::civil_from_days(day);
  // The fixed template below has room for four year digits only, so other years go through the
  // formatter.
  if (c.year < 0 || c.year > 9999) return fmt::format("{:04}-{:02}-{:02}", c.year, c.month, c.day);
  // The usual four-digit year by hand: every itinerary's open windows are formatted on each read.
  std::string out = "0000-00-00";
  // Fills digits from the right and leaves leading zeros: 7 in two digits becomes "07".
  auto put = [&out](std::size_t at, unsigned value, int digits) {
    for (int i = digits - 1; i >= 0; --i, value /= 10) out[at + static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
  };
  put(0, static_cast<unsigned>(c.year), 4);
  put(5, static_cast<unsigned>(c.month), 2);
  put(8, static_cast<unsigned>(c.day), 2);
  return out;
}

// An absent value means Unknown, but an unrecognised word is an error and does not fall back to
// it.
DocResult<BookingState> parse_booking_state(const std::optional<std::string>& value, std::string_view key) {
  if (!value) return BookingState::Unknown;
  return vocabulary<BookingState>(*value, key);
}

// The legs must come sorted by arrival, and both ends of every range are inclusive. For a window
// of days 1 to 10 with legs 3 to 4 and 7 to 8, the open windows are 1 to 2, 5 to 6 and 9 to 10,
// two days each.
std::vector<TripOpenWindow> compute_open_windows(std::int64_t window_start, std::int64_t window_end,
                                                 const std::vector<DatedLeg>& legs) {
  std::vector<TripOpenWindow> out;
  std::int64_t cursor = window_start;
  std::optional<std::string> previous;
  // Uses the cursor and previous city as they stand at the call, so it has to run before a leg
  // updates them. Numbering starts at 1.
  auto append = [&](std::int64_t end, std::optional<std::string> before) {
    out.push_back({static_cast<std::uint32_t>(out.size() + 1), format_date(cursor), format_date(end),
                   static_cast<std::uint32_t>(end - cursor + 1), previous, std::move(before)});
  };
  for (const auto& leg : legs) {
    // A candidate leg takes up no days and is not named as a neighbouring city.
    if (leg.status == TripSegmentStatus::Candidate) continue;
    // Clipped to the window, since a leg may arrive after it ends.
    auto gap_end = std::min(window_end, leg.arrive - 1);
    if (gap_end >= cursor) append(gap_end, std::string(leg.city));
    // The maximum keeps a leg inside an earlier one from reopening days: after 3 to 9, a leg of 4
    // to 5 leaves the cursor at 10.
    cursor = std::max(cursor, leg.depart + 1);
    previous = std::string(leg.city);
  }
  if (window_end >= cursor) append(window_end, std::nullopt);
  return out;
}

DocResult<TripItinerary> parse_itinerary(std::string_view text, std::string_view scope_id, std::string_view scope_name) {
  auto entries = TRY(parse_frontmatter(text, kItemKeys));
  TripItinerary trip;
  auto slug = scalar(entries, "slug");
  if (!slug) return std::unexpected(TripDocError::missing("slug"));
  auto title = scalar(entries, "title");
  if (!title) return std::unexpected(TripDocError::missing("title"));
  trip.slug = std::move(*slug), trip.title = std::move(*title);
  trip.notes = scalar(entries, "notes");
  auto start_text = scalar(entries, "window_start");
  if (!start_text) return std::unexpected(TripDocError::missing("window_start"));
  auto end_text = scalar(entries, "window_end");
  if (!end_text) return std::unexpected(TripDocError::missing("window_end"));
  auto start = day_number(*start_text);
  if (!start) return std::unexpected(TripDocError::bad_value("window_start"));
  auto end = day_number(*end_text);
  // A window of a single day is valid; an end before the start is reported against "window_end".
  if (!end || *end < *start) return std::unexpected(TripDocError::bad_value("window_end"));
  trip.window_start = std::move(*start_text), trip.window_end = std::move(*end_text);
  const auto* items = sequence(entries, "segments");
  if (!items) return std::unexpected(TripDocError::missing("segments"));
  if (items->size() > kMaxItems) return std::unexpected(TripDocError::too_many());
  std::vector<Leg> legs;
  legs.reserve(items->size());
  for (const auto& item : *items) legs.push_back(TRY(read_leg(item)));
  // Legs with the same dates keep their order in the file, since the sort is stable.
  std::stable_sort(legs.begin(), legs.end(), [](const Leg& a, const Leg& b) {
    return a.arrive != b.arrive ? a.arrive < b.arrive : a.depart < b.depart;
  });
  std::vector<DatedLeg> dated;
  dated.reserve(legs.size());
  for (const auto& leg : legs) dated.push_back({leg.arrive, leg.depart, leg.segment.status, leg.segment.city});
  trip.open_windows = compute_open_windows(*start, *end, dated);
  // The segments are moved out of the legs here, so the open windows, which need the cities, are
  // computed before this loop.
  for (auto& leg : legs) {
    auto& s = leg.segment;
    s.climate = climate::range_normals(s.city, s.country, s.arrive, s.depart);
    trip.segments.push_back(std::move(s));
  }
  // Both ends count, so a window from day 1 to day 10 has 10 days.
  trip.window_days = static_cast<std::uint32_t>(*end - *start + 1);
  trip.scope_id = scope_id, trip.scope_name = scope_name;
  return trip;
}

}  // namespace velmoria::trips
