/*
 * Turns the status and text of a command-centre reply into a HomeCommandCenter or one mapped
 * error. Tables of fields pair each JSON key with a member and a reader, and they nest: the top
 * table reads four sections, a section reads its coverage and items, and an item reads its own
 * values. The tables are function-local statics, built on first use, with outer ones built from
 * inner ones. The status is judged first, a 200 alone is parsed, and the seal is checked last, so
 * a record reaches the caller only after all three steps.
 */
#include "commands/home/home_reader.h"

#include <limits>

#include <fmt/format.h>

#include "commands/home/home_call.h"
#include "runtime/refusals.h"

namespace velmoria::commands::home {

using runtime::WireField;
using runtime::WireValue;

namespace {

using runtime::wire_fields::required;
using runtime::wire_fields::optional;

// null or a value of the vocabulary; never a fallback.
template <WireEnum E>
auto optional_enum() {
  return [](const WireValue& v) -> runtime::WireResult<std::optional<E>> {
    if (v.kind == WireValue::Kind::Null) return std::optional<E>{};
    return std::optional<E>(TRY(wire_enum<E>()(v)));
  };
}

// The element type is taken from the reader's own result, so wire_enum<ApprovalAction>() yields a
// vector of ApprovalAction without naming the type at the call.
template <class Reader>
auto list_of(Reader reader) {
  return [reader](const WireValue& v) -> runtime::WireResult<std::vector<typename std::invoke_result_t<Reader, const WireValue&>::value_type>> {
    if (!v.is_array()) return std::unexpected(runtime::WireReadError{"invalid type: expected a sequence"});
    std::vector<typename std::invoke_result_t<Reader, const WireValue&>::value_type> out;
    out.reserve(v.items.size());
    // The first item that fails ends the read, so ["confirm", "archive"] is an error and not a
    // list of one. Order and duplicates are kept, and an empty array gives an empty vector.
    for (const auto& item : v.items) out.push_back(TRY(reader(item)));
    return out;
  };
}

// Keeps null apart from zero: null gives an empty optional, 0 gives an optional holding 0.
runtime::WireResult<std::optional<std::uint32_t>> optional_u32(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<std::uint32_t>{};
  return std::optional<std::uint32_t>(TRY(runtime::read_wire_u32(v)));
}

// Short names for the required-text and optional-text readers, used throughout the tables below.
const auto& s = runtime::read_wire_string;
const auto& os = runtime::read_wire_optional_string;

const std::vector<WireField<HomeCoverage>>& coverage_fields() {
  using C = HomeCoverage;
  // Initialised once, even when threads race to the first call, and kept until the program exits,
  // so the returned reference stays good for readers that hold it.
  static const std::vector<WireField<C>> f{
      required("source", &C::source, s),
      required("status", &C::status, wire_enum<HomeCoverageStatus>()),
      required("checked_at", &C::checked_at, s),
      required("item_count", &C::item_count, runtime::read_wire_u32),
      required("has_more", &C::has_more, runtime::read_wire_bool),
      optional("warning", &C::warning, os)};
  return f;
}

// Wraps the table as a reader, so that every section can use coverage as the value of a single
// field.
auto coverage() {
  return [](const WireValue& v) { return runtime::read_wire_record<HomeCoverage>(v, "HomeCoverage", coverage_fields()); };
}

// `kind` and `destination` pass Unknown as fallback, so a row with a newer word is kept with that
// value while its other fields stay strict.
const std::vector<WireField<HomeAttention>>& attention_fields() {
  using A = HomeAttention;
  static const std::vector<WireField<A>> f{
      required("id", &A::id, s),
      required("kind", &A::kind, wire_enum<AttentionKind>(AttentionKind::Unknown)),
      required("title", &A::title, s),
      required("context", &A::context, s),
      required("why_now", &A::why_now, s),
      optional("due_at", &A::due_at, os),
      required("priority", &A::priority, read_wire_i32),
      required("destination", &A::destination, wire_enum<HomeDestination>(HomeDestination::Unknown)),
      required("resource_id", &A::resource_id, s),
      optional("owner", &A::owner, os),
      optional("href", &A::href, os)};
  return f;
}

// No enum here has a fallback. Trend and status do list the word "unknown", but a word outside
// their lists fails the reply, as does a tile destination such as "home".
const std::vector<WireField<HomeKpi>>& kpi_fields() {
  using K = HomeKpi;
  static const std::vector<WireField<K>> f{
      required("id", &K::id, s),
      required("label", &K::label, s),
      required("value", &K::value, s),
      required("unit", &K::unit, s),
      required("period", &K::period, s),
      optional("target", &K::target, os),
      required("direction", &K::direction, wire_enum<KpiDirection>()),
      optional("delta", &K::delta, os),
      required("trend", &K::trend, wire_enum<KpiTrend>()),
      required("status", &K::status, wire_enum<KpiStatus>()),
      required("status_text", &K::status_text, s),
      required("freshness", &K::freshness, wire_enum<KpiFreshness>()),
      required("freshness_text", &K::freshness_text, s),
      optional("driver", &K::driver, os),
      required("observed_at", &K::observed_at, s),
      required("source", &K::source, s),
      required("destination", &K::destination, wire_enum<HomeKpiDestination>())};
  return f;
}

// The two kind fields differ: `object_kind` must hold a listed word, while `actionable_kind` may
// be null. `destination` is the one field here that tolerates a newer word.
const std::vector<WireField<HomeApproval>>& approval_fields() {
  using P = HomeApproval;
  static const std::vector<WireField<P>> f{
      required("id", &P::id, s),
      required("capture_id", &P::capture_id, s),
      required("item_id", &P::item_id, s),
      required("version", &P::version, s),
      required("object_kind", &P::object_kind, wire_enum<ApprovalObjectKind>()),
      optional("actionable_kind", &P::actionable_kind, optional_enum<HomeActionableKind>()),
      required("title", &P::title, s),
      required("consequence", &P::consequence, s),
      required("requester", &P::requester, s),
      required("owner", &P::owner, s),
      optional("requested_at", &P::requested_at, os),
      optional("due_at", &P::due_at, os),
      optional("expires_at", &P::expires_at, os),
      required("why_now", &P::why_now, s),
      required("source", &P::source, s),
      required("source_ref", &P::source_ref, s),
      required("allowed_actions", &P::allowed_actions, list_of(wire_enum<ApprovalAction>())),
      required("destination", &P::destination, wire_enum<HomeDestination>(HomeDestination::Unknown))};
  return f;
}

// `object_kind` is read as plain text, unlike the approval field of the same name, so a new kind
// of object needs no change here.
const std::vector<WireField<HomeActivity>>& activity_fields() {
  using A = HomeActivity;
  static const std::vector<WireField<A>> f{
      required("cursor", &A::cursor, s),
      required("actor", &A::actor, s),
      required("summary", &A::summary, s),
      required("detail", &A::detail, s),
      required("object_label", &A::object_label, s),
      required("object_kind", &A::object_kind, s),
      required("destination", &A::destination, wire_enum<HomeDestination>(HomeDestination::Unknown)),
      required("resource_id", &A::resource_id, s),
      required("status", &A::status, wire_enum<HomeActivityStatus>()),
      required("status_text", &A::status_text, s),
      required("source", &A::source, s),
      required("source_ref", &A::source_ref, s),
      required("group_id", &A::group_id, s),
      required("importance", &A::importance, wire_enum<HomeImportance>()),
      required("occurred_at", &A::occurred_at, s)};
  return f;
}

template <class Section, class Item>
const std::vector<WireField<Section>>& section_fields(const std::vector<WireField<Item>>& items, std::string_view item_name) {
  // There is one static for each Section and Item pair, filled from the arguments of the first
  // call. A later call for the same pair with another table or name would get the first one back.
  static const std::vector<WireField<Section>> f{
      required("items", &Section::items, runtime::wire_records(items, item_name)),
      required("coverage", &Section::coverage, coverage())};
  return f;
}

// Separate from section_fields because activity carries three more keys than items and coverage.
const std::vector<WireField<HomeActivitySection>>& activity_section_fields() {
  using S = HomeActivitySection;
  static const std::vector<WireField<S>> f{
      required("items", &S::items, runtime::wire_records(activity_fields(), "HomeActivity")),
      required("coverage", &S::coverage, coverage()),
      required("seen_state", &S::seen_state, wire_enum<HomeSeenState>()),
      optional("next_cursor", &S::next_cursor, os),
      optional("unseen_count", &S::unseen_count, optional_u32)};
  return f;
}

template <class Section>
auto section(const std::vector<WireField<Section>>& fields, std::string_view name) {
  // Holds the table by reference and the name as a view, so both must outlive the reader; the
  // static tables and string literals passed below do.
  return [&fields, name](const WireValue& v) { return runtime::read_wire_record<Section>(v, name, fields); };
}

const std::vector<WireField<HomeCommandCenter>>& command_center_fields() {
  using H = HomeCommandCenter;
  // Building this table calls the inner table functions. The calls run one way, from centre to
  // section to item, so no static is entered again during its own initialisation.
  static const std::vector<WireField<H>> f{
      required("contract_version", &H::contract_version, s),
      required("tenant_id", &H::tenant_id, s),
      required("principal_bound", &H::principal_bound, runtime::read_wire_bool),
      required("generated_at", &H::generated_at, s),
      required("deadline_ms", &H::deadline_ms, runtime::read_wire_u32),
      required("attention", &H::attention,
               section(section_fields<HomeAttentionSection>(attention_fields(), "HomeAttention"), "HomeAttentionSection")),
      required("kpis", &H::kpis, section(section_fields<HomeKpiSection>(kpi_fields(), "HomeKpi"), "HomeKpiSection")),
      required("approvals", &H::approvals,
               section(section_fields<HomeApprovalSection>(approval_fields(), "HomeApproval"), "HomeApprovalSection")),
      required("activity", &H::activity, section(activity_section_fields(), "HomeActivitySection"))};
  return f;
}

}  // namespace

// Checks shape alone: a well-formed record for another workspace or contract version is returned
// as a success here.
runtime::WireResult<HomeCommandCenter> read_home_command_center(std::string_view text) {
  auto value = TRY(runtime::parse_wire_json(text));
  return runtime::read_wire_record<HomeCommandCenter>(value, "HomeCommandCenter", command_center_fields());
}

Expected<HomeCommandCenter, IpcError> parse_home_command_center(std::uint16_t status, std::string_view text,
                                                                std::string_view tenant_id) {
  switch (status) {
    case 200: break;
    case 401:
      // The order matters: a bearer that calls for a reconnect is recognised first, then access
      // that has ended, and what is left gets the general sentence. Besides a 200, this is the one
      // status whose text is looked at.
      if (runtime::scope_bearer_reconnect(401, text, runtime::RefusalRoute::General))
        return std::unexpected(IpcError::scope_access());
      if (runtime::scope_bearer_access_ended(401, text)) return std::unexpected(home_revoked_error(401));
      return std::unexpected(IpcError::runtime("runtime denied Home access"));
    // A 403 means access is revoked whatever its body says, unlike a 401.
    case 403: return std::unexpected(home_revoked_error(403));
    case 404: return std::unexpected(IpcError::runtime("tenant not found"));
    case 410: return std::unexpected(IpcError::runtime("Home activity cursor expired"));
    case 422: return std::unexpected(IpcError::runtime("Home activity cursor is invalid"));
    default: return std::unexpected(IpcError::runtime(fmt::format("runtime returned status {} for Home", status)));
  }
  auto record = read_home_command_center(text);
  // The reader's detail is dropped, so bad JSON, a missing key and an unlisted word all give this
  // one sentence.
  if (!record) return std::unexpected(IpcError::runtime("malformed Home command-center response"));
  // The version must match exactly, so "home.command-center.v2" is refused even if each field read
  // well. The workspace must be the one asked for, and the runtime must state that the reply is
  // bound to a principal.
  if (record->contract_version != kContractVersion || record->tenant_id != tenant_id || !record->principal_bound)
    return std::unexpected(IpcError::runtime("Home command-center response failed its principal or contract seal"));
  return std::move(*record);
}

}  // namespace velmoria::commands::home
