/*
 * Turns the runtime's reply text into typed records. Each reader parses the text as JSON, then
 * hands the value to read_wire_record with a table that pairs a key, a struct member and a value
 * reader. The tables nest: the reply's table reads its list through the table of the list's
 * element. An error from the parse step leaves through TRY before any record is read.
 */
#include "commands/priorities/priority_records.h"

#include "commands/home/home_reader.h"

namespace velmoria::commands::home {

using runtime::WireField;
using runtime::WireValue;

namespace {

using runtime::wire_fields::defaulted;
using runtime::wire_fields::required;

// Each table is a static inside a function, so it is built on first use. That lets
// response_fields() call this one while building its own table, with no dependence on the start-up
// order of globals. The returned reference stays valid until the program ends.
const std::vector<WireField<PriorityItem>>& item_fields() {
  using I = PriorityItem;
  static const std::vector<WireField<I>> f{required("id", &I::id, runtime::read_wire_string),
                                           required("text", &I::text, runtime::read_wire_string),
                                           required("scope", &I::scope, runtime::read_wire_string),
                                           required("source", &I::source, runtime::read_wire_string),
                                           required("why_line", &I::why_line, runtime::read_wire_string),
                                           defaulted("applied", &I::applied, runtime::read_wire_strings),
                                           required("score", &I::score, read_wire_f64),
                                           required("pinned", &I::pinned, runtime::read_wire_bool)};
  return f;
}

// Bridges a JSON object of numbers to the map the record holds. When read_wire_members fails, TRY
// returns its error, so a partly filled map never comes back.
runtime::WireResult<std::map<std::string, double>> weights(const WireValue& v) {
  auto members = TRY(runtime::read_wire_members(v, read_wire_f64));
  return std::map<std::string, double>(members.begin(), members.end());
}

const std::vector<WireField<PrioritiesResponse>>& response_fields() {
  using R = PrioritiesResponse;
  // The member pointers name the shared base, so this one table serves both the personal and the
  // master reply.
  static const std::vector<WireField<R>> f{
      required("ok", &R::ok, runtime::read_wire_bool),
      required("priorities", &R::priorities, runtime::wire_records(item_fields(), "PriorityItem")),
      required("total", &R::total, runtime::read_wire_u32),
      defaulted("reason", &R::reason, runtime::read_wire_optional_string),
      defaulted("learned_weights", &R::learned_weights, weights)};
  return f;
}

const std::vector<WireField<PriorityGoal>>& goal_fields() {
  using G = PriorityGoal;
  // The struct starts weight at 1 and active at false, but both keys are marked required here;
  // only scope is defaulted.
  static const std::vector<WireField<G>> f{required("id", &G::id, runtime::read_wire_string),
                                           required("label", &G::label, runtime::read_wire_string),
                                           required("terms", &G::terms, runtime::read_wire_strings),
                                           defaulted("scope", &G::scope, runtime::read_wire_optional_string),
                                           required("weight", &G::weight, read_wire_f64),
                                           required("active", &G::active, runtime::read_wire_bool)};
  return f;
}

const std::vector<WireField<PersonalGoalsResponse>>& goals_fields() {
  using R = PersonalGoalsResponse;
  static const std::vector<WireField<R>> f{
      required("ok", &R::ok, runtime::read_wire_bool),
      required("goals", &R::goals, runtime::wire_records(goal_fields(), "PriorityGoal"))};
  return f;
}

}  // namespace

// The value of ok is carried, not judged: a well-formed reply with ok false is still a successful
// read, so the caller has to look at the flag.
runtime::WireResult<PrioritiesResponse> read_priorities_response(std::string_view text) {
  auto value = TRY(runtime::parse_wire_json(text));
  return runtime::read_wire_record<PrioritiesResponse>(value, "PrioritiesResponse", response_fields());
}

runtime::WireResult<PersonalGoalsResponse> read_goals_response(std::string_view text) {
  auto value = TRY(runtime::parse_wire_json(text));
  return runtime::read_wire_record<PersonalGoalsResponse>(value, "PersonalGoalsResponse", goals_fields());
}

}  // namespace velmoria::commands::home
