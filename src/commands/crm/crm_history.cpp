/*
 * Reads the text of one activity page into a CrmHistoryPage. The text is parsed to a wire value,
 * then a table of fields pairs each key with the member it fills and the reader for its type; the
 * "items" reader goes through the array and uses a second table for each entry. An error at any
 * depth is passed straight up, so the caller gets a whole page or none.
 */
#include "commands/crm/crm_history.h"

#include "router_invoke/call_processor/exact_record.h"

namespace velmoria::commands::crm {
namespace {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;
using H = CrmHistoryItem;
using P = CrmHistoryPage;

// The key must be there and hold a text. The member pointer lets one helper serve each required
// text of an entry.
WireField<H> text(std::string_view name, std::string H::*member) {
  return {name, WireField<H>::Presence::Required, runtime::wire_member(member, runtime::read_wire_string)};
}
// The key may be missing, in which case the member keeps its default, an empty optional.
WireField<H> maybe(std::string_view name, std::optional<std::string> H::*member) {
  return {name, WireField<H>::Presence::Optional, runtime::wire_member(member, runtime::read_wire_optional_string)};
}

// Null leaves the reference empty. Otherwise both ids must be texts; a reference with only one of
// them fails the entry, and with it the page.
Expected<void, WireReadError> event_ref(const WireValue& v, H& out) {
  if (v.kind == WireValue::Kind::Null) return {};
  auto m = calls::known_record<2>(v, {"connection_id", "client_event_id"});
  // The array follows the order of the names given to `known_record`: [0] is the connection, [1]
  // the event. The `!m` test must stay first, since the others dereference `m`.
  if (!m || !(*m)[0]->is_string() || !(*m)[1]->is_string()) return std::unexpected(WireReadError{"expected NorvEventRef"});
  out.event_ref = NorvEventRef{(*m)[0]->text, (*m)[1]->text};
  return {};
}

WireResult<H> read_item(const WireValue& v) {
  // Built once, on the first call, and only read after that. The keys must match the runtime's
  // spelling exactly.
  static const std::vector<WireField<H>> fields{
      text("id", &H::id), maybe("channel", &H::channel), text("occurredAt", &H::occurred_at),
      text("summary", &H::summary), text("body", &H::body), maybe("accountId", &H::account_id),
      maybe("contactId", &H::contact_id), maybe("dealId", &H::deal_id), maybe("leadId", &H::lead_id),
      maybe("direction", &H::direction), maybe("nextStep", &H::next_step), maybe("nextStepBy", &H::next_step_by),
      maybe("kind", &H::kind), maybe("outcome", &H::outcome), maybe("previousNextStepBy", &H::previous_next_step_by),
      maybe("nextStepOwner", &H::next_step_owner), maybe("recordedBy", &H::recorded_by),
      {"eventRef", WireField<H>::Presence::Optional, event_ref}, maybe("outsideText", &H::outside_text),
      maybe("recordHash", &H::record_hash), maybe("editedAt", &H::edited_at), maybe("editedBy", &H::edited_by)};
  if (!v.is_object()) return std::unexpected(WireReadError{"expected CrmHistoryItem"});
  return runtime::read_wire_record<H>(v, "CrmHistoryItem", fields);
}

WireResult<std::vector<H>> read_items(const WireValue& v) {
  if (!v.is_array()) return std::unexpected(WireReadError{"invalid type: expected a sequence"});
  std::vector<H> out;
  out.reserve(v.items.size());
  // Entries keep the runtime's order, and the first unreadable one ends the read. An empty array
  // gives an empty list.
  for (const auto& item : v.items) out.push_back(TRY(read_item(item)));
  return out;
}

WireField<P> count(std::string_view name, std::uint32_t P::*member) {
  return {name, WireField<P>::Presence::Required, runtime::wire_member(member, runtime::read_wire_u32)};
}

}  // namespace

WireResult<CrmHistoryPage> read_history_page_text(std::string_view body) {
  static const std::vector<WireField<P>> fields{
      {"items", WireField<P>::Presence::Required, runtime::wire_member(&P::items, read_items)},
      count("total", &P::total),
      count("limit", &P::limit),
      count("offset", &P::offset),
      {"nextOffset", WireField<P>::Presence::Optional,
       [](const WireValue& v, P& out) -> Expected<void, WireReadError> {
         // Null is treated like a missing key and leaves `next_offset` empty, so it cannot be
         // mistaken for offset 0.
         if (v.kind != WireValue::Kind::Null) out.next_offset = TRY(runtime::read_wire_u32(v));
         return {};
       }},
      {"generation", WireField<P>::Presence::Required, runtime::wire_member(&P::generation, runtime::read_wire_string)},
      {"order", WireField<P>::Presence::Required, runtime::wire_member(&P::order, runtime::read_wire_string)},
      {"outsideTextMarked", WireField<P>::Presence::Optional,
       [](const WireValue& v, P& out) -> Expected<void, WireReadError> {
         // Null leaves the mark unset, which stays distinct from an explicit false.
         if (v.kind != WireValue::Kind::Null) out.outside_text_marked = TRY(runtime::read_wire_bool(v));
         return {};
       }},
      {"clientOutsideText", WireField<P>::Presence::Optional,
       runtime::wire_member(&P::client_outside_text, runtime::read_wire_optional_string)}};
  auto value = TRY(runtime::parse_wire_json(body));
  // Valid JSON of another shape, such as [], is refused here with the name of the record that was
  // expected.
  if (!value.is_object()) return std::unexpected(WireReadError{"expected CrmHistoryPage"});
  return runtime::read_wire_record<P>(value, "CrmHistoryPage", fields);
}

}  // namespace velmoria::commands::crm
