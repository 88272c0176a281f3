// The records of the personal daily brief and of the Home meeting brief: the runtime's replies,
// read strictly, and the answers, every field always written in the order declared here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "commands/brief/coverage_records.h"
#include "core/record.h"

namespace velmoria::commands::brief {

// Serves in both directions: read inside BriefEventsResponse and written again inside
// PersonalBriefItem, so changing a key here changes what is accepted and what is sent. The first
// six members must be present in a reply; the account and calendar members are defaulted and stay
// empty strings when left out.
struct BriefEvent {
  std::string event_id;
  std::string title;
  std::string start_at;
  std::string end_at;
  std::string organizer;
  std::string html_link;
  std::string account_id;
  std::string account_email;
  std::string calendar_id;
  std::string calendar_summary;

  VELMORIA_RECORD(BriefEvent, " One calendar event as the runtime sends it; times are passed through as text.")
  static constexpr auto fields() {
    using E = BriefEvent;
    // Each key is a literal of its own, so renaming a member does not rename its key on the wire.
    return std::tuple{field("event_id", &E::event_id, " The runtime's id of the event."),
                      field("title", &E::title, " The event's title."),
                      field("start_at", &E::start_at, " Start time, as the runtime writes it."),
                      field("end_at", &E::end_at, " End time, as the runtime writes it."),
                      field("organizer", &E::organizer, " The organiser."),
                      field("html_link", &E::html_link, " The event's web link, as the runtime gives it."),
                      defaulted_field("account_id", &E::account_id, " The connected account the event came from."),
                      defaulted_field("account_email", &E::account_email, " That account's e-mail address."),
                      defaulted_field("calendar_id", &E::calendar_id, " The calendar the event came from."),
                      defaulted_field("calendar_summary", &E::calendar_summary,
                                      " Empty from a runtime that reads primary calendars only.")};
  }
  // Compares member by member, with times as plain text: "09:00Z" and "10:00+01:00" on the same
  // date are the same moment but make two unequal events.
  bool operator==(const BriefEvent&) const = default;
};

// The reply behind the daily brief. read_brief_events checks only its shape; comparing `tenant_id`
// with the scope that was asked for is left to the caller.
struct BriefEventsResponse {
  std::string tenant_id;
  std::vector<BriefEvent> events;
  // Stays optional so that "not reported" differs from "incomplete": classify_day gives Unknown
  // for an empty optional, but Partial for a default-built CalendarDayCoverage, whose scope starts
  // as Unknown.
  std::optional<CalendarDayCoverage> coverage;

  VELMORIA_RECORD(BriefEventsResponse, "")
  static constexpr auto fields() {
    using R = BriefEventsResponse;
    return std::tuple{field("tenant_id", &R::tenant_id), field("events", &R::events), field("coverage", &R::coverage)};
  }
  bool operator==(const BriefEventsResponse&) const = default;
};

// Keeps the event nested rather than merged with the context, so the event's keys go out just as
// BriefEvent declares them.
struct PersonalBriefItem {
  BriefEvent event;
  std::vector<BriefContextLine> context;

  VELMORIA_RECORD(PersonalBriefItem, " One meeting of the daily brief with its brain context.")
  static constexpr auto fields() {
    return std::tuple{field("event", &PersonalBriefItem::event, " The event, unchanged."),
                      field("context", &PersonalBriefItem::context, " Brain context for the meeting, possibly empty.")};
  }
  bool operator==(const PersonalBriefItem&) const = default;
};

// One shape serves success and failure, so the card has a record to draw either way. `reason` is
// text for a sentence, while `failure` carries the feed's structured refusal with its code and
// retry advice; both are optional and independent of `status` as far as the type goes, so the code
// that fills the brief must keep them consistent.
struct PersonalBrief {
  std::string tenant_id;
  std::vector<PersonalBriefItem> items;
  std::string status;
  std::optional<std::string> reason;
  std::optional<CalendarFailure> failure;
  // Starts false, so a brief returned early claims no personal context unless code sets it.
  bool personal_context_available = false;
  std::optional<CalendarDayCoverage> coverage;
  bool capped = false;

  VELMORIA_RECORD(PersonalBrief, "")
  static constexpr auto fields() {
    using B = PersonalBrief;
    // Defaulting matters only on reading: a brief without `failure`, `coverage` or `capped` is
    // accepted, while writing still puts out all eight keys.
    return std::tuple{
        field("tenant_id", &B::tenant_id),
        field("items", &B::items),
        field("status", &B::status),
        field("reason", &B::reason),
        defaulted_field("failure", &B::failure),
        field("personal_context_available", &B::personal_context_available),
        defaulted_field("coverage", &B::coverage),
        defaulted_field("capped", &B::capped)};
  }
  bool operator==(const PersonalBrief&) const = default;
};

// Evidence is all or nothing. Once the object is present, each of its five keys is required, and
// since they are plain strings a null `left_at` fails the read just as a missing one does. Having
// no evidence at all is expressed by the optional in HomeMeetingEvent, not by blank members here.
struct HomeAttendanceEvidence {
  std::string kind;
  std::string source;
  std::string observed_at;
  std::string joined_at;
  std::string left_at;

  VELMORIA_RECORD(HomeAttendanceEvidence, " One piece of evidence of the member's attendance.")
  static constexpr auto fields() {
    using H = HomeAttendanceEvidence;
    return std::tuple{field("kind", &H::kind), field("source", &H::source), field("observed_at", &H::observed_at),
                      field("joined_at", &H::joined_at), field("left_at", &H::left_at)};
  }
  bool operator==(const HomeAttendanceEvidence&) const = default;
};

// Wider than BriefEvent and read from a different reply, so the two are not interchangeable.
// home_meeting_body moves each event whole into its card without filtering or sorting, which means
// any member added here reaches the interface as well.
struct HomeMeetingEvent {
  std::string event_id;
  // Defaulted, so an empty list may mean a meeting without attendees or a reply that left the key
  // out; after reading, the two look the same.
  std::vector<std::string> attendee_emails;
  std::string title;
  std::string start_at;
  std::string end_at;
  // The initialiser matters only to events built in code; a reply that omits `all_day` fails to
  // read instead of falling back to false.
  bool all_day = false;
  std::string kind;
  std::string viewer_response;
  bool scheduled_participation = false;
  std::string organizer;
  std::string html_link;
  std::string source;
  std::optional<HomeAttendanceEvidence> attendance_evidence;
  std::string account_id;
  std::string account_email;
  std::string calendar_id;
  std::string calendar_summary;

  VELMORIA_RECORD(HomeMeetingEvent, " One meeting of the Home projection, exactly as the runtime read it.")
  static constexpr auto fields() {
    using E = HomeMeetingEvent;
    return std::tuple{field("event_id", &E::event_id, " The runtime's id of the meeting."),
                      defaulted_field("attendee_emails", &E::attendee_emails, " The attendees' addresses."),
                      field("title", &E::title, " The meeting's title."),
                      field("start_at", &E::start_at, " Start, as the runtime writes it."),
                      field("end_at", &E::end_at, " End, as the runtime writes it."),
                      field("all_day", &E::all_day, " Whether the meeting lasts all day."),
                      field("kind", &E::kind, " The runtime's kind of the event."),
                      field("viewer_response", &E::viewer_response, " The member's response to the invitation."),
                      field("scheduled_participation", &E::scheduled_participation, " Whether the member is scheduled to take part."),
                      field("organizer", &E::organizer, " The organiser."),
                      field("html_link", &E::html_link, " Link to the event in its calendar."),
                      field("source", &E::source, " The feed the event came from."),
                      defaulted_field("attendance_evidence", &E::attendance_evidence, " Null when there is none."),
                      defaulted_field("account_id", &E::account_id, " The connected account the event came from."),
                      defaulted_field("account_email", &E::account_email, " That account's address."),
                      defaulted_field("calendar_id", &E::calendar_id, " The calendar the event came from."),
                      defaulted_field("calendar_summary", &E::calendar_summary, " That calendar's name.")};
  }
  bool operator==(const HomeMeetingEvent&) const = default;
};

// home_meeting_status looks at `status`, `calendar_scope` and `accounts` alone. The counts,
// `has_more` and `warnings` are passed on for display and do not change the verdict: a complete
// primary-only read with every account "ok" is still "ok" when has_more is true.
struct HomeMeetingCoverage {
  std::string status;
  std::string source;
  // Starts at the cautious value: a coverage whose scope was never set is graded "partial". A
  // reply naming a scope this build does not know ends up here too, instead of failing the read.
  HomeCalendarScope calendar_scope = HomeCalendarScope::Unknown;
  // May be empty, and an empty list does not lower the grade by itself: home_meeting_status then
  // decides on `status` and `calendar_scope` alone.
  std::vector<CalendarAccountRead> accounts;
  std::string fetched_at;
  std::string window_start;
  std::string window_end;
  std::uint32_t returned_count = 0;
  std::uint32_t scanned_count = 0;
  bool has_more = false;
  std::uint32_t deadline_ms = 0;
  std::vector<std::string> warnings;

  VELMORIA_RECORD(HomeMeetingCoverage, " What the meetings read covered.")
  static constexpr auto fields() {
    using C = HomeMeetingCoverage;
    return std::tuple{field("status", &C::status, " State of the read; only \"complete\" counts as a finished read."),
                      field("source", &C::source, " The runtime's label for where the read came from."),
                      field("calendar_scope", &C::calendar_scope, " How much of each calendar was read."),
                      defaulted_field("accounts", &C::accounts,
                                      " Which accounts were read, and which were not; empty from a runtime that"
                                      " predates the merged view."),
                      field("fetched_at", &C::fetched_at, " When the runtime read the calendars."),
                      field("window_start", &C::window_start, " The window the runtime applied."),
                      field("window_end", &C::window_end, " The window the runtime applied."),
                      field("returned_count", &C::returned_count, " Meetings returned."),
                      field("scanned_count", &C::scanned_count, " Meetings the runtime looked at."),
                      field("has_more", &C::has_more, " More meetings matched than were returned."),
                      field("deadline_ms", &C::deadline_ms, " The runtime's read deadline in milliseconds."),
                      field("warnings", &C::warnings, " The runtime's notes about the read, passed through as text.")};
  }
  bool operator==(const HomeMeetingCoverage&) const = default;
};

// The first three members identify the reply, and read_meetings checks them before an event is
// used. Unlike the daily reply, `coverage` is not optional here, so a reply without it fails to
// read and there is no "unknown" case to handle later.
struct HomeMeetingsResponse {
  std::string contract_version;
  std::string tenant_id;
  // Starts false, so a record that never had it set fails the identity check in read_meetings.
  bool principal_bound = false;
  std::vector<HomeMeetingEvent> events;
  HomeMeetingCoverage coverage;

  VELMORIA_RECORD(HomeMeetingsResponse, "")
  static constexpr auto fields() {
    using R = HomeMeetingsResponse;
    return std::tuple{field("contract_version", &R::contract_version), field("tenant_id", &R::tenant_id),
                      field("principal_bound", &R::principal_bound), field("events", &R::events),
                      field("coverage", &R::coverage)};
  }
  bool operator==(const HomeMeetingsResponse&) const = default;
};

// `context_status` exists because an empty `context` is ambiguous: it can mean that nothing was
// found or that nothing was looked up. home_meeting_body fills the members by position as event,
// empty list, "not_applicable", so reordering them breaks that call.
struct HomeMeetingItem {
  HomeMeetingEvent event;
  std::vector<BriefContextLine> context;
  std::string context_status;

  VELMORIA_RECORD(HomeMeetingItem, " One meeting card of the Home projection.")
  static constexpr auto fields() {
    using I = HomeMeetingItem;
    return std::tuple{field("event", &I::event, " The meeting exactly as read, nested under this key."), field("context", &I::context, " Brain context lines under the meeting."),
                      field("context_status", &I::context_status,
                            " \"ready\", \"empty\", \"unavailable\" or \"not_applicable\".")};
  }
  bool operator==(const HomeMeetingItem&) const = default;
};

// The status tells which optional members are filled. "locked" has neither reason nor coverage,
// "unavailable" has a reason and no coverage, and "ok" or "partial" have coverage and no reason.
// An empty `items` therefore means a free calendar only beside "ok"; next to the other statuses it
// may just mean that meetings were not read.
struct HomeMeetingBrief {
  std::string tenant_id;
  std::vector<HomeMeetingItem> items;
  std::string status;
  std::optional<std::string> reason;
  std::optional<HomeMeetingCoverage> coverage;

  VELMORIA_RECORD(HomeMeetingBrief, "")
  static constexpr auto fields() {
    using B = HomeMeetingBrief;
    return std::tuple{field("tenant_id", &B::tenant_id), field("items", &B::items),
                      field("status", &B::status),
                      field("reason", &B::reason),
                      field("coverage", &B::coverage)};
  }
  bool operator==(const HomeMeetingBrief&) const = default;
};

}  // namespace velmoria::commands::brief
