#include "commands/priorities/priority_records.h"

#include "commands/home/home_reader.h"

namespace velmoria::commands::home {

using runtime::WireField;
using runtime::WireValue;

namespace {

const std::vector<WireField<PriorityItem>>& item_fields() {
  using I = PriorityItem;
  using P = WireField<I>::Presence;
  static const std::vector<WireField<I>> f{wire_field("id", P::Required, &I::id, runtime::read_wire_string),
                                           wire_field("text", P::Required, &I::text, runtime::read_wire_string),
                                           wire_field("scope", P::Required, &I::scope, runtime::read_wire_string),
                                           wire_field("source", P::Required, &I::source, runtime::read_wire_string),
                                           wire_field("why_line", P::Required, &I::why_line, runtime::read_wire_string),
                                           wire_field("applied", P::Defaulted, &I::applied, runtime::read_wire_strings),
                                           wire_field("score", P::Required, &I::score, read_wire_f64),
                                           wire_field("pinned", P::Required, &I::pinned, runtime::read_wire_bool)};
  return f;
}

runtime::WireResult<std::map<std::string, double>> weights(const WireValue& v) {
  auto members = TRY(runtime::read_wire_members(v, read_wire_f64));
  return std::map<std::string, double>(members.begin(), members.end());
}

const std::vector<WireField<PrioritiesResponse>>& response_fields() {
  using R = PrioritiesResponse;
  using P = WireField<R>::Presence;
  static const std::vector<WireField<R>> f{
      wire_field("ok", P::Required, &R::ok, runtime::read_wire_bool),
      wire_field("priorities", P::Required, &R::priorities, runtime::wire_records(item_fields(), "PriorityItem")),
      wire_field("total", P::Required, &R::total, runtime::read_wire_u32),
      wire_field("reason", P::Defaulted, &R::reason, runtime::read_wire_optional_string),
      wire_field("learned_weights", P::Defaulted, &R::learned_weights, weights)};
  return f;
}

const std::vector<WireField<PriorityGoal>>& goal_fields() {
  using G = PriorityGoal;
  using P = WireField<G>::Presence;
  static const std::vector<WireField<G>> f{wire_field("id", P::Required, &G::id, runtime::read_wire_string),
                                           wire_field("label", P::Required, &G::label, runtime::read_wire_string),
                                           wire_field("terms", P::Required, &G::terms, runtime::read_wire_strings),
                                           wire_field("scope", P::Defaulted, &G::scope, runtime::read_wire_optional_string),
                                           wire_field("weight", P::Required, &G::weight, read_wire_f64),
                                           wire_field("active", P::Required, &G::active, runtime::read_wire_bool)};
  return f;
}

const std::vector<WireField<PersonalGoalsResponse>>& goals_fields() {
  using R = PersonalGoalsResponse;
  using P = WireField<R>::Presence;
  static const std::vector<WireField<R>> f{
      wire_field("ok", P::Required, &R::ok, runtime::read_wire_bool),
      wire_field("goals", P::Required, &R::goals, runtime::wire_records(goal_fields(), "PriorityGoal"))};
  return f;
}

}  // namespace

runtime::WireResult<PrioritiesResponse> read_priorities_response(std::string_view text) {
  auto value = TRY(runtime::parse_wire_json(text));
  return runtime::read_wire_record<PrioritiesResponse>(value, "PrioritiesResponse", response_fields());
}

runtime::WireResult<PersonalGoalsResponse> read_goals_response(std::string_view text) {
  auto value = TRY(runtime::parse_wire_json(text));
  return runtime::read_wire_record<PersonalGoalsResponse>(value, "PersonalGoalsResponse", goals_fields());
}

}  // namespace velmoria::commands::home
