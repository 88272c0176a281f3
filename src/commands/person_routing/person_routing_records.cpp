/*
 * Defines, for each record read from the runtime, the table that pairs a JSON key with a member
 * and the reader for its type. Tables nest: a state's table holds the list readers for rules and
 * review items, and a rule's table holds the predicate's. Reading therefore descends from the
 * outer record to the inner ones. The tables settle shape and type only; lengths, allowed words
 * and agreement with the request are tested after the read. Each table is built on first use and
 * then shared by later reads.
 */
#include "commands/person_routing/person_routing_records.h"

#include "commands/connectors/connectors.h"

namespace velmoria::commands::connectors {

namespace {

using runtime::WireResult;
using runtime::WireValue;

// Makes a list reader out of the element's own table, so an element type needs a wire() before it
// can stand in a list.
template <class T>
auto records(std::string_view type_name) {
  return runtime::wire_records(T::wire(), type_name);
}

// Hint kinds are data: a kind given twice fails the read.
WireResult<std::map<std::string, std::vector<std::string>>> read_hints(const WireValue& v) {
  auto members = TRY(runtime::read_wire_members(v, read_wire_strings));
  std::map<std::string, std::vector<std::string>> out;
  // The map sorts the kinds, so their order in the reply is not kept, while the values within a
  // kind keep theirs.
  for (auto& [kind, values] : members) out.emplace(std::move(kind), std::move(values));
  return out;
}

}  // namespace

const WireFields<PersonRoutingPredicate>& PersonRoutingPredicate::wire() {
  using C = PersonRoutingPredicate;
  // A function-local static is initialised once, even when threads race to the first call, and
  // lives until the program ends, so the returned reference stays usable.
  static const WireFields<C> fields{
      required("kind", &C::kind, read_wire_string),
      required("value", &C::value, read_wire_string),
  };
  return fields;
}

const WireFields<PersonRoutingRule>& PersonRoutingRule::wire() {
  using C = PersonRoutingRule;
  // The predicate is a nested object here, whereas a receipt carries the same pair as two flat
  // keys.
  static const WireFields<C> fields{
      required("id", &C::id, read_wire_string),
      required("predicate", &C::predicate, wire_record_of<PersonRoutingPredicate>("PersonRoutingPredicate")),
      required("target_tenant_id", &C::target_tenant_id, read_wire_string),
      required("created_at", &C::created_at, read_wire_string),
      required("created_by", &C::created_by, read_wire_string),
  };
  return fields;
}

const WireFields<PersonRoutingReviewItem>& PersonRoutingReviewItem::wire() {
  using C = PersonRoutingReviewItem;
  // The author is the one member not marked required, and it has an optional reader;
  // valid_review_item tests it only when it holds a value.
  static const WireFields<C> fields{
      required("id", &C::id, read_wire_string),
      required("source", &C::source, read_wire_string),
      required("account_id", &C::account_id, read_wire_string),
      required("source_id", &C::source_id, read_wire_string),
      required("title", &C::title, read_wire_string),
      defaulted("author", &C::author, read_wire_optional_string),
      required("labels", &C::labels, read_wire_strings),
      required("hints", &C::hints, read_hints),
      required("reason", &C::reason, read_wire_string),
      required("first_seen_at", &C::first_seen_at, read_wire_string),
      required("last_seen_at", &C::last_seen_at, read_wire_string),
  };
  return fields;
}

const WireFields<PersonRoutingState>& PersonRoutingState::wire() {
  using C = PersonRoutingState;
  // The version is signed and the revision unsigned. A version of -1 has a readable type and is
  // refused only later, where validation demands exactly 1.
  static const WireFields<C> fields{
      required("version", &C::version, read_wire_i64),
      required("revision", &C::revision, runtime::read_wire_u64),
      required("person_id", &C::person_id, read_wire_string),
      required("source", &C::source, read_wire_string),
      required("account_id", &C::account_id, read_wire_string),
      required("account_label", &C::account_label, read_wire_string),
      required("rules", &C::rules, records<PersonRoutingRule>("PersonRoutingRule")),
      required("review_queue", &C::review_queue, records<PersonRoutingReviewItem>("PersonRoutingReviewItem")),
  };
  return fields;
}

const WireFields<PersonRoutingTarget>& PersonRoutingTarget::wire() {
  using C = PersonRoutingTarget;
  // The kind is read as plain text; targets_safe then narrows it to its two allowed words.
  static const WireFields<C> fields{
      required("tenant_id", &C::tenant_id, read_wire_string),
      required("name", &C::name, read_wire_string),
      required("kind", &C::kind, read_wire_string),
  };
  return fields;
}

const WireFields<PersonRoutingTargets>& PersonRoutingTargets::wire() {
  using C = PersonRoutingTargets;
  // The list arrives inside an object under one key, so a bare JSON array does not read as this
  // record.
  static const WireFields<C> fields{
      required("targets", &C::targets, records<PersonRoutingTarget>("PersonRoutingTarget")),
  };
  return fields;
}

const WireFields<PersonRoutingReceipt>& PersonRoutingReceipt::wire() {
  using C = PersonRoutingReceipt;
  // The predicate's two halves are separate keys; receipts_match puts them together again to test
  // them as one predicate. A count of 0 or below reads here and is refused there.
  static const WireFields<C> fields{
      required("source", &C::source, read_wire_string),
      required("account_id", &C::account_id, read_wire_string),
      required("account_label", &C::account_label, read_wire_string),
      required("rule_id", &C::rule_id, read_wire_string),
      required("predicate_kind", &C::predicate_kind, read_wire_string),
      required("predicate_value", &C::predicate_value, read_wire_string),
      required("item_count", &C::item_count, read_wire_i64),
      required("last_routed_at", &C::last_routed_at, read_wire_string),
  };
  return fields;
}

const WireFields<PersonRoutingReceipts>& PersonRoutingReceipts::wire() {
  using C = PersonRoutingReceipts;
  // The workspace stands once, beside the list and not in each receipt, so one comparison covers
  // the whole answer.
  static const WireFields<C> fields{
      required("tenant_id", &C::tenant_id, read_wire_string),
      required("receipts", &C::receipts, records<PersonRoutingReceipt>("PersonRoutingReceipt")),
  };
  return fields;
}

const WireFields<PersonRoutedSyncResult>& PersonRoutedSyncResult::wire() {
  using C = PersonRoutedSyncResult;
  // Sets no range or vocabulary of its own: the status may be any text and the four counts any
  // signed 64-bit number as far as this table goes.
  static const WireFields<C> fields{
      required("tenant_id", &C::tenant_id, read_wire_string),
      required("source", &C::source, read_wire_string),
      required("status", &C::status, read_wire_string),
      required("account_count", &C::account_count, read_wire_i64),
      required("items_fetched", &C::items_fetched, read_wire_i64),
      required("chunks_upserted", &C::chunks_upserted, read_wire_i64),
      required("review_count", &C::review_count, read_wire_i64),
  };
  return fields;
}

}  // namespace velmoria::commands::connectors
