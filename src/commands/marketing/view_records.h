// The read-only views of the marketing desk: the analytics brief, the proposed editorial calendar
// and the team's KPI view. Passed through field for field; a value the runtime did not give stays
// null (a flag false, a list empty) all the way to the interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"
#include "core/record.h"

namespace velmoria::commands::marketing {

using OptText = std::optional<std::string>;
using OptNumber = std::optional<double>;

// The members are all optional, so what the runtime left out can be told from what it sent as
// empty or zero.
struct AnalyticsBriefSource {
  OptText source, status, detail;
  // A count of 0 says the source contributed no points; an empty optional says the runtime gave no
  // count. Showing both as 0 would lose that difference.
  std::optional<std::uint32_t> point_count;
  VELMORIA_RECORD(AnalyticsBriefSource, " One source's status in the brief; an errored source gives no numbers.")
  static constexpr auto fields() {
    using S = AnalyticsBriefSource;
    // `status` stays free text and not an enum, so a word that is new to this code is carried on
    // to the interface. Code that switches on it needs a default branch.
    return std::tuple{field("source", &S::source, " The source's name; the YouTube source's entry carries the channel's setup state."), field("status", &S::status, " ok, error, unconfigured, setup, or a later word."),
                      field("detail", &S::detail, " The runtime's explanation for this source's status."), field("point_count", &S::point_count, " The number of data points the source contributed.")};
  }
};

// One row type serves both the `metrics` and the `flagged` list of the brief. The numbers arrive
// ready made and nothing here recomputes them: with `previous` 200 and `current` 250, a
// `pct_change` of 25 is the matching value.
struct AnalyticsBriefMetric {
  OptText key, label, source;
  // Each number is optional by itself, so test the one you are about to read. A metric may have a
  // current value and still lack the previous value or the change, as when there is no earlier run
  // to compare with.
  OptNumber current, previous, pct_change;
  OptText direction;
  // A plain bool, so a flag the runtime left out and one it sent as false look the same from here
  // on.
  bool flagged = false;
  OptText reason;
  VELMORIA_RECORD(AnalyticsBriefMetric, " One metric; its numbers are null when its source errored.")
  static constexpr auto fields() {
    using S = AnalyticsBriefMetric;
    return std::tuple{field("key", &S::key, " The metric's key."), field("label", &S::label, " The metric's display label."), field("source", &S::source, " The source the metric came from."),
                      field("current", &S::current, " This run's value."), field("previous", &S::previous, " The previous run's value."), field("pct_change", &S::pct_change, " The change from `previous` to `current`, in percent."),
                      field("direction", &S::direction, " The runtime's word for the direction of the change."), defaulted_field("flagged", &S::flagged, " True when the change needs the member's call."),
                      field("reason", &S::reason, " The runtime's reason text for the metric.")};
  }
};

// A suggestion carried inside the brief. Its members are optional, so a record may lack its
// channel or its value, and a consumer has to check both before offering it to the member.
struct AnalyticsProposedChannelPerformance {
  OptText channel, metric;
  OptNumber value;
  OptText period;
  VELMORIA_RECORD(AnalyticsProposedChannelPerformance, " A proposed channel-performance record; nothing is written for it.")
  static constexpr auto fields() {
    using S = AnalyticsProposedChannelPerformance;
    return std::tuple{field("channel", &S::channel), field("metric", &S::metric), field("value", &S::value),
                      field("period", &S::period)};
  }
};

// One row of the table in AnalyticsBriefYouTube. The measures differ in unit: an average view of
// 90 seconds on a video of 300 seconds goes with an average percentage of 30, not 0.3.
struct AnalyticsBriefYouTubeVideo {
  OptText video_id, title, published_at;
  // Counts such as `views` share the double type with the averages. A double holds whole numbers
  // exactly up to 2^53, so counts of this kind lose nothing, but formatting code has to drop the
  // decimals itself.
  OptNumber views, estimated_minutes_watched, average_view_duration_s, average_view_percentage, subscribers_gained,
      impressions_ctr;
  VELMORIA_RECORD(AnalyticsBriefYouTubeVideo, " One video's trailing-window metrics; null means not measured.")
  static constexpr auto fields() {
    using S = AnalyticsBriefYouTubeVideo;
    return std::tuple{field("video_id", &S::video_id, " YouTube's id of the video."), field("title", &S::title, " The video's title; null when it was not returned, never made up."), field("published_at", &S::published_at, " When the video was published; null when it was not returned, never made up."),
                      field("views", &S::views, " Views in the window."), field("estimated_minutes_watched", &S::estimated_minutes_watched, " Estimated minutes watched in the window."),
                      field("average_view_duration_s", &S::average_view_duration_s, " Average view duration, in seconds."),
                      field("average_view_percentage", &S::average_view_percentage, " Average share of the video watched, in percent."),
                      field("subscribers_gained", &S::subscribers_gained, " Subscribers gained in the window."), field("impressions_ctr", &S::impressions_ctr, " The impressions click-through rate; null means not measured, never zero.")};
  }
};

// Holds the window once for the whole table, so the rows in `videos` have no dates of their own
// beyond `published_at` and mean little when separated from `start_date` and `end_date`.
struct AnalyticsBriefYouTube {
  OptText source, measured_at, start_date, end_date;
  std::optional<std::uint32_t> window_days;
  // Text here, while the member of the same name on a video row is a number. This one describes
  // the state of the measurement for the channel, so it must not be parsed or averaged as a rate.
  OptText impressions_ctr;
  std::vector<AnalyticsBriefYouTubeVideo> videos;
  VELMORIA_RECORD(AnalyticsBriefYouTube, " The per-video YouTube table of one run.")
  static constexpr auto fields() {
    using S = AnalyticsBriefYouTube;
    return std::tuple{field("source", &S::source, " Where the table's numbers came from."), field("measured_at", &S::measured_at, " When the table was measured."),
                      field("start_date", &S::start_date, " First day of the trailing window."), field("end_date", &S::end_date, " Last day of the trailing window."),
                      field("window_days", &S::window_days, " Length of the trailing window in days."), field("impressions_ctr", &S::impressions_ctr, " The channel's impressions click-through state; \"not_measured\" while reach is not read."),
                      defaulted_field("videos", &S::videos, " One row per video.")};
  }
};

// Root of the analytics data, used in two ways: parse_analytics_brief_run reads a reply body
// straight into it, while the cached read finds it inside AnalyticsBriefLatestWire. A change to a
// key here therefore affects both replies.
struct MarketingAnalyticsBrief {
  OptText tenant_id, generated_at, previous_generated_at;
  // Separate from the `window_days` of the YouTube table, which has its own trailing window. Do
  // not label one with the length of the other.
  std::optional<std::uint32_t> lookback_days;
  std::vector<AnalyticsBriefSource> sources;
  std::vector<AnalyticsBriefMetric> metrics;
  // Holds full rows of its own, not references into `metrics`. A flagged metric thus appears in
  // both lists, and an interface that prints one after the other shows it twice.
  std::vector<AnalyticsBriefMetric> flagged;
  bool degraded = false;
  OptNumber flag_threshold_pct;
  std::vector<AnalyticsProposedChannelPerformance> proposed_channel_performance;
  // An empty optional means there is no table at all, whereas a table with an empty `videos` list
  // is a measurement without rows.
  std::optional<AnalyticsBriefYouTube> youtube;
  VELMORIA_RECORD(MarketingAnalyticsBrief, " A workspace's deterministic growth brief, as the runtime computed it.")
  static constexpr auto fields() {
    using S = MarketingAnalyticsBrief;
    return std::tuple{field("tenant_id", &S::tenant_id, " The workspace the brief belongs to, as the runtime names it."), field("generated_at", &S::generated_at, " When this brief was computed, as the runtime writes it."),
                      field("previous_generated_at", &S::previous_generated_at, " The prior run's timestamp that the deltas are measured against; null on the first run."),
                      field("lookback_days", &S::lookback_days, " The look-back window in days that the runtime used."), defaulted_field("sources", &S::sources, " One entry per source the runtime consulted."),
                      defaulted_field("metrics", &S::metrics, " Every metric of the brief."), defaulted_field("flagged", &S::flagged, " The subset of `metrics` whose `flagged` is true: what needs the member's call."),
                      defaulted_field("degraded", &S::degraded, " True when a configured source errored: a partial brief."),
                      field("flag_threshold_pct", &S::flag_threshold_pct, " The flagging threshold, in percent, that the runtime applied to this brief; shown, never applied\n"
                        " by the back end."),
                      defaulted_field("proposed_channel_performance", &S::proposed_channel_performance, " Proposed channel-performance records."),
                      field("youtube", &S::youtube, " Null when YouTube was not measured.")};
  }
};

// Envelope of the cached read alone. parse_analytics_brief_latest unwraps it, and a null `brief`
// comes out as a successful result holding nothing, not as an error.
struct AnalyticsBriefLatestWire {
  std::optional<MarketingAnalyticsBrief> brief;
  VELMORIA_RECORD(AnalyticsBriefLatestWire, " The cached brief reply.")
  static constexpr auto fields() { return std::tuple{field("brief", &AnalyticsBriefLatestWire::brief)}; }
};

// Each member is text, the date included: nothing here parses it or checks it against the
// calendar's window. Sorting or grouping by day has to allow for a slot whose `date` is empty.
struct EditorialCalendarSlot {
  OptText date, channel, idea_ref, angle, content_format, rationale, idea_status;
  VELMORIA_RECORD(EditorialCalendarSlot, " One proposed slot; display text passed through.")
  static constexpr auto fields() {
    using S = EditorialCalendarSlot;
    return std::tuple{field("date", &S::date), field("channel", &S::channel),
                      field("idea_ref", &S::idea_ref, " The sha8 of the placed content idea."), field("angle", &S::angle),
                      field("content_format", &S::content_format), field("rationale", &S::rationale),
                      field("idea_status", &S::idea_status,
                            " The placed idea's own status when disclosed; absent is absent, never inferred.")};
  }
};

// Read directly from the reply body by parse_editorial_calendar, with no envelope, so a reply is
// either a calendar or an error and there is no "none yet" result as there is for the cached
// brief.
struct EditorialCalendar {
  OptText tenant_id, window_start, window_end, cadence;
  std::vector<EditorialCalendarSlot> slots;
  // Empty means the runtime gave no count, which differs from a count of 0, such as no candidate
  // having been suppressed.
  std::optional<std::uint32_t> candidates_considered, suppressed_by_taste;
  std::vector<std::string> channels_ranked;
  bool degraded = false;
  // Kept as raw Json without a record of its own, so its keys can change without a change to this
  // struct, and no code should rely on a given key being there.
  std::optional<Json> taste_summary;  // opaque; none when the runtime sent none or null
  VELMORIA_RECORD(EditorialCalendar, " A proposed editorial calendar; nothing is written for it.")
  static constexpr auto fields() {
    using S = EditorialCalendar;
    // The optional members go through `defaulted_field` here, and the default of an optional is
    // empty, so they still do not turn into "" or 0.
    return std::tuple{defaulted_field("tenant_id", &S::tenant_id), defaulted_field("window_start", &S::window_start),
                      defaulted_field("window_end", &S::window_end), defaulted_field("cadence", &S::cadence),
                      defaulted_field("slots", &S::slots, " The proposed slots."), defaulted_field("candidates_considered", &S::candidates_considered),
                      defaulted_field("suppressed_by_taste", &S::suppressed_by_taste),
                      defaulted_field("channels_ranked", &S::channels_ranked), defaulted_field("degraded", &S::degraded),
                      defaulted_field("taste_summary", &S::taste_summary, " Opaque; passed on as the runtime gave it.")};
  }
};

// The three plain strings cannot show that they were missing, only that they are empty. The
// optional ones can, and `value` is the one that matters: a null reading has to be shown as
// unknown and not as 0.
struct TeamKpiReading {
  std::string name, metric, status;
  OptNumber value;
  // The unit travels apart from the number and may be missing even when `value` is present.
  OptText unit, source, as_of, detail;
  VELMORIA_RECORD(TeamKpiReading, " One KPI as the runtime resolved it.")
  static constexpr auto fields() {
    using S = TeamKpiReading;
    return std::tuple{defaulted_field("name", &S::name), defaulted_field("metric", &S::metric),
                      defaulted_field("status", &S::status),
                      field("value", &S::value), field("unit", &S::unit), field("source", &S::source),
                      field("as_of", &S::as_of), field("detail", &S::detail)};
  }
};

// Middle level of the team view: TeamKpiView holds roles, and each role holds its readings.
struct TeamRoleView {
  std::string role;
  // `reports_to` is plain text, and nothing checks that it names a role in the same view. Code
  // that builds a tree from it has to cope with a name that is not found and with a loop.
  OptText holder, reports_to;
  std::vector<TeamKpiReading> kpis;
  VELMORIA_RECORD(TeamRoleView, " One role on the team; a null holder is an open role.")
  static constexpr auto fields() {
    using S = TeamRoleView;
    return std::tuple{defaulted_field("role", &S::role), field("holder", &S::holder),
                      field("reports_to", &S::reports_to), defaulted_field("kpis", &S::kpis)};
  }
};

// An empty `roles` list is still a view, distinct from the absent view that TeamKpisWire can
// express.
struct TeamKpiView {
  std::string team;
  OptText generated_at;
  std::vector<TeamRoleView> roles;
  VELMORIA_RECORD(TeamKpiView, " The marketing team's roles, holders and KPIs.")
  static constexpr auto fields() {
    using S = TeamKpiView;
    return std::tuple{defaulted_field("team", &S::team), defaulted_field("generated_at", &S::generated_at),
                      defaulted_field("roles", &S::roles, " One entry per role.")};
  }
};

// Envelope that parse_team_kpis unwraps, passing a null `view` on as a successful empty result.
struct TeamKpisWire {
  std::optional<TeamKpiView> view;
  VELMORIA_RECORD(TeamKpisWire, " The team view reply.")
  static constexpr auto fields() { return std::tuple{field("view", &TeamKpisWire::view)}; }
};

}  // namespace velmoria::commands::marketing
