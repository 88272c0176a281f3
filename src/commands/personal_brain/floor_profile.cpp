/*
 * Asks the runtime for the floor profile and turns its reply into a typed record or an error.
 * `run_floor_profile_call` checks the status, then that the body is whole, and only then lets
 * `read_floor_profile` decode it through a table of named fields. The async command adds the scope
 * check and a blocking worker around that call, while code already on a worker can call it
 * directly with a resolved scope. The field tables are built on first use and shared by later
 * calls.
 */
#include "commands/personal_brain/floor_profile.h"

#include "auth/scope_ids.h"
#include "commands/personal_brain/plane_call.h"
#include "runtime/unread_body.h"

namespace velmoria::commands {
namespace pbc = personal_brain;
using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;
using runtime::wire_member;

namespace floor_profile {

namespace {

// An error from the member reader is passed on, so a malformed count map is not quietly taken as
// empty; the defaults in the field table cover a missing one. The copy into a `std::map` puts the
// counts in key order.
WireResult<std::map<std::string, std::uint32_t>> read_counts(const WireValue& v) {
  auto members = TRY(runtime::read_wire_members(v, runtime::read_wire_u32));
  return std::map<std::string, std::uint32_t>(members.begin(), members.end());
}

// Null is caught before the number reader sees it and means no value, while 0 stays a present
// zero.
WireResult<std::optional<std::uint32_t>> read_optional_u32(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>(TRY(runtime::read_wire_u32(v)));
}

// Never fails: whatever is not a list of readings costs only what is odd about it.
WireResult<std::vector<FloorReading>> read_readings(const WireValue& v) {
  // For example, [{"ts":"a"}, 7, {"ts":1}] gives one reading, with `ts` "a" and no floor: the 7 is
  // not an object, and the last row has no usable value left.
  std::vector<FloorReading> out;
  if (!v.is_array()) return out;
  for (const auto& item : v.items) {
    if (!item.is_object()) continue;
    FloorReading reading;
    // The last of a repeated key counts, as a plain JSON reading would take it.
    for (const auto& [name, value] : item.members) {
      // A later value of the wrong type clears an earlier good one, so {"floor":"x","floor":3}
      // ends without a floor.
      if (name == "ts") reading.ts = value.is_string() ? std::optional(value.text) : std::nullopt;
      else if (name == "floor") reading.floor = value.is_string() ? std::optional(value.text) : std::nullopt;
    }
    // One usable half is enough to keep a row, so code that uses readings must check `ts` and
    // `floor` separately.
    if (reading.ts || reading.floor) out.push_back(std::move(reading));
  }
  return out;
}

// Returns a reference to a function-local static, which is set up once even when several workers
// arrive together and stays valid for later calls. No field has a default here, so a loop lacking
// one of them is malformed.
const std::vector<WireField<FloorLoop>>& loop_fields() {
  using P = WireField<FloorLoop>::Presence;
  static const std::vector<WireField<FloorLoop>> fields = {
      {"floor", P::Required, wire_member(&FloorLoop::floor, runtime::read_wire_string)},
      {"length", P::Required, wire_member(&FloorLoop::length, runtime::read_wire_u32)},
      {"start_ts", P::Required, wire_member(&FloorLoop::start_ts, runtime::read_wire_string)},
      {"end_ts", P::Required, wire_member(&FloorLoop::end_ts, runtime::read_wire_string)},
  };
  return fields;
}

// Built and shared like `loop_fields`; a term without its count is malformed too, not a term
// counted zero times.
const std::vector<WireField<RecurringTerm>>& term_fields() {
  using P = WireField<RecurringTerm>::Presence;
  static const std::vector<WireField<RecurringTerm>> fields = {
      {"term", P::Required, wire_member(&RecurringTerm::term, runtime::read_wire_string)},
      {"count", P::Required, wire_member(&RecurringTerm::count, runtime::read_wire_u32)},
  };
  return fields;
}

}  // namespace

WireResult<FloorProfile> read_floor_profile(std::string_view body) {
  using P = WireField<FloorProfile>::Presence;
  using F = FloorProfile;
  // The strings are the wire's key names, and `Presence` decides whether a missing key is an error
  // or leaves the member's default. The nested lists bring their own tables, with a record name to
  // go with each.
  static const std::vector<WireField<F>> fields = {
      {"ok", P::Required, wire_member(&F::ok, runtime::read_wire_bool)},
      {"total_readings", P::Required, wire_member(&F::total_readings, runtime::read_wire_u32)},
      {"floor_counts", P::Defaulted, wire_member(&F::floor_counts, read_counts)},
      {"band_counts", P::Defaulted, wire_member(&F::band_counts, read_counts)},
      {"unmapped", P::Defaulted, wire_member(&F::unmapped, runtime::read_wire_u32)},
      {"dominant_floor", P::Defaulted, wire_member(&F::dominant_floor, runtime::read_wire_optional_string)},
      {"loops", P::Defaulted, wire_member(&F::loops, runtime::wire_records(loop_fields(), "FloorLoop"))},
      {"recurring_terms", P::Defaulted,
       wire_member(&F::recurring_terms, runtime::wire_records(term_fields(), "RecurringTerm"))},
      {"trend", P::Required, wire_member(&F::trend, runtime::read_wire_string)},
      {"window_days", P::Defaulted, wire_member(&F::window_days, read_optional_u32)},
      {"latest_entry_ts", P::Defaulted, wire_member(&F::latest_entry_ts, runtime::read_wire_optional_string)},
      {"recent_readings", P::Defaulted, wire_member(&F::recent_readings, read_readings)},
      {"reason", P::Defaulted, wire_member(&F::reason, runtime::read_wire_optional_string)},
  };
  // Text that isn't JSON fails here, before a field is looked at; JSON of the wrong shape fails in
  // the next step. Both come back as the same error type.
  auto value = TRY(runtime::parse_wire_json(body));
  return runtime::read_wire_record(value, "FloorProfile", fields);
}

}  // namespace floor_profile

Expected<FloorProfile, IpcError> run_floor_profile_call(const std::string& scope_id) {
  // The call has no body. The listed sentences belong to particular statuses and are used when the
  // reply is not a 200.
  const pbc::PlaneCall call{scope_id, "POST", "/personal/floor-profile", std::nullopt,
                            {{404, "tenant not found"}, {422, "invalid request: {}"}}};
  auto reply = TRY(pbc::send_personal_plane_call(call));
  // Status comes before wholeness, so a 404 whose body broke off is still reported as a 404.
  if (reply.status != 200) return std::unexpected(IpcError::runtime(pbc::plane_status_sentence(call, reply.status, reply.body)));
  // A body that broke off or ran past the bound says so; only a whole body is the reader's to judge.
  if (reply.unread) return std::unexpected(IpcError::runtime("malformed floor profile: " + *reply.unread));
  auto profile = floor_profile::read_floor_profile(reply.body);
  // The body goes along with the reader's error, so the reason is worked out from both.
  if (!profile)
    return std::unexpected(
        IpcError::runtime("malformed floor profile: " + runtime::wire_reason(reply.body, profile.error())));
  // Unwraps the record, because the reader's result has another error type than this function's.
  return std::move(*profile);
}

Async<Expected<FloorProfile, IpcError>> personal_floor_profile_fetch(std::string scope_id, State<auth::ActiveTenant>) {
  using R = Expected<FloorProfile, IpcError>;
  // A refused scope is answered at once, with no worker taken and no call sent.
  auto scope = auth::resolve_personal_scope(std::move(scope_id));
  if (!scope) return Async<R>::ready(std::unexpected(scope.error()));
  return run_blocking("personal floor profile fetch",
                      [scope = std::move(*scope)]() -> R { return run_floor_profile_call(scope); });
}

void declare_floor_profile_commands(CommandTable& table) {
  table.add("personal_floor_profile_fetch", &personal_floor_profile_fetch, {"scope_id"})
      .owner(19)
      .doc(" The member's floor and pattern profile of the viewed personal brain, recomputed by the runtime over\n"
           " the sealed journal; an empty journal answers `reason` \"no_readings\".");
}

}  // namespace velmoria::commands
