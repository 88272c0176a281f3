// The Home command centre as the interface receives it: four sections (attention, KPI tiles,
// approvals, one page of activity), each with its coverage, sealed to one workspace and one
// contract version. Records are written with every key, absent optional values as null.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::home {

// Unknown stands both for the listed word "unknown" and for any word the reader does not list, and
// the two cannot be told apart afterwards. A new kind needs a line in its EnumTraits below to be
// read as itself, and kAttentionKinds in home_commands.h names the same four known kinds.
enum class AttentionKind { Approval, SourceIssue, Kpi, Task, Unknown };
// Shared by attention rows, approvals and activity entries; KPI tiles have their own, narrower
// list.
enum class HomeDestination { Brain, Connect, ChiefOfStaff, Home, KpiSettings, Sales, External, Unknown };
// Has no Unknown value, so a new coverage word fails the whole reply and not just the section it
// describes.
enum class HomeCoverageStatus { Complete, Partial, Unavailable, Hidden, Unconfigured };
// Says which way is better for a reading, while KpiTrend says which way it moved: Lower with Down
// is an improvement.
enum class KpiDirection { Higher, Lower };
// Unknown is an ordinary answer here, not a fallback: "unknown" reads, "sideways" fails the reply.
enum class KpiTrend { Up, Down, Flat, Unknown };
// As with KpiTrend, Unknown must be sent as such and does not absorb unlisted words.
enum class KpiStatus { OnTrack, AtRisk, OffTrack, Unknown };
enum class KpiFreshness { Current, Stale };
// Three of the HomeDestination pages under the same wire words, but a separate type: a value of
// one does not convert to the other.
enum class HomeKpiDestination { KpiSettings, Sales, Brain };
// Overlaps HomeActionableKind in the word "decision" alone, so the two cannot be mapped by name.
enum class ApprovalObjectKind { Task, Decision, Proposal, Approval };
// Used twice: read from an approval, where null is allowed, and passed as the optional destination
// when an approval is confirmed.
enum class HomeActionableKind { Todo, Idea, Decision, CrmDelta };
// Serves both directions: the runtime lists these in `allowed_actions`, and mutate_home_approval
// takes one as the action to carry out.
enum class ApprovalAction { Confirm, Dismiss };
enum class HomeActivityStatus { Succeeded, Failed, NeedsAction };
// Declared from most to least important, so the underlying numbers grow as importance falls: High
// is 0, Normal 1, Low 2. An ascending sort puts High first.
enum class HomeImportance { High, Normal, Low };
enum class HomeSeenState { FirstVisit, Established };

// The same record sits in all four sections. It is what tells an empty list that is complete from
// one that is hidden, unavailable or not configured.
struct HomeCoverage {
  std::string source;
  // The initial value matters for a record built in code; when read from a reply the key is
  // required, so a missing status is an error and not Complete.
  HomeCoverageStatus status = HomeCoverageStatus::Complete;
  std::string checked_at;
  // Taken as sent and not compared with the list: a section with 3 items and an `item_count` of 5
  // reads without error.
  std::uint32_t item_count = 0;
  bool has_more = false;
  // Empty when the runtime gives no warning, which is different from a warning with empty text.
  std::optional<std::string> warning;

  VELMORIA_RECORD(HomeCoverage, " How complete one section of the Home command centre is.")
  static constexpr auto fields() {
    // A tuple because each entry has its own member type. Reading a reply goes by
    // coverage_fields() in home_reader.cpp and not by this list, so a new member needs an entry in
    // both or it keeps its initial value. The same holds for the other records here.
    return std::tuple{field("source", &HomeCoverage::source), field("status", &HomeCoverage::status),
                      field("checked_at", &HomeCoverage::checked_at), field("item_count", &HomeCoverage::item_count),
                      field("has_more", &HomeCoverage::has_more), field("warning", &HomeCoverage::warning)};
  }
  // Compares member by member; an empty optional equals another empty one but not one holding an
  // empty string.
  bool operator==(const HomeCoverage&) const = default;
};

// Reading keeps a row whose kind or destination is newer than this client, so code that switches
// on either must handle Unknown.
struct HomeAttention {
  std::string id;
  AttentionKind kind = AttentionKind::Unknown;
  std::string title;
  std::string context;
  std::string why_now;
  // Kept as text and not parsed on reading, so nothing here guarantees that it is a valid time or
  // that two rows can be compared by it.
  std::optional<std::string> due_at;
  // Signed, so negative numbers read; a number outside the 32-bit range, such as 3000000000, fails
  // the reply.
  std::int32_t priority = 0;
  HomeDestination destination = HomeDestination::Unknown;
  std::string resource_id;
  std::optional<std::string> owner;
  // Not tied to `destination` when read: an External row may arrive without a link, so the empty
  // case has to be handled.
  std::optional<std::string> href;

  VELMORIA_RECORD(HomeAttention, " One row that needs the member's attention now.")
  static constexpr auto fields() {
    return std::tuple{
        field("id", &HomeAttention::id, " Row identifier."),
        field("kind", &HomeAttention::kind, " What kind of attention the row is."),
        field("title", &HomeAttention::title, " Row title."),
        field("context", &HomeAttention::context, " The source label the runtime chose; never re-mapped."),
        field("why_now", &HomeAttention::why_now, " Why the row needs attention now."),
        field("due_at", &HomeAttention::due_at, " Due time text."),
        field("priority", &HomeAttention::priority, " The row's priority number; passed through."),
        field("destination", &HomeAttention::destination, " Where the row leads in the interface."),
        field("resource_id", &HomeAttention::resource_id, " Identifier of the record the row is about."),
        field("owner", &HomeAttention::owner, " Whose work it is, only when the source names someone."),
        field("href", &HomeAttention::href, " The outside system's link; opened only for `external` rows and https.")};
  }
  bool operator==(const HomeAttention&) const = default;
};

// The member names `items` and `coverage` are relied on: the section_fields template in
// home_reader.cpp takes &Section::items and &Section::coverage, so renaming either breaks its
// compilation. This also holds for the KPI and approval sections.
struct HomeAttentionSection {
  std::vector<HomeAttention> items;
  HomeCoverage coverage;
  VELMORIA_RECORD(HomeAttentionSection, "")
  static constexpr auto fields() {
    return std::tuple{field("items", &HomeAttentionSection::items), field("coverage", &HomeAttentionSection::coverage)};
  }
  bool operator==(const HomeAttentionSection&) const = default;
};

// Readings are strings so that the runtime decides rounding and format. Equality therefore
// compares wording: "1.0" and "1" make two different tiles.
struct HomeKpi {
  std::string id;
  std::string label;
  std::string value;
  std::string unit;
  std::string period;
  // Empty when the tile has no target; `delta` and `driver` work the same way, and each can be
  // missing independently of the others.
  std::optional<std::string> target;
  // A required key in a reply, so Higher as the initial value does not stand in for a direction
  // the runtime left out.
  KpiDirection direction = KpiDirection::Higher;
  std::optional<std::string> delta;
  KpiTrend trend = KpiTrend::Unknown;
  // Sent separately from `status_text`, and the reader does not compare the two; logic should go
  // by this value and display by the text.
  KpiStatus status = KpiStatus::Unknown;
  std::string status_text;
  // Also paired with a worded text that is read independently. There is no third value for a
  // reading whose age is not known.
  KpiFreshness freshness = KpiFreshness::Current;
  std::string freshness_text;
  std::optional<std::string> driver;
  std::string observed_at;
  std::string source;
  // Has no Unknown to start from, unlike the destination of the other rows, so a tile built in
  // code points to the KPI settings until it is set.
  HomeKpiDestination destination = HomeKpiDestination::KpiSettings;

  VELMORIA_RECORD(HomeKpi, " One KPI tile; every reading is display text from the runtime.")
  static constexpr auto fields() {
    return std::tuple{field("id", &HomeKpi::id, " Tile identifier."),
                      field("label", &HomeKpi::label, " Tile label."),
                      field("value", &HomeKpi::value, " The current reading, as display text."),
                      field("unit", &HomeKpi::unit, " Unit text."),
                      field("period", &HomeKpi::period, " The period the reading covers, as text."),
                      field("target", &HomeKpi::target, " Target, as display text."),
                      field("direction", &HomeKpi::direction, " \"higher\" or \"lower\", the same two words as the configured binding's direction."),
                      field("delta", &HomeKpi::delta, " Change of the reading, as display text."),
                      field("trend", &HomeKpi::trend, " Movement of the reading."),
                      field("status", &HomeKpi::status, " Status of the reading."),
                      field("status_text", &HomeKpi::status_text, " The status worded for the tile."),
                      field("freshness", &HomeKpi::freshness, " Whether the reading is current."),
                      field("freshness_text", &HomeKpi::freshness_text, " The freshness worded for the tile."),
                      field("driver", &HomeKpi::driver, " Text on what drove the reading."),
                      field("observed_at", &HomeKpi::observed_at, " When the reading was taken; passed through unparsed."),
                      field("source", &HomeKpi::source, " Where the reading comes from."),
                      field("destination", &HomeKpi::destination, " Where the tile leads (below).")};
  }
  bool operator==(const HomeKpi&) const = default;
};

// Read through the shared section table, with kpi_fields() for its items; one tile that fails to
// read fails the reply, not just this section.
struct HomeKpiSection {
  std::vector<HomeKpi> items;
  HomeCoverage coverage;
  VELMORIA_RECORD(HomeKpiSection, "")
  static constexpr auto fields() {
    return std::tuple{field("items", &HomeKpiSection::items), field("coverage", &HomeKpiSection::coverage)};
  }
  bool operator==(const HomeKpiSection&) const = default;
};

// Confirming or dismissing takes the workspace, `capture_id` and `item_id`; `id` identifies the
// row and is not among the arguments of either action.
struct HomeApproval {
  std::string id;
  std::string capture_id;
  std::string item_id;
  std::string version;
  ApprovalObjectKind object_kind = ApprovalObjectKind::Task;
  // Look here first and fall back to `object_kind` when it is empty. Empty means null or absent,
  // not a word this client does not know, since such a word fails the reply.
  std::optional<HomeActionableKind> actionable_kind;
  std::string title;
  std::string consequence;
  std::string requester;
  std::string owner;
  std::optional<std::string> requested_at;
  std::optional<std::string> due_at;
  // Text like the other times. Reading does not compare it with the clock, so an item that has
  // already lapsed still reads as a normal row.
  std::optional<std::string> expires_at;
  std::string why_now;
  std::string source;
  std::string source_ref;
  // May be empty, which offers no action at all, and repeats are kept as sent. Test for the
  // presence of an action and do not rely on its position.
  std::vector<ApprovalAction> allowed_actions;
  HomeDestination destination = HomeDestination::Unknown;

  VELMORIA_RECORD(HomeApproval, " One item waiting for the member's decision.")
  static constexpr auto fields() {
    return std::tuple{field("id", &HomeApproval::id, " The approval row's identifier."),
                      field("capture_id", &HomeApproval::capture_id, " First of the two references that name the actionable at the runtime; sent back by both actions."),
                      field("item_id", &HomeApproval::item_id, " Second reference; sent back by both actions."),
                      field("version", &HomeApproval::version, " The item's version as the runtime states it; carried to the interface, not sent back by the\n"
                        " actions."),
                      field("object_kind", &HomeApproval::object_kind, " The coarse kind of the item."),
                      field("actionable_kind", &HomeApproval::actionable_kind,
                            " The unfolded kind; null from an older runtime, when `object_kind` stands in."),
                      field("title", &HomeApproval::title, " The item's title."),
                      field("consequence", &HomeApproval::consequence, " The runtime's statement of the item's consequence."),
                      field("requester", &HomeApproval::requester, " Who asked for the decision."),
                      field("owner", &HomeApproval::owner, " Whose decision it is."),
                      field("requested_at", &HomeApproval::requested_at, " When it was asked, as the runtime writes it."),
                      field("due_at", &HomeApproval::due_at, " When it is due."),
                      field("expires_at", &HomeApproval::expires_at, " When it lapses."),
                      field("why_now", &HomeApproval::why_now, " Why it is shown now."),
                      field("source", &HomeApproval::source, " The source label the runtime chose."),
                      field("source_ref", &HomeApproval::source_ref, " The runtime's reference into that source."),
                      field("allowed_actions", &HomeApproval::allowed_actions, " The actions the runtime offers for this item."),
                      field("destination", &HomeApproval::destination, " Where in the desktop the item leads.")};
  }
  bool operator==(const HomeApproval&) const = default;
};

// The three list-and-coverage sections have the same shape but are separate types, which gives
// each its own field table and record name.
struct HomeApprovalSection {
  std::vector<HomeApproval> items;
  HomeCoverage coverage;
  VELMORIA_RECORD(HomeApprovalSection, "")
  static constexpr auto fields() {
    return std::tuple{field("items", &HomeApprovalSection::items), field("coverage", &HomeApprovalSection::coverage)};
  }
  bool operator==(const HomeApprovalSection&) const = default;
};

// Outcome, importance and destination are enums to decide on; the remaining members are text
// carried through as the runtime wrote it.
struct HomeActivity {
  // Any string reads here. The length and character rule of valid_cursor is a separate check:
  // "abc" is accepted as an entry's cursor but is too short for that function, which wants at
  // least 10 bytes.
  std::string cursor;
  std::string actor;
  std::string summary;
  std::string detail;
  std::string object_label;
  // A string and not ApprovalObjectKind, so kinds unknown to this client pass through unchanged.
  std::string object_kind;
  HomeDestination destination = HomeDestination::Unknown;
  std::string resource_id;
  // NeedsAction is a third outcome, so a test for "not Failed" does not mean the activity
  // succeeded.
  HomeActivityStatus status = HomeActivityStatus::Succeeded;
  std::string status_text;
  std::string source;
  std::string source_ref;
  std::string group_id;
  // Normal is the initial value for an entry built in code; a reply must state the importance.
  HomeImportance importance = HomeImportance::Normal;
  std::string occurred_at;

  VELMORIA_RECORD(HomeActivity, " One entry of the workspace's recent activity.")
  static constexpr auto fields() {
    return std::tuple{field("cursor", &HomeActivity::cursor, " The entry's cursor, as the runtime hands it out; the seen mark sends a cursor of this kind."),
                      field("actor", &HomeActivity::actor, " Who or what acted."),
                      field("summary", &HomeActivity::summary, " One-line summary."),
                      field("detail", &HomeActivity::detail, " Longer text."),
                      field("object_label", &HomeActivity::object_label, " Label of the object acted on."),
                      field("object_kind", &HomeActivity::object_kind, " Kind of that object, free text as the runtime writes it (not a closed vocabulary)."),
                      field("destination", &HomeActivity::destination, " Where in the desktop the entry leads."),
                      field("resource_id", &HomeActivity::resource_id, " The runtime's identifier of the object."),
                      field("status", &HomeActivity::status, " Outcome of the activity."),
                      field("status_text", &HomeActivity::status_text, " The outcome in words."),
                      field("source", &HomeActivity::source, " The source label the runtime chose."),
                      field("source_ref", &HomeActivity::source_ref, " The runtime's reference into that source."),
                      field("group_id", &HomeActivity::group_id, " Key of the group the entry belongs to."),
                      field("importance", &HomeActivity::importance, " How prominently to show it."),
                      field("occurred_at", &HomeActivity::occurred_at, " When it happened, as the runtime writes it.")};
  }
  bool operator==(const HomeActivity&) const = default;
};

// Holds one page of entries, which is why it has a cursor and a seen state that the other sections
// lack.
struct HomeActivitySection {
  std::vector<HomeActivity> items;
  HomeCoverage coverage;
  HomeSeenState seen_state = HomeSeenState::FirstVisit;
  // Belongs to the page as a whole, apart from the cursor each entry carries. It is empty when the
  // runtime hands out none.
  std::optional<std::string> next_cursor;
  // Empty means the runtime gave no count, and 0 means it counted none; treating empty as 0 would
  // lose that difference.
  std::optional<std::uint32_t> unseen_count;
  VELMORIA_RECORD(HomeActivitySection, "")
  static constexpr auto fields() {
    return std::tuple{field("items", &HomeActivitySection::items),
                      field("coverage", &HomeActivitySection::coverage),
                      field("seen_state", &HomeActivitySection::seen_state),
                      field("next_cursor", &HomeActivitySection::next_cursor),
                      field("unseen_count", &HomeActivitySection::unseen_count)};
  }
  bool operator==(const HomeActivitySection&) const = default;
};

// The first three members form the seal that parse_home_command_center checks before it returns
// the record; the rest is content.
struct HomeCommandCenter {
  std::string contract_version;
  std::string tenant_id;
  // Starts false, so a record whose binding was not stated cannot pass the seal by default.
  bool principal_bound = false;
  std::string generated_at;
  // Carried as data for the interface; the time limit of the call itself comes from call_limit()
  // and not from here.
  std::uint32_t deadline_ms = 0;
  // The four sections are plain members, not optionals: a reply that leaves one out fails, and a
  // section the runtime could not fill has to say so through its coverage.
  HomeAttentionSection attention;
  HomeKpiSection kpis;
  HomeApprovalSection approvals;
  HomeActivitySection activity;

  VELMORIA_RECORD(HomeCommandCenter, "")
  static constexpr auto fields() {
    return std::tuple{field("contract_version", &HomeCommandCenter::contract_version),
                      field("tenant_id", &HomeCommandCenter::tenant_id),
                      field("principal_bound", &HomeCommandCenter::principal_bound),
                      field("generated_at", &HomeCommandCenter::generated_at),
                      field("deadline_ms", &HomeCommandCenter::deadline_ms),
                      field("attention", &HomeCommandCenter::attention),
                      field("kpis", &HomeCommandCenter::kpis),
                      field("approvals", &HomeCommandCenter::approvals),
                      field("activity", &HomeCommandCenter::activity)};
  }
  // Includes `generated_at`, so two replies with the same rows but made at different times compare
  // unequal.
  bool operator==(const HomeCommandCenter&) const = default;
};

}  // namespace velmoria::commands::home

namespace velmoria {

// Supplies what the enum descriptions below have in common. The alias `E` is used by the
// `variants` that follow, so the macro has to come first in each struct. #Type turns the argument
// into the name text, and where() reports the place the macro is used, not this definition,
// because it expands there. The macro is undefined at the end to keep it out of files that include
// this header.
#define VELMORIA_HOME_ENUM(Type, docs_text)                                        \
  using E = commands::home::Type;                                                   \
  static constexpr std::string_view name = #Type;                                   \
  static constexpr std::string_view docs = docs_text;                               \
  static constexpr std::source_location where() { return std::source_location::current(); }

// The words in `variants` are what wire_enum compares with, exactly and in order, returning the
// first match: "approval" reads, "Approval" does not. The specialisations sit in namespace
// velmoria, outside commands::home, because that is where EnumTraits belongs.
template <>
struct EnumTraits<commands::home::AttentionKind> {
  VELMORIA_HOME_ENUM(AttentionKind, " What kind of attention a row is; `unknown` reads any newer kind.")
  static constexpr std::array variants{EnumVariant<E>{E::Approval, "approval"}, EnumVariant<E>{E::SourceIssue, "source_issue"},
                                       EnumVariant<E>{E::Kpi, "kpi"}, EnumVariant<E>{E::Task, "task"},
                                       EnumVariant<E>{E::Unknown, "unknown"}};
};
// The array takes its size from the entries, so an enum value left out here still compiles; its
// word would then be read as Unknown for this enum, and as an error for one without a fallback.
template <>
struct EnumTraits<commands::home::HomeDestination> {
  VELMORIA_HOME_ENUM(HomeDestination,
                     " Where a Home row leads; `external` rows lead to their `href`, `unknown` reads any newer page.")
  static constexpr std::array variants{
      EnumVariant<E>{E::Brain, "brain"},       EnumVariant<E>{E::Connect, "connect"},
      EnumVariant<E>{E::ChiefOfStaff, "chief_of_staff"}, EnumVariant<E>{E::Home, "home"},
      EnumVariant<E>{E::KpiSettings, "kpi_settings"}, EnumVariant<E>{E::Sales, "sales"},
      EnumVariant<E>{E::External, "external"}, EnumVariant<E>{E::Unknown, "unknown"}};
};
// The words are the contract with the runtime and the enumerator names are not: renaming
// Unconfigured is a local change, while changing "unconfigured" makes existing replies fail.
template <>
struct EnumTraits<commands::home::HomeCoverageStatus> {
  VELMORIA_HOME_ENUM(HomeCoverageStatus, "")
  static constexpr std::array variants{EnumVariant<E>{E::Complete, "complete"}, EnumVariant<E>{E::Partial, "partial"},
                                       EnumVariant<E>{E::Unavailable, "unavailable"}, EnumVariant<E>{E::Hidden, "hidden"},
                                       EnumVariant<E>{E::Unconfigured, "unconfigured"}};
};
template <>
struct EnumTraits<commands::home::KpiDirection> {
  VELMORIA_HOME_ENUM(KpiDirection, "")
  static constexpr std::array variants{EnumVariant<E>{E::Higher, "higher"}, EnumVariant<E>{E::Lower, "lower"}};
};
// "unknown" is listed as a word of its own, since kpi_fields() gives this enum no fallback to
// supply it.
template <>
struct EnumTraits<commands::home::KpiTrend> {
  VELMORIA_HOME_ENUM(KpiTrend, "")
  static constexpr std::array variants{EnumVariant<E>{E::Up, "up"}, EnumVariant<E>{E::Down, "down"},
                                       EnumVariant<E>{E::Flat, "flat"}, EnumVariant<E>{E::Unknown, "unknown"}};
};
// Names of two words are joined with an underscore on the wire, so OnTrack reads from "on_track"
// and not from "ontrack".
template <>
struct EnumTraits<commands::home::KpiStatus> {
  VELMORIA_HOME_ENUM(KpiStatus, "")
  static constexpr std::array variants{EnumVariant<E>{E::OnTrack, "on_track"}, EnumVariant<E>{E::AtRisk, "at_risk"},
                                       EnumVariant<E>{E::OffTrack, "off_track"}, EnumVariant<E>{E::Unknown, "unknown"}};
};
template <>
struct EnumTraits<commands::home::KpiFreshness> {
  VELMORIA_HOME_ENUM(KpiFreshness, "")
  static constexpr std::array variants{EnumVariant<E>{E::Current, "current"}, EnumVariant<E>{E::Stale, "stale"}};
};
// Adding a tile page means adding it here and to the enum; its presence in HomeDestination does
// not carry over.
template <>
struct EnumTraits<commands::home::HomeKpiDestination> {
  VELMORIA_HOME_ENUM(HomeKpiDestination, " The page a KPI tile leads to.")
  static constexpr std::array variants{EnumVariant<E>{E::KpiSettings, "kpi_settings"}, EnumVariant<E>{E::Sales, "sales"},
                                       EnumVariant<E>{E::Brain, "brain"}};
};
template <>
struct EnumTraits<commands::home::ApprovalObjectKind> {
  VELMORIA_HOME_ENUM(ApprovalObjectKind, "")
  static constexpr std::array variants{EnumVariant<E>{E::Task, "task"}, EnumVariant<E>{E::Decision, "decision"},
                                       EnumVariant<E>{E::Proposal, "proposal"}, EnumVariant<E>{E::Approval, "approval"}};
};
// CrmDelta reads from "crm_delta". These words are also valid input to optional_enum, which
// handles null before it looks here.
template <>
struct EnumTraits<commands::home::HomeActionableKind> {
  VELMORIA_HOME_ENUM(HomeActionableKind, " The kind of record an approval is filed as.")
  static constexpr std::array variants{EnumVariant<E>{E::Todo, "todo"}, EnumVariant<E>{E::Idea, "idea"},
                                       EnumVariant<E>{E::Decision, "decision"}, EnumVariant<E>{E::CrmDelta, "crm_delta"}};
};
// list_of applies these words to each entry of `allowed_actions`, so one action outside the two
// fails the whole reply.
template <>
struct EnumTraits<commands::home::ApprovalAction> {
  VELMORIA_HOME_ENUM(ApprovalAction, "")
  static constexpr std::array variants{EnumVariant<E>{E::Confirm, "confirm"}, EnumVariant<E>{E::Dismiss, "dismiss"}};
};
template <>
struct EnumTraits<commands::home::HomeActivityStatus> {
  VELMORIA_HOME_ENUM(HomeActivityStatus, "")
  static constexpr std::array variants{EnumVariant<E>{E::Succeeded, "succeeded"}, EnumVariant<E>{E::Failed, "failed"},
                                       EnumVariant<E>{E::NeedsAction, "needs_action"}};
};
template <>
struct EnumTraits<commands::home::HomeImportance> {
  VELMORIA_HOME_ENUM(HomeImportance, "")
  static constexpr std::array variants{EnumVariant<E>{E::High, "high"}, EnumVariant<E>{E::Normal, "normal"},
                                       EnumVariant<E>{E::Low, "low"}};
};
// Both words describe the member's seen state for the activity page, and the key is required, so a
// first visit has to be stated and is not inferred from a missing value.
template <>
struct EnumTraits<commands::home::HomeSeenState> {
  VELMORIA_HOME_ENUM(HomeSeenState, "")
  static constexpr std::array variants{EnumVariant<E>{E::FirstVisit, "first_visit"},
                                       EnumVariant<E>{E::Established, "established"}};
};

#undef VELMORIA_HOME_ENUM

}  // namespace velmoria
