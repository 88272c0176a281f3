// RFC 3339 text for instants, always written in UTC. Instants before 1970 are fine: every split of
// a time point into days and time of day rounds towards the past.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace velmoria::text {

// "2026-12-16T05:31:33.123456Z": the fraction keeps only the digits it needs (1 to 9), and is left
// out with its "." at a whole second ("2026-12-16T05:31:33Z").
std::string rfc3339_utc(std::chrono::system_clock::time_point tp);

// Always exactly three fraction digits ("2026-12-16T05:31:33.120Z") so log lines keep their columns.
std::string rfc3339_utc_millis(std::chrono::system_clock::time_point tp);

// "20261216T053133Z": for file names and other places where ':' and '-' are unwelcome.
std::string compact_utc_stamp(std::chrono::system_clock::time_point tp);

struct TimeParseError {
  std::string message;
  std::size_t offset = 0;  // byte offset in the input where the problem was found
  std::string display() const;
};

// "YYYY-MM-DDTHH:MM:SS[.F]" then "Z" or "+HH:MM"/"-HH:MM", where F is 1 to 9 digits. "t" and "z"
// are taken for "T" and "Z" as RFC 3339 allows. Refuses dates that don't exist (month 13,
// February 30), hour 24, leap seconds (a system_clock instant cannot hold one) and instants
// outside the clock's range.
Expected<std::chrono::system_clock::time_point, TimeParseError> parse_rfc3339(std::string_view text);

}  // namespace velmoria::text
