/*
 * Turns parsed JSON into the sales desk's records and a snapshot back into JSON text. Each reader
 * keeps a static table that pairs a key with its presence rule and the member it fills, and the
 * small builders at the top choose how a value is read. Control runs from read_snapshot_text
 * through read_snapshot into the readers of lists and nested records, and the first error met in a
 * list or nested value travels back up and refuses the whole snapshot. A new key needs a row here
 * as well as an entry in the record's own fields(), in the same place in both, because a record
 * may also arrive as an array in table order.
 */
#include "commands/crm/crm_records.h"

#include "router_invoke/call_processor/exact_record.h"

namespace velmoria::commands::crm {
namespace {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;

bool is_null(const WireValue& v) { return v.kind == WireValue::Kind::Null; }

// Null reads as none, anything else through `reader`.
template <class Reader>
auto or_none(Reader reader) {
  using T = typename std::invoke_result_t<Reader, const WireValue&>::value_type;
  // Null is settled before `reader` runs, since readers such as read_number and list_of refuse it.
  // With read_number, null gives an empty optional, 40 gives 40.0, and the text "40" is still an
  // error.
  return [reader](const WireValue& v) -> WireResult<std::optional<T>> {
    if (is_null(v)) return std::optional<T>{};
    return std::optional<T>(TRY(reader(v)));
  };
}

// The key must be sent, but the member's type decides whether null will do. A std::string or a
// list of strings takes its strict reader, while an optional string may be null, as a deal's value
// and currency are.
template <class T, class M>
WireField<T> required(std::string_view name, M T::*member) {
  // The branches must be `if constexpr`, so that only the reader matching M is compiled against
  // the member. A member of some other type lands in the last branch and needs its row written
  // out, as read_snapshot does for accounts and deals.
  if constexpr (std::is_same_v<M, std::string>)
    return {name, WireField<T>::Presence::Required, runtime::wire_member(member, runtime::read_wire_string)};
  else if constexpr (std::is_same_v<M, std::vector<std::string>>)
    return {name, WireField<T>::Presence::Required, runtime::wire_member(member, runtime::read_wire_strings)};
  else
    return {name, WireField<T>::Presence::Required, runtime::wire_member(member, runtime::read_wire_optional_string)};
}

// For optional texts whose key may also be left out; use required() when the key itself must be
// there.
template <class T>
WireField<T> text(std::string_view name, std::optional<std::string> T::*member) {
  return {name, WireField<T>::Presence::Optional, runtime::wire_member(member, runtime::read_wire_optional_string)};
}

// The key may be missing or null, and `reader` only sees a real value. The member must be a
// std::optional of what `reader` returns.
template <class T, class Reader>
WireField<T> optional(std::string_view name, auto T::*member, Reader reader) {
  return {name, WireField<T>::Presence::Optional, runtime::wire_member(member, or_none(reader))};
}

WireResult<double> read_number(const WireValue& v) {
  // JSON numbers arrive in three kinds, so a whole 50 has to be widened to 50.0 rather than
  // refused. Whole numbers beyond 2^53 may be rounded by the conversion.
  switch (v.kind) {
    case WireValue::Kind::Integer: return static_cast<double>(v.integer);
    case WireValue::Kind::Unsigned: return static_cast<double>(v.unsigned_integer);
    case WireValue::Kind::Float: return v.number;
    default: return std::unexpected(WireReadError{"invalid type: expected f64"});
  }
}

// Exactly the two keys of a reference, as the calls desk reads them.
WireResult<NorvEventRef> read_ref(const WireValue& v) {
  // The values come back in the order the keys are named here, so index 0 is the connection and
  // index 1 the event. Swapping the names would swap the two texts without any error.
  auto m = calls::exact_record<2>(v, {"connection_id", "client_event_id"});
  // `!m` must stay first, as the other tests look inside the record.
  if (!m || !(*m)[0]->is_string() || !(*m)[1]->is_string()) return std::unexpected(WireReadError{"expected NorvEventRef"});
  return NorvEventRef{(*m)[0]->text, (*m)[1]->text};
}

template <class Reader>
auto list_of(Reader reader) {
  using T = typename std::invoke_result_t<Reader, const WireValue&>::value_type;
  // Builds a reader for a whole list from a reader for one item, keeping the order sent. An empty
  // array gives an empty vector, which is not the same as none.
  return [reader](const WireValue& v) -> WireResult<std::vector<T>> {
    if (!v.is_array()) return std::unexpected(WireReadError{"invalid type: expected a sequence"});
    std::vector<T> out;
    out.reserve(v.items.size());
    // One unreadable item ends the loop and fails the list, so a snapshot never shows a desk with
    // records silently dropped.
    for (const auto& item : v.items) out.push_back(TRY(reader(item)));
    return out;
  };
}

template <class T>
WireResult<T> read(const WireValue& v, std::string_view name, const std::vector<WireField<T>>& fields) {
  return runtime::read_wire_record<T>(v, name, fields);
}

}  // namespace

WireResult<CrmStageEntry> read_stage_entry(const WireValue& v) {
  using E = CrmStageEntry;
  // Static, so the table is built on the first call and shared by every later one.
  static const std::vector<WireField<E>> fields{text("at", &E::at), text("by", &E::by), required("stage", &E::stage),
                                                text("status", &E::status)};
  return read(v, "CrmStageEntry", fields);
}

WireResult<CrmDeal> read_deal(const WireValue& v) {
  using D = CrmDeal;
  // "value" and "currency" are required rows over optional members: a deal with "value": null is
  // read, one without the key is refused. "probability" may be either null or missing.
  static const std::vector<WireField<D>> fields{
      text("recordHash", &D::record_hash),
      required("slug", &D::slug),
      required("name", &D::name),
      required("account", &D::account),
      required("contacts", &D::contacts),
      required("sku", &D::sku),
      required("skuName", &D::sku_name),
      required("stage", &D::stage),
      text("pipelineStatus", &D::pipeline_status),
      required("value", &D::value),
      required("currency", &D::currency),
      optional("probability", &D::probability, read_number),
      text("closeDate", &D::close_date),
      required("source", &D::source),
      text("introSource", &D::intro_source),
      required("icp", &D::icp),
      required("preferredLanguage", &D::preferred_language),
      required("created", &D::created),
      text("lastTouched", &D::last_touched),
      text("nextAction", &D::next_action),
      text("nextActionBy", &D::next_action_by),
      text("nextActionOwnerId", &D::next_action_owner_id),
      text("lostReason", &D::lost_reason),
      text("ownerId", &D::owner_id),
      text("origin", &D::origin),
      text("wonReason", &D::won_reason),
      text("closeNote", &D::close_note),
      text("closedAt", &D::closed_at),
      optional("stageHistory", &D::stage_history, list_of(read_stage_entry)),
      optional("closeDatePushes", &D::close_date_pushes, runtime::read_wire_u32),
      required("body", &D::body)};
  return read(v, "CrmDeal", fields);
}

WireResult<CrmAccount> read_account(const WireValue& v) {
  using A = CrmAccount;
  // The references and the hash may both be missing at this point; that they come together is
  // checked later, by snapshot_checks_pass.
  static const std::vector<WireField<A>> fields{
      optional("norvEventRefs", &A::norv_event_refs, list_of(read_ref)),
      text("recordHash", &A::record_hash),
      required("slug", &A::slug),
      required("name", &A::name),
      required("industry", &A::industry),
      required("size", &A::size),
      required("geo", &A::geo),
      text("parentAccount", &A::parent_account),
      text("website", &A::website),
      text("hq", &A::hq),
      text("employees", &A::employees),
      text("status", &A::status),
      text("icpFit", &A::icp_fit),
      required("preferredLanguage", &A::preferred_language),
      required("created", &A::created),
      text("lastTouched", &A::last_touched),
      text("nextAction", &A::next_action),
      text("nextActionBy", &A::next_action_by),
      text("nextActionOwner", &A::next_action_owner),
      text("nextActionOwnerId", &A::next_action_owner_id),
      required("body", &A::body)};
  return read(v, "CrmAccount", fields);
}

WireResult<CrmContact> read_contact(const WireValue& v) {
  using C = CrmContact;
  // "created" comes before "preferredLanguage" here, the reverse of the account table. The order
  // is part of the array form, so the two tables should not be lined up with each other.
  static const std::vector<WireField<C>> fields{
      optional("norvEventRefs", &C::norv_event_refs, list_of(read_ref)),
      text("recordHash", &C::record_hash),
      required("slug", &C::slug),
      required("name", &C::name),
      text("account", &C::account),
      text("title", &C::title),
      text("email", &C::email),
      text("phone", &C::phone),
      text("role", &C::role),
      required("sourceRoles", &C::source_roles),
      text("crmStatus", &C::crm_status),
      text("crmSubstatus", &C::crm_substatus),
      text("followUpOn", &C::follow_up_on),
      required("created", &C::created),
      required("preferredLanguage", &C::preferred_language),
      text("lastTouched", &C::last_touched),
      text("nextAction", &C::next_action),
      text("nextActionBy", &C::next_action_by),
      text("nextActionOwner", &C::next_action_owner),
      text("nextActionOwnerId", &C::next_action_owner_id),
      required("body", &C::body)};
  return read(v, "CrmContact", fields);
}

WireResult<CrmPipelineStatus> read_pipeline_status(const WireValue& v) {
  using P = CrmPipelineStatus;
  static const std::vector<WireField<P>> fields{required("name", &P::name), required("stage", &P::stage)};
  return read(v, "CrmPipelineStatus", fields);
}

WireResult<CrmCloseReasons> read_close_reasons(const WireValue& v) {
  using R = CrmCloseReasons;
  // The object as a whole is optional in the snapshot, but once sent it must hold both lists, even
  // if one is empty.
  static const std::vector<WireField<R>> fields{required("won", &R::won), required("lost", &R::lost)};
  return read(v, "CrmCloseReasons", fields);
}

namespace {

// Kept out of the header because only read_snapshot uses it.
WireResult<CrmMember> read_member(const WireValue& v) {
  using M = CrmMember;
  static const std::vector<WireField<M>> fields{required("id", &M::id), text("name", &M::name)};
  return read(v, "CrmMember", fields);
}

}  // namespace

WireResult<CrmSnapshot> read_snapshot(const WireValue& v) {
  using S = CrmSnapshot;
  // Accounts and deals are spelled out because required() has no branch for lists of records. They
  // must be arrays, while contacts may be null or missing.
  static const std::vector<WireField<S>> fields{
      {"accounts", WireField<S>::Presence::Required, runtime::wire_member(&S::accounts, list_of(read_account))},
      optional("contacts", &S::contacts, list_of(read_contact)),
      {"deals", WireField<S>::Presence::Required, runtime::wire_member(&S::deals, list_of(read_deal))},
      required("fetchedAt", &S::fetched_at),
      optional("pipeline", &S::pipeline, list_of(read_pipeline_status)),
      optional("members", &S::members, list_of(read_member)),
      text("viewerId", &S::viewer_id),
      optional("closeReasons", &S::close_reasons, read_close_reasons),
      optional("canEditPipeline", &S::can_edit_pipeline, runtime::read_wire_bool),
      optional("viewerIsAdmin", &S::viewer_is_admin, runtime::read_wire_bool)};
  return read(v, "CrmSnapshot", fields);
}

WireResult<CrmSnapshot> read_snapshot_text(std::string_view text) {
  // The parsed value lives only until the return, which is fine because the records own their
  // strings.
  auto value = TRY(runtime::parse_wire_json(text));
  return read_snapshot(value);
}

std::string snapshot_text(const CrmSnapshot& snapshot) {
  std::string out;
  append_json_text(out, snapshot);
  return out;
}

}  // namespace velmoria::commands::crm
