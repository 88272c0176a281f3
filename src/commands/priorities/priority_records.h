// The ranked priorities and the member's goals as the runtime returns them and the interface
// receives them. Ranking, scores, learned weights and every rationale line are the runtime's; the
// records pass them through unchanged.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::home {

// The member list is written out twice: in fields() below and in item_fields(), which reads the
// wire. A new member needs an entry in both, under the same key.
struct PriorityItem {
  std::string id;
  std::string text;
  std::string scope;
  std::string source;
  std::string why_line;
  // The one member of this record that the wire table marks as defaulted; the other seven are
  // required.
  std::vector<std::string> applied;
  // The wire table reads this as a plain double and adds no range check of its own, so the 0..1
  // range rests on the runtime.
  double score = 0;
  bool pinned = false;

  VELMORIA_RECORD(PriorityItem, " One ranked priority.")
  static constexpr auto fields() {
    return std::tuple{field("id", &PriorityItem::id, " The item's identifier as the runtime gives it."),
                      field("text", &PriorityItem::text, " The ranked action, shown as the row's headline."),
                      field("scope", &PriorityItem::scope, " The scope id this priority belongs to; the interface maps it to a scope for its glyph."),
                      field("source", &PriorityItem::source, " The source document the runtime extracted the item from (for example a vault path)."),
                      field("why_line", &PriorityItem::why_line, " The runtime's one-line reason; never made up."),
                      field("applied", &PriorityItem::applied,
                            " One line per reorder that moved this row (a learned weight, a goal boost)."),
                      field("score", &PriorityItem::score, " Rank score in 0..1; for ordering only."),
                      field("pinned", &PriorityItem::pinned, " True when the member pinned the item through the override route.")};
  }
  // Compares every member, score included, with exact double equality: a score of 0.3 and one
  // computed as 0.1 + 0.2 make two otherwise equal items differ.
  bool operator==(const PriorityItem&) const = default;
};

// The personal and the master replies share one shape.
struct PrioritiesResponse {
  // Starts false, so a reply that was only default-built does not pass for a successful one.
  bool ok = false;
  std::vector<PriorityItem> priorities;
  // Taken from the reply as its own number; the reader does not compare it with the length of
  // priorities.
  std::uint32_t total = 0;
  std::optional<std::string> reason;
  // Keyed by scope and held in a std::map, so iteration follows key order and not the order of the
  // reply.
  std::map<std::string, double> learned_weights;
};

// Adds no data to the base. The separate type exists for its own record name and field
// descriptions, while read_priorities_response fills the base part alone.
struct PersonalPrioritiesResponse : PrioritiesResponse {
  VELMORIA_RECORD(PersonalPrioritiesResponse, " The runtime's ranking of the member's personal priorities.")
  static constexpr auto fields() {
    using R = PersonalPrioritiesResponse;
    // The members are declared in the base, so &R::ok has the type bool PrioritiesResponse::*. The
    // cast turns it into bool R::*, which makes field() see this record as the owner. Drop a cast
    // and that entry is deduced for the base class instead.
    return std::tuple{
        field("ok", static_cast<bool R::*>(&R::ok), " True on a successful ranked result."),
        field("priorities", static_cast<std::vector<PriorityItem> R::*>(&R::priorities), " The ranked items, in rank order."),
        field("total", static_cast<std::uint32_t R::*>(&R::total)),
        field("reason", static_cast<std::optional<std::string> R::*>(&R::reason),
              " \"no_candidates\" when nothing was ranked; null when `ok` is true."),
        defaulted_field("learned_weights", static_cast<std::map<std::string, double> R::*>(&R::learned_weights),
                        " The per-scope multipliers the ranking used; empty from an older runtime.")};
  }
};

// Holds the same five members as the personal reply. A member added to the base has to be listed
// in the fields() of both derived types, since neither inherits a list from the base.
struct MasterPrioritiesResponse : PrioritiesResponse {
  VELMORIA_RECORD(MasterPrioritiesResponse,
                  " The ranking of one company scope, in the personal ranking's shape so the two merge.")
  static constexpr auto fields() {
    using R = MasterPrioritiesResponse;
    // As in the personal record, learned_weights alone goes through defaulted_field; the casts are
    // needed for the same reason as there.
    return std::tuple{
        field("ok", static_cast<bool R::*>(&R::ok)),
        field("priorities", static_cast<std::vector<PriorityItem> R::*>(&R::priorities)),
        field("total", static_cast<std::uint32_t R::*>(&R::total)),
        field("reason", static_cast<std::optional<std::string> R::*>(&R::reason), " \"no_candidates\" when nothing was found to rank; null when `ok` is true."),
        defaulted_field("learned_weights", static_cast<std::map<std::string, double> R::*>(&R::learned_weights),
                        " Kept in the personal ranking's shape; a company scope is not expected to fill it.")};
  }
};

struct PriorityGoal {
  std::string id;
  std::string label;
  std::vector<std::string> terms;
  // An empty optional is a meaningful value here, the goal that applies to every scope, and not a
  // sign of a failed read.
  std::optional<std::string> scope;
  // The neutral value: a goal built in code without a weight changes nothing in the ranking.
  double weight = 1;
  // A goal built in code stays inert until this is set to true.
  bool active = false;

  VELMORIA_RECORD(PriorityGoal, " One structured goal that lifts matching priorities.")
  static constexpr auto fields() {
    return std::tuple{field("id", &PriorityGoal::id, " The goal's identifier; the path segment of the set and clear routes."),
                      field("label", &PriorityGoal::label, " The goal's display label, quoted by the runtime in the \"boosted by goal: <label>\" fragment."),
                      field("terms", &PriorityGoal::terms, " Matched case-insensitively against candidate text."),
                      field("scope", &PriorityGoal::scope, " The lane it applies to; null for every scope."),
                      field("weight", &PriorityGoal::weight, " Above 1 lifts a matching item; 1 changes nothing."),
                      field("active", &PriorityGoal::active, " When false the goal is inert.")};
  }
  // Terms are compared in order and by exact case, although the runtime matches them without
  // regard to case: a goal with the term "Hiring" is not equal to one with "hiring".
  bool operator==(const PriorityGoal&) const = default;
};

// Unlike the priorities reply, this one has no reason or total, so an empty list arrives with no
// explanation beside it.
struct PersonalGoalsResponse {
  bool ok = false;
  std::vector<PriorityGoal> goals;
  VELMORIA_RECORD(PersonalGoalsResponse, " The member's structured goals.")
  static constexpr auto fields() {
    return std::tuple{field("ok", &PersonalGoalsResponse::ok), field("goals", &PersonalGoalsResponse::goals)};
  }
};

// Both readers need the text only for the length of the call, because the records returned own
// their strings.
runtime::WireResult<PrioritiesResponse> read_priorities_response(std::string_view text);
runtime::WireResult<PersonalGoalsResponse> read_goals_response(std::string_view text);

}  // namespace velmoria::commands::home
