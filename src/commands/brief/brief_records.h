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
    return std::tuple{field("event_id", &E::event_id),
                      field("title", &E::title),
                      field("start_at", &E::start_at),
                      field("end_at", &E::end_at),
                      field("organizer", &E::organizer),
                      field("html_link", &E::html_link),
                      defaulted_field("account_id", &E::account_id, " The connected account the event came from."),
                      defaulted_field("account_email", &E::account_email, " That account's e-mail address."),
                      defaulted_field("calendar_id", &E::calendar_id, " The calendar the event came from."),
                      defaulted_field("calendar_summary", &E::calendar_summary,
                                      " Empty from a runtime that reads primary calendars only.")};
  }
  bool operator==(const BriefEvent&) const = default;
};

struct BriefEventsResponse {
  std::string tenant_id;
  std::vector<BriefEvent> events;
  std::optional<CalendarDayCoverage> coverage;

  VELMORIA_RECORD(BriefEventsResponse, "")
  static constexpr auto fields() {
    using R = BriefEventsResponse;
    return std::tuple{field("tenant_id", &R::tenant_id), field("events", &R::events), field("coverage", &R::coverage)};
  }
  bool operator==(const BriefEventsResponse&) const = default;
};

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

struct PersonalBrief {
  std::string tenant_id;
  std::vector<PersonalBriefItem> items;
  std::string status;
  std::optional<std::string> reason;
  std::optional<CalendarFailure> failure;
  bool personal_context_available = false;
  std::optional<CalendarDayCoverage> coverage;
  bool capped = false;

  VELMORIA_RECORD(PersonalBrief, "")
  static constexpr auto fields() {
    using B = PersonalBrief;
    return std::tuple{
        field("tenant_id", &B::tenant_id),
        field("items", &B::items, " One item per meeting of the day, each with its context lines."),
        field("status", &B::status,
              " \"ok\" when the brief was assembled from real data; \"unavailable\" when it failed closed. On"
              " \"unavailable\" the interface shows its honest empty state and never renders a partial brief as complete."),
        field("reason", &B::reason,
              " Set only when `status` is \"unavailable\": a short reason for the operator that never holds a secret."),
        defaulted_field("failure", &B::failure,
                        " Present only when the calendar feed answered with its structured 503 failure."),
        field("personal_context_available", &B::personal_context_available,
              " True exactly when a per-user credential was attached, so the personal layer could decrypt; false means"
              " the brain is locked: meetings still render and the card prompts the member to unlock."),
        defaulted_field("coverage", &B::coverage,
                        " Which accounts and calendars the day was assembled from. Null means the runtime did not say;"
                        " the card then shows the coverage as undetermined, never as complete."),
        defaulted_field("capped", &B::capped,
                        " True only when more events came than `max_meetings` and the rest were dropped; a list exactly"
                        " at the cap is not capped.")};
  }
  bool operator==(const PersonalBrief&) const = default;
};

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

struct HomeMeetingEvent {
  std::string event_id;
  std::vector<std::string> attendee_emails;
  std::string title;
  std::string start_at;
  std::string end_at;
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
    return std::tuple{field("event_id", &E::event_id),
                      defaulted_field("attendee_emails", &E::attendee_emails, " The attendees' addresses."),
                      field("title", &E::title),
                      field("start_at", &E::start_at),
                      field("end_at", &E::end_at),
                      field("all_day", &E::all_day),
                      field("kind", &E::kind),
                      field("viewer_response", &E::viewer_response, " The member's response to the invitation."),
                      field("scheduled_participation", &E::scheduled_participation),
                      field("organizer", &E::organizer),
                      field("html_link", &E::html_link),
                      field("source", &E::source, " The feed the event came from."),
                      field("attendance_evidence", &E::attendance_evidence, " Null when there is none."),
                      defaulted_field("account_id", &E::account_id),
                      defaulted_field("account_email", &E::account_email),
                      defaulted_field("calendar_id", &E::calendar_id),
                      defaulted_field("calendar_summary", &E::calendar_summary)};
  }
  bool operator==(const HomeMeetingEvent&) const = default;
};

struct HomeMeetingCoverage {
  std::string status;
  std::string source;
  HomeCalendarScope calendar_scope = HomeCalendarScope::Unknown;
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
                      field("source", &C::source),
                      field("calendar_scope", &C::calendar_scope),
                      defaulted_field("accounts", &C::accounts,
                                      " Which accounts were read, and which were not; empty from a runtime that"
                                      " predates the merged view."),
                      field("fetched_at", &C::fetched_at),
                      field("window_start", &C::window_start),
                      field("window_end", &C::window_end),
                      field("returned_count", &C::returned_count),
                      field("scanned_count", &C::scanned_count),
                      field("has_more", &C::has_more),
                      field("deadline_ms", &C::deadline_ms),
                      field("warnings", &C::warnings)};
  }
  bool operator==(const HomeMeetingCoverage&) const = default;
};

struct HomeMeetingsResponse {
  std::string contract_version;
  std::string tenant_id;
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

struct HomeMeetingItem {
  HomeMeetingEvent event;
  std::vector<BriefContextLine> context;
  std::string context_status;

  VELMORIA_RECORD(HomeMeetingItem, " One meeting card of the Home projection.")
  static constexpr auto fields() {
    using I = HomeMeetingItem;
    return std::tuple{field("event", &I::event), field("context", &I::context),
                      field("context_status", &I::context_status,
                            " \"ready\", \"empty\", \"unavailable\" or \"not_applicable\".")};
  }
  bool operator==(const HomeMeetingItem&) const = default;
};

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
                      field("status", &B::status, " One of \"ok\", \"partial\", \"locked\", \"unavailable\"."),
                      field("reason", &B::reason),
                      field("coverage", &B::coverage, " Always present as a key; null when there is no coverage record.")};
  }
  bool operator==(const HomeMeetingBrief&) const = default;
};

}  // namespace velmoria::commands::brief
