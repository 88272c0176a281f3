/*
 * Turns the runtime's finance replies from parsed wire values into typed records. A reader pairs a
 * table of members (name, presence, target field, value reader) with read_object, which gives back
 * the filled record or an error. Tables nest: the items member of a deal or evidence page runs an
 * object_list over the record table, whose frontmatter member calls the deal or evidence input
 * reader. Tables with fixed content are function-local statics, built on first use and shared by
 * later calls. object_list keeps only a reference to its table, so that lifetime is what makes the
 * nesting work.
 */
#include "commands/finance/finance_wire.h"

#include <limits>

namespace velmoria::commands::finance {

using runtime::WireField;
using runtime::WireReadError;
using runtime::WireResult;
using runtime::WireValue;
using runtime::wire_member;

namespace {

// Presence belongs to each WireField instantiation, so the alias spares the two helpers below the
// dependent name.
template <class T>
using P = typename WireField<T>::Presence;

// T and M are deduced from the member pointer, so a table entry needs no explicit template
// arguments. The reader is passed on bare: a null reaches it like any other value, and it alone
// decides whether to refuse it.
template <class T, class M, class Reader>
WireField<T> required(std::string_view name, M T::*member, Reader reader) {
  return {name, P<T>::Required, wire_member(member, reader)};
}

// Two cases need two measures: Optional presence covers a member that is left out, and nullable
// covers one that is there but null. The target has to be a std::optional field, because the
// wrapped reader yields an optional of the reader's own type.
template <class T, class M, class Reader>
WireField<T> maybe(std::string_view name, M T::*member, Reader reader) {
  return {name, P<T>::Optional, wire_member(member, nullable(reader))};
}

// Shared by read_deal_input and, through it, by the frontmatter of every record on a deal page, so
// a change here alters both. Dates and deal_size_usd are taken as text: no calendar check and no
// conversion to a number happens at this level.
const auto& deal_fields() {
  using R = FinanceDealInput;
  static const std::vector<WireField<R>> fields{
      required("deal_id", &R::deal_id, runtime::read_wire_string),
      required("deal_name", &R::deal_name, runtime::read_wire_string),
      required("deal_type", &R::deal_type, read_wire_enum<FinanceDealType>),
      required("status", &R::status, read_wire_enum<FinanceDealStatus>),
      required("deal_lead", &R::deal_lead, runtime::read_wire_string),
      required("counterparty_id", &R::counterparty_id, runtime::read_wire_string),
      required("materiality", &R::materiality, read_wire_enum<FinanceMateriality>),
      maybe("target_close_date", &R::target_close_date, runtime::read_wire_string),
      maybe("actual_close_date", &R::actual_close_date, runtime::read_wire_string),
      maybe("deal_size_usd", &R::deal_size_usd, runtime::read_wire_string),
      maybe("audit_evidence_attached", &R::audit_evidence_attached, runtime::read_wire_strings)};
  return fields;
}

// The two enum members accept only words listed in their EnumTraits, so a new word from the
// runtime fails the whole record, and with it the page that holds it. hash_sha256 is read as plain
// text; its length and digits are not examined here.
const auto& evidence_fields() {
  using R = FinanceEvidenceInput;
  static const std::vector<WireField<R>> fields{
      required("evidence_id", &R::evidence_id, runtime::read_wire_string),
      required("evidence_type", &R::evidence_type, read_wire_enum<FinanceEvidenceType>),
      required("captured_date", &R::captured_date, runtime::read_wire_string),
      required("captured_by", &R::captured_by, runtime::read_wire_string),
      required("linked_to_category", &R::linked_to_category, read_wire_enum<FinanceEvidenceCategory>),
      required("linked_to_id", &R::linked_to_id, runtime::read_wire_string),
      required("storage_location", &R::storage_location, runtime::read_wire_string),
      required("hash_sha256", &R::hash_sha256, runtime::read_wire_string),
      required("retention_through", &R::retention_through, runtime::read_wire_string)};
  return fields;
}

// The static table is created once for each pair of Record and Reader types and keeps the
// frontmatter reader of the first call. Plain functions with the same signature share one Reader
// type, so a second such reader for the same Record would be ignored. The two uses below differ in
// both types and get separate tables.
template <class Record, class Reader>
const std::vector<WireField<Record>>& stored_record_fields(Reader frontmatter) {
  static const std::vector<WireField<Record>> fields{required("sha8", &Record::sha8, runtime::read_wire_string),
                                                     required("frontmatter", &Record::frontmatter, frontmatter),
                                                     required("body", &Record::body, runtime::read_wire_string)};
  return fields;
}

// Reads the envelope that deal and evidence pages have in common. One bad item fails the whole
// page, as object_list returns the first error instead of skipping the item. The counts are taken
// as sent and are not compared with the number of items.
template <class Page, class Record>
WireResult<Page> read_page(const WireValue& v, std::string_view page_name, std::string_view record_name,
                           const std::vector<WireField<Record>>& record_fields) {
  // Built anew on each call because the items reader refers to the record_fields argument; a
  // static table would hold on to the one from the first call. The reference must stay valid only
  // until read_object returns.
  const std::vector<WireField<Page>> fields{required("tenant_id", &Page::tenant_id, runtime::read_wire_string),
                                            required("type", &Page::type, runtime::read_wire_string),
                                            required("items", &Page::items, object_list(record_fields, record_name)),
                                            required("total", &Page::total, runtime::read_wire_u32),
                                            required("limit", &Page::limit, runtime::read_wire_u32),
                                            required("offset", &Page::offset, runtime::read_wire_u32)};
  return read_object<Page>(v, page_name, fields);
}

}  // namespace

// Reads at full width first and narrows afterwards, so an out-of-range number is refused rather
// than wrapped: 2147483647 passes, 2147483648 gives "expected i32".
WireResult<std::int32_t> read_wire_i32(const WireValue& v) {
  auto wide = read_wire_i64(v);
  // The test for a failed read must come first, since the two comparisons dereference the result.
  // A failure of the i64 reader is also reported as "expected i32", so the message names the width
  // the member declares.
  if (!wide || *wide < std::numeric_limits<std::int32_t>::min() || *wide > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(WireReadError{"expected i32"});
  return static_cast<std::int32_t>(*wide);
}

// JSON writers may drop the fraction of a whole value, so a confidence of 1 can arrive as an
// integer and must still read as 1.0. Integers beyond 2^53 may be rounded: 9007199254740993
// becomes 9007199254740992. Null, text and the other kinds are refused.
WireResult<double> read_wire_number(const WireValue& v) {
  switch (v.kind) {
    case WireValue::Kind::Float: return v.number;
    case WireValue::Kind::Integer: return static_cast<double>(v.integer);
    case WireValue::Kind::Unsigned: return static_cast<double>(v.unsigned_integer);
    default: return std::unexpected(WireReadError{"expected f64"});
  }
}

// Also handed to stored_record_fields as a function pointer, so its signature has to stay that of
// a member reader.
WireResult<FinanceDealInput> read_deal_input(const WireValue& v) { return read_object(v, "FinanceDealInput", deal_fields()); }

WireResult<FinanceEvidenceInput> read_evidence_input(const WireValue& v) {
  return read_object(v, "FinanceEvidenceInput", evidence_fields());
}

WireResult<FinanceWriteResult> read_write_result(const WireValue& v) {
  using R = FinanceWriteResult;
  static const std::vector<WireField<R>> fields{required("sha8", &R::sha8, runtime::read_wire_string),
                                                required("path", &R::path, runtime::read_wire_string),
                                                required("type", &R::type, runtime::read_wire_string),
                                                required("tenant_id", &R::tenant_id, runtime::read_wire_string),
                                                required("created", &R::created, runtime::read_wire_bool)};
  return read_object(v, "FinanceWriteResult", fields);
}

// The record table comes from a static, so the reference that read_page passes down to object_list
// stays valid for the whole read.
WireResult<FinanceDealPage> read_deal_page(const WireValue& v) {
  return read_page<FinanceDealPage>(v, "FinanceDealPage", "FinanceDealRecord",
                                    stored_record_fields<FinanceDealRecord>(read_deal_input));
}

WireResult<FinanceEvidencePage> read_evidence_page(const WireValue& v) {
  return read_page<FinanceEvidencePage>(v, "FinanceEvidencePage", "FinanceEvidenceRecord",
                                        stored_record_fields<FinanceEvidenceRecord>(read_evidence_input));
}

// Reads a reply of the form {"stamp": {...}} with three tables, declared from the inside out
// because each later one refers to the one before. Only shape and vocabulary are settled here;
// finance_sox_stamp then compares decision_type with the request and requires stamp_hash to be 64
// lower-case hex digits.
WireResult<FinanceSoxStamp> read_sox_stamp(const WireValue& v) {
  using Ev = FinanceStampedEvidence;
  static const std::vector<WireField<Ev>> evidence{required("evidence_id", &Ev::evidence_id, runtime::read_wire_string),
                                                   required("hash_sha256", &Ev::hash_sha256, runtime::read_wire_string)};
  using S = FinanceStamp;
  static const std::vector<WireField<S>> stamp{
      required("decision_type", &S::decision_type, read_wire_enum<FinanceDecisionType>),
      required("decision_id", &S::decision_id, runtime::read_wire_string),
      required("decision_text", &S::decision_text, runtime::read_wire_string),
      required("decision_owner", &S::decision_owner, runtime::read_wire_string),
      maybe("decision_date", &S::decision_date, runtime::read_wire_string),
      required("materiality", &S::materiality, read_wire_enum<FinanceMateriality>),
      required("evidence_ids", &S::evidence_ids, object_list(evidence, "FinanceStampedEvidence")),
      required("control_ids", &S::control_ids, runtime::read_wire_strings),
      maybe("evidence_lag_days", &S::evidence_lag_days, read_wire_i32),
      required("stamp_timestamp", &S::stamp_timestamp, runtime::read_wire_string),
      required("stamp_hash", &S::stamp_hash, runtime::read_wire_string)};
  // The lambda can use the stamp table without capturing it because that table has static storage;
  // as an ordinary local it would need a capture and would be gone by the next call.
  static const std::vector<WireField<FinanceSoxStamp>> outer{required(
      "stamp", &FinanceSoxStamp::stamp, [](const WireValue& inner) { return read_object(inner, "FinanceStamp", stamp); })};
  return read_object(v, "FinanceSoxStamp", outer);
}

// tenant_id is required because finance_provision_state matches it against the workspace asked for
// before it returns the state.
WireResult<FinanceProvisionState> read_provision_state(const WireValue& v) {
  using R = FinanceProvisionState;
  static const std::vector<WireField<R>> fields{required("tenant_id", &R::tenant_id, runtime::read_wire_string),
                                                required("schema_packs", &R::schema_packs, runtime::read_wire_strings),
                                                required("active_entry_types", &R::active_entry_types, runtime::read_wire_strings)};
  return read_object(v, "FinanceProvisionState", fields);
}

WireResult<FinancePersonas> read_personas(const WireValue& v) {
  using Pe = FinancePersona;
  static const std::vector<WireField<Pe>> persona{required("key", &Pe::key, runtime::read_wire_string),
                                                  required("label", &Pe::label, runtime::read_wire_string)};
  // The keys of this object are data, not fixed member names, so it cannot be described by a field
  // table. The keys are not checked against the personas list, and the map orders them by key
  // instead of keeping the reply's order.
  auto scopes = [](const WireValue& map) -> WireResult<std::map<std::string, std::vector<std::string>>> {
    auto members = TRY(runtime::read_wire_members(map, runtime::read_wire_strings));
    return std::map<std::string, std::vector<std::string>>(std::make_move_iterator(members.begin()),
                                                           std::make_move_iterator(members.end()));
  };
  static const std::vector<WireField<FinancePersonas>> fields{
      required("personas", &FinancePersonas::personas, object_list(persona, "FinancePersona")),
      required("scopes", &FinancePersonas::scopes, scopes)};
  return read_object(v, "FinancePersonas", fields);
}

// Has its own page table instead of read_page because this envelope carries no type member and
// adds next_offset, which is none when null or left out. amount_cents goes through the i64 reader,
// so amounts never pass through a double, while category_confidence accepts both 1 and 0.87.
WireResult<FinanceSpendPage> read_spend_page(const WireValue& v) {
  using Row = FinanceSpendRow;
  static const std::vector<WireField<Row>> row{required("id", &Row::id, runtime::read_wire_string),
                                               required("occurred_at", &Row::occurred_at, runtime::read_wire_string),
                                               required("vendor", &Row::vendor, runtime::read_wire_string),
                                               required("amount_cents", &Row::amount_cents, read_wire_i64),
                                               required("currency", &Row::currency, runtime::read_wire_string),
                                               required("persona", &Row::persona, runtime::read_wire_string),
                                               maybe("category", &Row::category, runtime::read_wire_string),
                                               maybe("category_confidence", &Row::category_confidence, read_wire_number),
                                               maybe("description", &Row::description, runtime::read_wire_string),
                                               required("source", &Row::source, runtime::read_wire_string),
                                               maybe("account_label", &Row::account_label, runtime::read_wire_string)};
  using Pg = FinanceSpendPage;
  static const std::vector<WireField<Pg>> page{required("tenant_id", &Pg::tenant_id, runtime::read_wire_string),
                                               required("items", &Pg::items, object_list(row, "FinanceSpendRow")),
                                               required("total", &Pg::total, runtime::read_wire_u32),
                                               required("limit", &Pg::limit, runtime::read_wire_u32),
                                               required("offset", &Pg::offset, runtime::read_wire_u32),
                                               maybe("next_offset", &Pg::next_offset, runtime::read_wire_u32)};
  return read_object(v, "FinanceSpendPage", page);
}

WireResult<FinanceSpendIngestResult> read_ingest_result(const WireValue& v) {
  using R = FinanceSpendIngestResult;
  static const std::vector<WireField<R>> fields{required("tenant_id", &R::tenant_id, runtime::read_wire_string),
                                                required("accepted", &R::accepted, runtime::read_wire_u32),
                                                required("duplicate", &R::duplicate, runtime::read_wire_u32)};
  return read_object(v, "FinanceSpendIngestResult", fields);
}

}  // namespace velmoria::commands::finance
