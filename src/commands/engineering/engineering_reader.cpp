/*
 * Turns a runtime reply into a typed record or an IpcError. The status is judged first, and only a
 * 200 body is parsed as JSON and then matched against static tables that tie each wire key to a
 * member and a value reader. Both public parsers go through the same status switch and differ in
 * record reader and message prefixes.
 */
#include "commands/engineering/engineering_reader.h"

#include <fmt/format.h>

#include "commands/desk_wire.h"
#include "commands/retrieval/retrieval_edge_scan.h"
#include "retrieval/records.h"

namespace velmoria::commands::engineering {

using namespace desk_wire;

namespace {

// These are references to the shared value readers, given short names for the field tables below;
// the os reader fits optional strings and s plain ones.
const auto& s = runtime::read_wire_string;
const auto& os = runtime::read_wire_optional_string;
const auto& i32 = retrieval::read_wire_i32;
const auto& boolean = runtime::read_wire_bool;

// A JSON null is a valid answer and gives an empty optional. Anything else must be a complete
// record, so an object without last_error is an error and not a half-filled degrade.
WireResult<std::optional<RoadmapDegrade>> read_degrade(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<RoadmapDegrade>{};
  using D = RoadmapDegrade;
  static const std::vector<WireField<D>> f{required("failure_reason", &D::failure_reason, s),
                                           required("last_error", &D::last_error, s), required("at", &D::at, s)};
  return std::optional<D>(TRY(runtime::read_wire_record<D>(v, "RoadmapDegrade", f)));
}

WireResult<EngineeringRoadmap> read_roadmap(const WireValue& v) {
  using I = RoadmapItem;
  // The tables are static, so they are built once, on the first call, and the item table is still
  // alive whenever the roadmap table uses it.
  static const std::vector<WireField<I>> item{
      required("identifier", &I::identifier, s), required("title", &I::title, s), optional("url", &I::url, os),
      required("priority", &I::priority, i32), required("priority_label", &I::priority_label, s),
      optional("state_name", &I::state_name, os), optional("state_type", &I::state_type, os),
      optional("team_key", &I::team_key, os), optional("due_date", &I::due_date, os),
      optional("updated_at", &I::updated_at, os), required("rank", &I::rank, i32)};
  using R = EngineeringRoadmap;
  // truncated is written out by hand because it combines the Defaulted presence with the plain
  // boolean reader; its member starts as false.
  static const std::vector<WireField<R>> f{
      required("items", &R::items, runtime::wire_records(item, "RoadmapItem")), optional("synced_at", &R::synced_at, os),
      optional("degrade", &R::degrade, read_degrade),
      {"truncated", WireField<R>::Presence::Defaulted, runtime::wire_member(&R::truncated, boolean)},
      optional("reason", &R::reason, os)};
  return runtime::read_wire_record<R>(v, "EngineeringRoadmap", f);
}

WireResult<EngineeringGuardChain> read_guards(const WireValue& v) {
  using G = TenantGuardPublic;
  // The five guard keys are all required, unlike the roadmap's, so one incomplete guard fails the
  // whole chain rather than being dropped from it.
  static const std::vector<WireField<G>> guard{required("name", &G::name, s), required("description", &G::description, s),
                                               required("enabled", &G::enabled, boolean), required("order", &G::order, i32),
                                               required("builtin", &G::builtin, boolean)};
  using C = EngineeringGuardChain;
  static const std::vector<WireField<C>> f{required("tenant_id", &C::tenant_id, s),
                                           required("guards", &C::guards, runtime::wire_records(guard, "TenantGuardPublic"))};
  return runtime::read_wire_record<C>(v, "EngineeringGuardChain", f);
}

// The status table both readers share, with each reader's two messages.
template <class T, class Reader>
Expected<T, IpcError> read_reply(std::uint16_t status, std::string_view body, std::string_view malformed,
                                 std::string_view unavailable, Reader reader) {
  // Only 200 counts as success: a 204 falls to the default and reads "runtime returned status
  // 204".
  switch (status) {
    case 200: {
      auto value = runtime::parse_wire_json(body);
      // Broken JSON and a wrong record shape share the prefix, so a roadmap failure starts with
      // "malformed roadmap response: " in both cases, followed by the particular cause.
      if (!value) return std::unexpected(IpcError::runtime(fmt::format("{}{}", malformed, value.error().message)));
      auto record = reader(*value);
      if (!record) return std::unexpected(IpcError::runtime(fmt::format("{}{}", malformed, record.error().message)));
      return std::move(*record);
    }
    case 401:
    case 403: return std::unexpected(IpcError::runtime("not authorized for this scope"));
    case 404: return std::unexpected(IpcError::runtime("tenant not found"));
    case 503:
      // This is the only status whose message takes text from the reply body.
      return std::unexpected(IpcError::runtime(fmt::format("{}{}", unavailable, edge_scan::extract_detail(body))));
    default: return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {}", status)));
  }
}

}  // namespace

Expected<EngineeringRoadmap, IpcError> parse_roadmap(std::uint16_t status, std::string_view body) {
  return read_reply<EngineeringRoadmap>(status, body, "malformed roadmap response: ", "roadmap unavailable: ",
                                        read_roadmap);
}

Expected<EngineeringGuardChain, IpcError> parse_guard_chain(std::uint16_t status, std::string_view body) {
  return read_reply<EngineeringGuardChain>(status, body, "malformed guards response: ", "guard chain unavailable: ",
                                           read_guards);
}

}  // namespace velmoria::commands::engineering
