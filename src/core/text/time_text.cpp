/*
 * Turns instants into RFC 3339 text in UTC and reads such text back. The writers begin with split,
 * which breaks an instant into calendar fields and a fraction of a second; two of them then share
 * date_time for the part up to the seconds. The parser walks a Cursor once from left to right and
 * notes where each field starts. It checks the date and time of day only after the whole shape has
 * matched, then adds everything up as seconds from the epoch.
 */
#include "core/text/time_text.h"

#include <cstdint>

#include <fmt/format.h>

namespace velmoria::text {
namespace {

using std::chrono::system_clock;
using Nanos = std::chrono::nanoseconds;

struct Parts {
  int year;
  unsigned month, day, hour, minute, second;
  Nanos subsecond;  // in [0, 1s)
};

// One nanosecond before the epoch gives 1969-12-31 and 23:59:59.999999999, with no negative field.
Parts split(system_clock::time_point tp) {
  using namespace std::chrono;
  // The clock's tick differs between standard libraries, so the later steps all work in
  // nanoseconds.
  const auto t = floor<Nanos>(tp);
  const auto day = floor<days>(t);  // floor, not truncation: before 1970 the remainder stays positive
  const year_month_day ymd{day};
  const hh_mm_ss<Nanos> hms{t - day};
  return {int(ymd.year()),
          unsigned(ymd.month()),
          unsigned(ymd.day()),
          static_cast<unsigned>(hms.hours().count()),
          static_cast<unsigned>(hms.minutes().count()),
          static_cast<unsigned>(hms.seconds().count()),
          hms.subseconds()};
}

// `value` as exactly `width` digits, zero first; `value` has no more digits than that.
void put_digits(char* at, unsigned value, int width) {
  // Filling from the right leaves '0' in the places the value doesn't reach: 7 at width 2 becomes
  // "07".
  for (int i = width - 1; i >= 0; --i) {
    at[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Written by hand: every audit row and log line stamps a time, and the formatter cost more than
// the rest of the stamp.
std::string date_time(const Parts& p) {
  // The template below has four places for the year and none for a sign. Year 12345 would come out
  // as 2345 there, while fmt treats the width as a minimum and writes it whole.
  if (p.year < 0 || p.year > 9999)
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", p.year, p.month, p.day, p.hour, p.minute, p.second);
  std::string out = "0000-00-00T00:00:00";
  // The positions are those of the zeros in the template; the separators at 4, 7, 10, 13 and 16
  // stay untouched.
  put_digits(&out[0], static_cast<unsigned>(p.year), 4);
  put_digits(&out[5], p.month, 2);
  put_digits(&out[8], p.day, 2);
  put_digits(&out[11], p.hour, 2);
  put_digits(&out[14], p.minute, 2);
  put_digits(&out[17], p.second, 2);
  return out;
}

// Moves forward only. A failed read reports the byte offset where it stopped or where its field
// began. skip() doesn't check for the end, so call it only after peek() or is_digit() has seen a
// character.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ == text_.size(); }
  // The '\0' at the end matches no character the parser looks for, so callers need no bounds
  // check. A NUL byte in the text looks the same; at_end() tells them apart.
  char peek() const { return at_end() ? '\0' : text_[pos_]; }
  bool is_digit() const { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; }

  // Exactly `count` digits; a short field is reported at its start.
  Expected<unsigned, TimeParseError> digits(std::size_t count, std::string_view what) {
    const std::size_t start = pos_;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (!is_digit())
        return std::unexpected(TimeParseError{fmt::format("expected {} digits of the {}", count, what), start});
      value = value * 10 + unsigned(text_[pos_++] - '0');
    }
    return value;
  }

  // Takes either spelling; a separator with only one is passed twice. On failure the position
  // doesn't move.
  Expected<void, TimeParseError> expect(char a, char b, std::string_view what) {
    if (peek() != a && peek() != b) return std::unexpected(TimeParseError{fmt::format("expected {}", what), pos_});
    ++pos_;
    return {};
  }

  void skip() { ++pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

TimeParseError at(std::size_t offset, std::string message) { return {std::move(message), offset}; }

}  // namespace

std::string rfc3339_utc(system_clock::time_point tp) {
  const Parts p = split(tp);
  std::string out = date_time(p);
  auto ns = static_cast<std::uint32_t>(p.subsecond.count());
  // The test for zero is needed for the loop as well: 0 % 10 is 0, so it would never stop. For
  // 5000 ns three zeros are dropped, leaving 5 and 6 digits, written as ".000005".
  if (ns != 0) {
    int digits = 9;
    while (ns % 10 == 0) {
      ns /= 10;
      --digits;
    }
    out.push_back('.');
    out.resize(out.size() + static_cast<std::size_t>(digits));
    put_digits(&out[out.size() - static_cast<std::size_t>(digits)], ns, digits);
  }
  out.push_back('Z');
  return out;
}

std::string rfc3339_utc_millis(system_clock::time_point tp) {
  const Parts p = split(tp);
  // Rounding down keeps 999.9 ms at 999; rounding up would give 1000, a fourth digit and a carry
  // into the seconds.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(p.subsecond).count();
  return fmt::format("{}.{:03}Z", date_time(p), ms);
}

std::string compact_utc_stamp(system_clock::time_point tp) {
  const Parts p = split(tp);
  // The fraction is dropped, so two instants within one second give the same stamp.
  return fmt::format("{:04}{:02}{:02}T{:02}{:02}{:02}Z", p.year, p.month, p.day, p.hour, p.minute, p.second);
}

std::string TimeParseError::display() const {
  return fmt::format("invalid RFC 3339 time: {} at offset {}", message, offset);
}

Expected<system_clock::time_point, TimeParseError> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  Cursor c(text);

  // Each start is kept because the range checks run after the cursor has moved on: month 13 in
  // "2026-13-01T00:00:00Z" is reported at offset 5.
  const std::size_t date_at = c.pos();
  const unsigned y = TRY(c.digits(4, "year"));
  TRY_VOID(c.expect('-', '-', "'-' after the year"));
  const std::size_t month_at = c.pos();
  const unsigned mo = TRY(c.digits(2, "month"));
  TRY_VOID(c.expect('-', '-', "'-' after the month"));
  const std::size_t day_at = c.pos();
  const unsigned d = TRY(c.digits(2, "day"));
  TRY_VOID(c.expect('T', 't', "'T' between date and time"));
  const std::size_t hour_at = c.pos();
  const unsigned h = TRY(c.digits(2, "hour"));
  TRY_VOID(c.expect(':', ':', "':' after the hour"));
  const std::size_t minute_at = c.pos();
  const unsigned mi = TRY(c.digits(2, "minute"));
  TRY_VOID(c.expect(':', ':', "':' after the minute"));
  const std::size_t second_at = c.pos();
  const unsigned s = TRY(c.digits(2, "second"));

  std::int64_t fraction_ns = 0;
  if (c.peek() == '.') {
    c.skip();
    if (!c.is_digit()) return std::unexpected(at(c.pos(), "expected a digit after '.'"));
    int count = 0;
    while (c.is_digit()) {
      // A tenth digit is refused, not rounded, which also keeps the fraction below one second.
      if (count == 9) return std::unexpected(at(c.pos(), "more than 9 fraction digits"));
      fraction_ns = fraction_ns * 10 + (c.peek() - '0');
      c.skip();
      ++count;
    }
    // Scales what was read to nanoseconds: ".12" gives 12 after two digits, and seven more factors
    // of ten make 120000000.
    for (; count < 9; ++count) fraction_ns *= 10;
  }

  std::int64_t offset_s = 0;
  if (c.peek() == 'Z' || c.peek() == 'z') {
    c.skip();
  } else if (c.peek() == '+' || c.peek() == '-') {
    const int sign = c.peek() == '+' ? 1 : -1;
    c.skip();
    const std::size_t oh_at = c.pos();
    const unsigned oh = TRY(c.digits(2, "offset hour"));
    TRY_VOID(c.expect(':', ':', "':' in the offset"));
    const std::size_t om_at = c.pos();
    const unsigned om = TRY(c.digits(2, "offset minute"));
    if (oh > 23) return std::unexpected(at(oh_at, fmt::format("offset hour {} is out of range", oh)));
    if (om > 59) return std::unexpected(at(om_at, fmt::format("offset minute {} is out of range", om)));
    // Positive when local time is ahead of UTC, hence subtracted below: 01:00:00+02:00 is
    // 23:00:00Z on the day before.
    offset_s = sign * std::int64_t(oh * 3600 + om * 60);
  } else {
    return std::unexpected(at(c.pos(), "expected 'Z' or a '+HH:MM'/'-HH:MM' offset"));
  }
  if (!c.at_end()) return std::unexpected(at(c.pos(), "unexpected text after the time"));

  // Checked before the whole date, so that a bad month isn't reported as a bad day. Four digits
  // always make a valid year, so only the day can fail the next test.
  if (mo < 1 || mo > 12) return std::unexpected(at(month_at, fmt::format("month {} does not exist", mo)));
  const year_month_day ymd{year(int(y)), month(mo), day(d)};
  if (!ymd.ok())
    return std::unexpected(at(day_at, fmt::format("day {} does not exist in {:04}-{:02}", d, y, mo)));
  if (h > 23) return std::unexpected(at(hour_at, fmt::format("hour {} is out of range", h)));
  if (mi > 59) return std::unexpected(at(minute_at, fmt::format("minute {} is out of range", mi)));
  if (s == 60) return std::unexpected(at(second_at, "leap seconds are not supported"));
  if (s > 59) return std::unexpected(at(second_at, fmt::format("second {} is out of range", s)));

  // Whole seconds first, in 64 bits, so a year far outside the clock's range is reported rather
  // than overflowing the nanosecond count.
  const std::int64_t secs = std::int64_t(sys_days(ymd).time_since_epoch().count()) * 86400 +
                            std::int64_t(h) * 3600 + std::int64_t(mi) * 60 + s - offset_s;
  using Duration = system_clock::duration;
  // One second is held back at each end to leave room for the fraction. With a 64-bit nanosecond
  // clock the maximum is about 9223372036.85 s, so the last second accepted is 9223372035, and
  // adding .999999999 still fits.
  const std::int64_t max_secs = duration_cast<seconds>(Duration::max()).count() - 1;
  const std::int64_t min_secs = duration_cast<seconds>(Duration::min()).count() + 1;
  if (secs > max_secs || secs < min_secs)
    return std::unexpected(at(date_at, "outside the range of the system clock"));
  return system_clock::time_point(duration_cast<Duration>(seconds(secs) + nanoseconds(fraction_ns)));
}

}  // namespace velmoria::text
