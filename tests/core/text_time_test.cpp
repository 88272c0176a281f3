#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/text/time_text.h"

namespace velmoria::text {
namespace {

using std::chrono::nanoseconds;
using std::chrono::system_clock;
using ::testing::HasSubstr;

// Instants are built from raw epoch counts (checked against `date -u -d ... +%s`), not from the
// calendar code under test.
system_clock::time_point at_ns(std::int64_t seconds, std::int64_t nanos = 0) {
  return system_clock::time_point(nanoseconds(seconds * 1'000'000'000 + nanos));
}

constexpr std::int64_t k20261216_053133 = 1797399093;
constexpr std::int64_t k19690720_201740 = -14182940;
constexpr std::int64_t k19000301 = -2203891200;
constexpr std::int64_t k20000229_235959 = 951868799;

struct FormatCase {
  system_clock::time_point tp;
  std::string_view full, millis, compact;
};

TEST(TimeText, FormatsUtcText) {
  const FormatCase cases[] = {
      {at_ns(k20261216_053133, 123'456'000), "2026-12-16T05:31:33.123456Z", "2026-12-16T05:31:33.123Z",
       "20261216T053133Z"},
      {at_ns(k20261216_053133), "2026-12-16T05:31:33Z", "2026-12-16T05:31:33.000Z", "20261216T053133Z"},
      {at_ns(k20261216_053133, 120'000'000), "2026-12-16T05:31:33.12Z", "2026-12-16T05:31:33.120Z",
       "20261216T053133Z"},
      {at_ns(k20261216_053133, 1), "2026-12-16T05:31:33.000000001Z", "2026-12-16T05:31:33.000Z",
       "20261216T053133Z"},
      {at_ns(k20261216_053133, 999'999'999), "2026-12-16T05:31:33.999999999Z", "2026-12-16T05:31:33.999Z",
       "20261216T053133Z"},
      {at_ns(k20261216_053133, 500'000'000), "2026-12-16T05:31:33.5Z", "2026-12-16T05:31:33.500Z",
       "20261216T053133Z"},
      {at_ns(0), "1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000Z", "19700101T000000Z"},
      {at_ns(k20000229_235959), "2000-02-29T23:59:59Z", "2000-02-29T23:59:59.000Z", "20000229T235959Z"},
      // Before 1970 the day and the second are floored: one nanosecond before the epoch is the
      // last instant of 1969, not "1970-01-01T00:00:00" minus something.
      {at_ns(0, -1), "1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999Z", "19691231T235959Z"},
      {at_ns(-1, -500'000'000), "1969-12-31T23:59:58.5Z", "1969-12-31T23:59:58.500Z", "19691231T235958Z"},
      {at_ns(k19690720_201740, 250'000'000), "1969-07-20T20:17:40.25Z", "1969-07-20T20:17:40.250Z",
       "19690720T201740Z"},
      // 1900 is not a leap year: the day after 28 February is 1 March.
      {at_ns(k19000301 - 1), "1900-02-28T23:59:59Z", "1900-02-28T23:59:59.000Z", "19000228T235959Z"},
      {at_ns(k19000301), "1900-03-01T00:00:00Z", "1900-03-01T00:00:00.000Z", "19000301T000000Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rfc3339_utc(c.tp), c.full);
    EXPECT_EQ(rfc3339_utc_millis(c.tp), c.millis);
    EXPECT_EQ(compact_utc_stamp(c.tp), c.compact);
  }
}

TEST(TimeText, ParsesZuluOffsetsAndFractions) {
  struct Case {
    std::string_view text;
    system_clock::time_point tp;
  };
  const Case cases[] = {
      {"2026-12-16T05:31:33Z", at_ns(k20261216_053133)},
      {"2026-12-16t05:31:33z", at_ns(k20261216_053133)},
      {"2026-12-16T05:31:33.1Z", at_ns(k20261216_053133, 100'000'000)},
      {"2026-12-16T05:31:33.12Z", at_ns(k20261216_053133, 120'000'000)},
      {"2026-12-16T05:31:33.123456Z", at_ns(k20261216_053133, 123'456'000)},
      {"2026-12-16T05:31:33.000000001Z", at_ns(k20261216_053133, 1)},
      {"2026-12-16T05:31:33.999999999Z", at_ns(k20261216_053133, 999'999'999)},
      {"2026-12-16T11:01:33+05:30", at_ns(k20261216_053133)},
      {"2026-12-15T21:31:33-08:00", at_ns(k20261216_053133)},
      {"2026-12-16T05:31:33-00:00", at_ns(k20261216_053133)},
      {"2026-12-16T05:31:33+00:00", at_ns(k20261216_053133)},
      {"2026-12-17T04:31:33.5+23:00", at_ns(k20261216_053133, 500'000'000)},
      {"1970-01-01T00:00:00Z", at_ns(0)},
      {"1969-12-31T23:59:59.999999999Z", at_ns(0, -1)},
      {"1969-07-20T20:17:40Z", at_ns(k19690720_201740)},
      {"1969-07-20T15:17:40-05:00", at_ns(k19690720_201740)},
      {"2000-02-29T23:59:59Z", at_ns(k20000229_235959)},
      {"1900-03-01T00:00:00Z", at_ns(k19000301)},
  };
  for (const auto& c : cases) {
    const auto r = parse_rfc3339(c.text);
    ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().display();
    EXPECT_EQ(*r, c.tp) << c.text;
  }
}

TEST(TimeText, FormatThenParseIsIdentity) {
  for (std::int64_t s : {k20261216_053133, k19690720_201740, k19000301, std::int64_t{0}, std::int64_t{-1}}) {
    for (std::int64_t ns : {0, 1, 10, 999'999'999, 123'000'000, 100'000}) {
      const auto tp = at_ns(s, ns);
      const auto back = parse_rfc3339(rfc3339_utc(tp));
      ASSERT_TRUE(back.has_value()) << rfc3339_utc(tp);
      EXPECT_EQ(*back, tp) << rfc3339_utc(tp);
    }
  }
}

TEST(TimeText, RefusesMalformedAndImpossibleTimes) {
  struct Case {
    std::string_view text;
    std::size_t offset;
    std::string_view message;
  };
  const Case cases[] = {
      {"2026-13-01T00:00:00Z", 5, "month 13 does not exist"},
      {"2026-00-01T00:00:00Z", 5, "month 0 does not exist"},
      {"2026-02-30T00:00:00Z", 8, "day 30 does not exist in 2026-02"},
      {"2026-02-29T00:00:00Z", 8, "day 29 does not exist"},
      {"1900-02-29T00:00:00Z", 8, "day 29 does not exist"},
      {"2026-04-31T00:00:00Z", 8, "day 31 does not exist"},
      {"2026-01-00T00:00:00Z", 8, "day 0 does not exist"},
      {"2026-12-16T24:00:00Z", 11, "hour 24"},
      {"2026-12-16T05:60:00Z", 14, "minute 60"},
      {"2026-12-31T23:59:60Z", 17, "leap second"},
      {"2026-12-16T05:31:61Z", 17, "second 61"},
      {"2026-12-16T05:31:33.1234567890Z", 29, "more than 9 fraction digits"},
      {"2026-12-16T05:31:33.Z", 20, "digit after '.'"},
      {"2026-12-16T05:31:33", 19, "expected 'Z'"},
      {"2026-12-16T05:31:33 Z", 19, "expected 'Z'"},
      {"2026-12-16T05:31:33+0530", 22, "':' in the offset"},
      {"2026-12-16T05:31:33+24:00", 20, "offset hour 24"},
      {"2026-12-16T05:31:33+05:60", 23, "offset minute 60"},
      {"2026-12-16T05:31:33+5:30", 20, "offset hour"},
      {"2026-12-16T05:31:33Zjunk", 20, "unexpected text"},
      {"2026-12-16 05:31:33Z", 10, "'T'"},
      {"26-12-16T05:31:33Z", 0, "year"},
      {"2026-1-16T05:31:33Z", 5, "month"},
      {"2026-12-16T5:31:33Z", 11, "hour"},
      {"", 0, "year"},
      {"9999-12-31T23:59:59Z", 0, "outside the range"},
      {"1000-01-01T00:00:00Z", 0, "outside the range"},
  };
  for (const auto& c : cases) {
    const auto r = parse_rfc3339(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().offset, c.offset) << c.text;
    EXPECT_THAT(r.error().message, HasSubstr(c.message)) << c.text;
    EXPECT_THAT(r.error().display(), HasSubstr("RFC 3339")) << c.text;
  }
}

}  // namespace
}  // namespace velmoria::text
