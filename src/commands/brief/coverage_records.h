// What a merged calendar day was read from: the accounts and how far each read got, how much of
// each calendar was covered, and the calendar feed's structured refusal. Read from the runtime by
// the strict rules (a repeated member, a missing required one, a wrong type or a null where the
// record takes none fails the read; unknown members are skipped) and written back unchanged,
// every field always, under the same snake_case keys.
#pragma once

#include <array>
#include <optional>
#include <source_location>
#include <string>
#include <tuple>
#include <vector>

#include "core/record.h"
#include "runtime/wire_record.h"

namespace velmoria::commands::brief {

struct CalendarAccountRead {
  std::string account_id;
  std::string account_email;
  std::string label;
  bool is_primary = false;
  std::string status;
  std::string reason;
  std::vector<std::string> calendars_read;
  std::vector<std::string> calendars_skipped;

  VELMORIA_RECORD(CalendarAccountRead,
                  " One connected account's part of the merged day: `status` alone tells a clear calendar from one"
                  " that was not read.")
  static constexpr auto fields() {
    using A = CalendarAccountRead;
    return std::tuple{
        field("account_id", &A::account_id, " The connected account's id."),
        field("account_email", &A::account_email, " The account's e-mail address."),
        field("label", &A::label, " Display label of the account."),
        field("is_primary", &A::is_primary, " The member's primary account."),
        field("status", &A::status, " \"ok\", \"auth\", \"not_reached\", \"timeout\", \"busy\" or \"unavailable\"; other codes carried as given."),
        defaulted_field("reason", &A::reason, " The same fixed code as `status`, or empty; never provider text."),
        defaulted_field("calendars_read", &A::calendars_read, " [\"primary\"] when the account was read, [] when not."),
        defaulted_field("calendars_skipped", &A::calendars_skipped, " Empty from a runtime that reads primary calendars only.")};
  }
  bool operator==(const CalendarAccountRead&) const = default;
};

// The runtime reads each account's primary calendar only; `unknown` is what a newer runtime's value
// reads as, so that it never takes the calendar panels down.
enum class HomeCalendarScope { PrimaryOnly, Unknown };

struct CalendarDayCoverage {
  std::vector<CalendarAccountRead> accounts;
  HomeCalendarScope calendar_scope = HomeCalendarScope::Unknown;
  bool complete = false;
  std::vector<std::string> warnings;

  VELMORIA_RECORD(CalendarDayCoverage, " Which accounts a day was assembled from.")
  static constexpr auto fields() {
    using C = CalendarDayCoverage;
    return std::tuple{
        field("accounts", &C::accounts, " One entry per connected account, in the runtime's order."),
        field("calendar_scope", &C::calendar_scope, " How much of each calendar was read; `unknown` counts as partial."),
        field("complete", &C::complete, " True only when every connected account was read in full."),
        defaulted_field("warnings", &C::warnings, " The runtime's notes about the read, as text.")};
  }
  bool operator==(const CalendarDayCoverage&) const = default;
};

struct CalendarFailure {
  std::string code;
  std::string retry;
  std::string message;
  std::optional<bool> connected;

  VELMORIA_RECORD(CalendarFailure, " The calendar feed's structured refusal.")
  static constexpr auto fields() {
    using F = CalendarFailure;
    return std::tuple{
        field("code", &F::code, " The runtime's failure code (for example \"auth_expired\"), carried verbatim."),
        field("retry", &F::retry, " \"never\", \"later\" or \"unknown\"; only transient codes carry \"later\"."),
        field("message", &F::message, " Scrubbed operator detail; never used to classify the failure."),
        defaulted_field("connected", &F::connected,
                        " For \"auth_expired\": false, no connection; true, the connection was rejected; null, not known.")};
  }
  bool operator==(const CalendarFailure&) const = default;
};

struct CalendarFailureEnvelope {
  CalendarFailure detail;

  VELMORIA_RECORD(CalendarFailureEnvelope, "")
  static constexpr auto fields() { return std::tuple{field("detail", &CalendarFailureEnvelope::detail)}; }
};

struct BriefContextLine {
  std::string source_uri;
  std::string snippet;
  double confidence = 0;

  VELMORIA_RECORD(BriefContextLine, " One line of brain context under a meeting.")
  static constexpr auto fields() {
    using L = BriefContextLine;
    return std::tuple{field("source_uri", &L::source_uri, " The brain source the line came from."),
                      field("snippet", &L::snippet, " The text shown."),
                      field("confidence", &L::confidence, " The retrieval's confidence for the line's source.")};
  }
  bool operator==(const BriefContextLine&) const = default;
};

// A missing coverage is unknown, a scope this build does not know is partial, else `complete`
// decides.
enum class DayCoverage { Unknown, Partial, Complete };
DayCoverage classify_day(const std::optional<CalendarDayCoverage>& coverage);

}  // namespace velmoria::commands::brief

namespace velmoria {

template <>
struct EnumTraits<commands::brief::HomeCalendarScope> {
  static constexpr std::string_view name = "HomeCalendarScope";
  static constexpr std::string_view docs = " How much of the member's calendar a read covered.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array<EnumVariant<commands::brief::HomeCalendarScope>, 2> variants{{
      {commands::brief::HomeCalendarScope::PrimaryOnly, "primary_only",
       " Each connected account's primary calendar was read, and nothing else."},
      {commands::brief::HomeCalendarScope::Unknown, "unknown", " Read side only: a scope this build has never heard of."},
  }};
};

}  // namespace velmoria

namespace velmoria::runtime {

// Any text but "primary_only" is a scope this build cannot name; a value that is no text fails.
template <>
struct WireCodec<commands::brief::HomeCalendarScope> {
  static WireResult<commands::brief::HomeCalendarScope> read(const WireValue& v) {
    if (!v.is_string()) return std::unexpected(wire_type_error(v, "a string"));
    return v.text == "primary_only" ? commands::brief::HomeCalendarScope::PrimaryOnly
                                    : commands::brief::HomeCalendarScope::Unknown;
  }
};

}  // namespace velmoria::runtime
