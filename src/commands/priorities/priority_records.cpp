#include "commands/priorities/priority_records.h"

#include "commands/home/home_reader.h"

namespace velmoria::commands::home {

using runtime::WireField;
using runtime::WireValue;

namespace {

template <class T, class M, class Reader>
WireField<T> member(std::string_view name, typename WireField<T>::Presence presence, M T::*m, Reader reader) {
  return {name, presence, runtime::wire_member(m, reader)};
}

const std::vector<WireField<PriorityItem>>& item_fields() {
  using I = PriorityItem;
  using P = WireField<I>::Presence;
  static const std::vector<WireField<I>> f{member("id", P::Required, &I::id, runtime::read_wire_string),
                                           member("text", P::Required, &I::text, runtime::read_wire_string),
                                           member("scope", P::Required, &I::scope, runtime::read_wire_string),
                                           member("source", P::Required, &I::source, runtime::read_wire_string),
                                           member("why_line", P::Required, &I::why_line, runtime::read_wire_string),
                                           member("applied", P::Defaulted, &I::applied, runtime::read_wire_strings),
                                           member("score", P::Required, &I::score, read_wire_f64),
                                           member("pinned", P::Required, &I::pinned, runtime::read_wire_bool)};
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
      member("ok", P::Required, &R::ok, runtime::read_wire_bool),
      member("priorities", P::Required, &R::priorities, runtime::wire_records(item_fields(), "PriorityItem")),
      member("total", P::Required, &R::total, runtime::read_wire_u32),
      member("reason", P::Defaulted, &R::reason, runtime::read_wire_optional_string),
      member("learned_weights", P::Defaulted, &R::learned_weights, weights)};
  return f;
}

const std::vector<WireField<PriorityGoal>>& goal_fields() {
  using G = PriorityGoal;
  using P = WireField<G>::Presence;
  static const std::vector<WireField<G>> f{member("id", P::Required, &G::id, runtime::read_wire_string),
                                           member("label", P::Required, &G::label, runtime::read_wire_string),
                                           member("terms", P::Required, &G::terms, runtime::read_wire_strings),
                                           member("scope", P::Defaulted, &G::scope, runtime::read_wire_optional_string),
                                           member("weight", P::Required, &G::weight, read_wire_f64),
                                           member("active", P::Required, &G::active, runtime::read_wire_bool)};
  return f;
}

const std::vector<WireField<PersonalGoalsResponse>>& goals_fields() {
  using R = PersonalGoalsResponse;
  using P = WireField<R>::Presence;
  static const std::vector<WireField<R>> f{
      member("ok", P::Required, &R::ok, runtime::read_wire_bool),
      member("goals", P::Required, &R::goals, runtime::wire_records(goal_fields(), "PriorityGoal"))};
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
