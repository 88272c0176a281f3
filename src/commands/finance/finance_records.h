// The records of the company finance commands, declared once: the typed deal and evidence records
// with their vocabularies, record pages, the write receipt, SOX stamps, provision state, business
// lines and spend rows. Answers write every declared member, an absent optional one as null.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"

namespace velmoria::commands::finance {

// Defines the data shapes that finance commands exchange with the service and return to their
// callers, plus the fixed spelling of each enum value. Each struct pairs its members with JSON
// keys in fields(), and the EnumTraits specialisations at the end pair enumerators with their
// text. The input structs serve two directions: the write commands serialise them, and the list
// records nest them as front matter. Spend rows and spend entries take their common members from
// one macro list, so the two stay in step.
enum class FinanceDealType { MAndABuy, MAndASell, FinancingDebt, FinancingEquity, JointVenture, Divestiture, CommercialAgreement, Other };
enum class FinanceDealStatus { Pipeline, Diligence, Signing, Closing, Closed, Terminated };
enum class FinanceMateriality { NonMaterial, Material, HighlyMaterial };
enum class FinanceEvidenceType { Screenshot, SystemLog, SignedDoc, ThirdPartyConfirm, CalculationWorkbook, Transcript, Other };
enum class FinanceEvidenceCategory { SoxControl, JournalEntry, Deal, BoardPackDecision, InternalAuditFinding };
enum class FinanceDecisionType { Deal, JournalEntry, BoardPackDecision };

// The receipt of a deal or evidence write. write_record hands it on only after tenant_id and type
// have matched the request.
struct FinanceWriteResult {
  std::string sha8;
  std::string path;
  std::string type;
  std::string tenant_id;
  bool created = false;
  VELMORIA_RECORD(FinanceWriteResult, "")
  static constexpr auto fields() {
    // The quoted text is the JSON key and the pointer names the member. Renaming a member leaves
    // the wire format alone, while changing the text alters it.
    return std::tuple{field("sha8", &FinanceWriteResult::sha8), field("path", &FinanceWriteResult::path),
                      field("type", &FinanceWriteResult::type), field("tenant_id", &FinanceWriteResult::tenant_id),
                      field("created", &FinanceWriteResult::created)};
  }
};

// Used both for the deal a member submits and for the front matter of a listed deal, so a new
// member here affects writing and reading alike. The "type" and "provenance" keys of a write are
// not members; write_body adds them.
struct FinanceDealInput {
  std::string deal_id;
  std::string deal_name;
  // The empty braces select the first enumerator, so a default record already reads as MAndABuy,
  // Pipeline and NonMaterial. Putting another enumerator first would change those defaults without
  // an error.
  FinanceDealType deal_type{};
  FinanceDealStatus status{};
  std::string deal_lead;
  std::string counterparty_id;
  FinanceMateriality materiality{};
  // finance_deal_write does not examine the dates, the size or the attachment list, whatever the
  // status says; a Closed deal without an actual close date passes its checks.
  std::optional<std::string> target_close_date;
  std::optional<std::string> actual_close_date;
  // Held as text, so the amount is carried as given and not rounded through a floating-point
  // number. The spend amounts differ: they are whole cents.
  std::optional<std::string> deal_size_usd;
  // Absent and empty are separate values: no list is written as null, an empty list as an empty
  // array.
  std::optional<std::vector<std::string>> audit_evidence_attached;
  VELMORIA_RECORD(FinanceDealInput, "")
  static constexpr auto fields() {
    using R = FinanceDealInput;
    // A member left out of this tuple still compiles but has no JSON key, so every new member
    // needs an entry here too.
    return std::tuple{field("deal_id", &R::deal_id), field("deal_name", &R::deal_name), field("deal_type", &R::deal_type),
                      field("status", &R::status), field("deal_lead", &R::deal_lead),
                      field("counterparty_id", &R::counterparty_id), field("materiality", &R::materiality),
                      field("target_close_date", &R::target_close_date),
                      field("actual_close_date", &R::actual_close_date),
                      field("deal_size_usd", &R::deal_size_usd),
                      field("audit_evidence_attached", &R::audit_evidence_attached)};
  }
};

// The evidence counterpart of the deal input, also shared between writes and listed front matter.
// All its members are required, and finance_evidence_write checks each string before sending.
struct FinanceEvidenceInput {
  std::string evidence_id;
  FinanceEvidenceType evidence_type{};
  // A plain string that is checked for length and blankness but not for a date format; the same
  // holds for retention_through.
  std::string captured_date;
  std::string captured_by;
  // Says what kind of thing linked_to_id refers to, so the two must be changed together. No check
  // compares them with each other.
  FinanceEvidenceCategory linked_to_category{};
  std::string linked_to_id;
  std::string storage_location;
  // Must be exactly 64 characters from 0-9 and a-f for a write to be accepted.
  std::string hash_sha256;
  std::string retention_through;
  VELMORIA_RECORD(FinanceEvidenceInput, "")
  static constexpr auto fields() {
    using R = FinanceEvidenceInput;
    return std::tuple{field("evidence_id", &R::evidence_id), field("evidence_type", &R::evidence_type),
                      field("captured_date", &R::captured_date), field("captured_by", &R::captured_by),
                      field("linked_to_category", &R::linked_to_category), field("linked_to_id", &R::linked_to_id),
                      field("storage_location", &R::storage_location), field("hash_sha256", &R::hash_sha256),
                      field("retention_through", &R::retention_through)};
  }
};

// A deal as listed. The front matter stays a nested object under its own key and is not merged
// with sha8 and body.
struct FinanceDealRecord {
  std::string sha8;
  FinanceDealInput frontmatter;
  // Not optional, unlike the body argument of a write, so this type cannot tell a missing body
  // from an empty one.
  std::string body;
  VELMORIA_RECORD(FinanceDealRecord, "")
  static constexpr auto fields() {
    return std::tuple{field("sha8", &FinanceDealRecord::sha8), field("frontmatter", &FinanceDealRecord::frontmatter),
                      field("body", &FinanceDealRecord::body)};
  }
};

// Has the same outer shape as a deal record; the front matter type is the difference.
struct FinanceEvidenceRecord {
  std::string sha8;
  FinanceEvidenceInput frontmatter;
  std::string body;
  VELMORIA_RECORD(FinanceEvidenceRecord, "")
  static constexpr auto fields() {
    return std::tuple{field("sha8", &FinanceEvidenceRecord::sha8),
                      field("frontmatter", &FinanceEvidenceRecord::frontmatter),
                      field("body", &FinanceEvidenceRecord::body)};
  }
};

// One page of deals. list_records relies on the members being called tenant_id and type, so any
// page type used with it must have both as text.
struct FinanceDealPage {
  std::string tenant_id;
  std::string type;
  std::vector<FinanceDealRecord> items;
  // list_records returns total, limit and offset as they were read and does not compare them with
  // the requested page.
  std::uint32_t total = 0;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  VELMORIA_RECORD(FinanceDealPage, "")
  static constexpr auto fields() {
    using R = FinanceDealPage;
    return std::tuple{field("tenant_id", &R::tenant_id), field("type", &R::type), field("items", &R::items),
                      field("total", &R::total), field("limit", &R::limit), field("offset", &R::offset)};
  }
};

// Repeats the shape of the deal page with evidence items, which lets the same list_records
// template handle both.
struct FinanceEvidencePage {
  std::string tenant_id;
  std::string type;
  std::vector<FinanceEvidenceRecord> items;
  std::uint32_t total = 0;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  VELMORIA_RECORD(FinanceEvidencePage, "")
  static constexpr auto fields() {
    using R = FinanceEvidencePage;
    return std::tuple{field("tenant_id", &R::tenant_id), field("type", &R::type), field("items", &R::items),
                      field("total", &R::total), field("limit", &R::limit), field("offset", &R::offset)};
  }
};

// Ties an evidence reference to a hash, so a stamp names the content as well as the record.
struct FinanceStampedEvidence {
  std::string evidence_id;
  std::string hash_sha256;
  VELMORIA_RECORD(FinanceStampedEvidence, "")
  static constexpr auto fields() {
    return std::tuple{field("evidence_id", &FinanceStampedEvidence::evidence_id),
                      field("hash_sha256", &FinanceStampedEvidence::hash_sha256)};
  }
};

// A stamped decision: what was decided, by whom, the evidence and controls behind it, and the
// stamp's own time and hash.
struct FinanceStamp {
  FinanceDecisionType decision_type{};
  std::string decision_id;
  std::string decision_text;
  std::string decision_owner;
  std::optional<std::string> decision_date;
  FinanceMateriality materiality{};
  // Despite the key, the elements are objects holding a reference and a hash, not bare
  // identifiers.
  std::vector<FinanceStampedEvidence> evidence_ids;
  std::vector<std::string> control_ids;
  // Signed, so a negative number of days can be represented. An absent lag is written as null and
  // is different from 0.
  std::optional<std::int32_t> evidence_lag_days;
  std::string stamp_timestamp;
  std::string stamp_hash;
  VELMORIA_RECORD(FinanceStamp, "")
  static constexpr auto fields() {
    using R = FinanceStamp;
    return std::tuple{field("decision_type", &R::decision_type), field("decision_id", &R::decision_id),
                      field("decision_text", &R::decision_text), field("decision_owner", &R::decision_owner),
                      field("decision_date", &R::decision_date), field("materiality", &R::materiality),
                      field("evidence_ids", &R::evidence_ids), field("control_ids", &R::control_ids),
                      field("evidence_lag_days", &R::evidence_lag_days), field("stamp_timestamp", &R::stamp_timestamp),
                      field("stamp_hash", &R::stamp_hash)};
  }
};

// Adds one level of nesting, so the JSON is an object whose single key "stamp" holds the stamp's
// members.
struct FinanceSoxStamp {
  FinanceStamp stamp;
  VELMORIA_RECORD(FinanceSoxStamp, "")
  static constexpr auto fields() { return std::tuple{field("stamp", &FinanceSoxStamp::stamp)}; }
};

// Carries the tenant beside the two name lists, so the state can be matched to a workspace.
struct FinanceProvisionState {
  std::string tenant_id;
  std::vector<std::string> schema_packs;
  std::vector<std::string> active_entry_types;
  VELMORIA_RECORD(FinanceProvisionState, "")
  static constexpr auto fields() {
    using R = FinanceProvisionState;
    return std::tuple{field("tenant_id", &R::tenant_id), field("schema_packs", &R::schema_packs),
                      field("active_entry_types", &R::active_entry_types)};
  }
};

// The key is what scopes and the persona member of spend entries refer to. The label plays no part
// in the spend checks.
struct FinancePersona {
  std::string key;
  std::string label;
  VELMORIA_RECORD(FinancePersona, "")
  static constexpr auto fields() {
    return std::tuple{field("key", &FinancePersona::key), field("label", &FinancePersona::label)};
  }
};

// The business-line catalogue. Each scope lists persona keys, and enterprise_personas requires
// every key under "enterprise" to appear in personas as well. There is no tenant member, so this
// reply cannot be matched to a workspace by its content.
struct FinancePersonas {
  std::vector<FinancePersona> personas;
  // Written in ascending order of scope name.
  std::map<std::string, std::vector<std::string>> scopes;
  VELMORIA_RECORD(FinancePersonas, "")
  static constexpr auto fields() {
    return std::tuple{field("personas", &FinancePersonas::personas), field("scopes", &FinancePersonas::scopes)};
  }
};

// What a spend entry says, as the member gives it and as the ledger answers it, in that order:
// F(type, key); the key is the member's name.
#define VELMORIA_FINANCE_SPEND_FIELDS(F)                                                           \
  F(std::string, id)                                                                               \
  F(std::string, occurred_at)                                                                      \
  F(std::string, vendor)                                                                           \
  F(std::int64_t, amount_cents)                                                                    \
  F(std::string, currency)                                                                         \
  F(std::string, persona)                                                                          \
  F(std::optional<std::string>, category)                                                          \
  F(std::optional<double>, category_confidence)                                                    \
  F(std::optional<std::string>, description)
// Turns each list entry into a member with empty braces, so amount_cents starts at 0 and the
// optionals start absent. A type with a comma of its own, such as a two-parameter template, would
// be split into extra macro arguments.
#define VELMORIA_FINANCE_MEMBER(type, key) type key{};
// Needs a local alias R for the struct. Each expansion ends in a comma, so at least one more field
// must follow the list inside the tuple.
#define VELMORIA_FINANCE_FIELD(type, key) field(#key, &R::key),

// A ledger row: the nine shared members, then source, then account_label.
struct FinanceSpendRow {
  VELMORIA_FINANCE_SPEND_FIELDS(VELMORIA_FINANCE_MEMBER)
  std::string source;
  // Present in the entry input too, but kept out of the shared list because here it must come
  // after source.
  std::optional<std::string> account_label;
  VELMORIA_RECORD(FinanceSpendRow, "")
  static constexpr auto fields() {
    using R = FinanceSpendRow;
    // No comma is written after the macro because its last expansion already supplies one.
    return std::tuple{VELMORIA_FINANCE_SPEND_FIELDS(VELMORIA_FINANCE_FIELD)
                      field("source", &R::source), field("account_label", &R::account_label)};
  }
};

// A page of ledger rows. It has no record type, so finance_spend_query checks the tenant and then
// the amount of each row.
struct FinanceSpendPage {
  std::string tenant_id;
  std::vector<FinanceSpendRow> items;
  std::uint32_t total = 0;
  std::uint32_t limit = 0;
  std::uint32_t offset = 0;
  // Written as null when absent, which stays distinct from an offset of 0.
  std::optional<std::uint32_t> next_offset;
  VELMORIA_RECORD(FinanceSpendPage, "")
  static constexpr auto fields() {
    using R = FinanceSpendPage;
    return std::tuple{field("tenant_id", &R::tenant_id), field("items", &R::items), field("total", &R::total),
                      field("limit", &R::limit), field("offset", &R::offset), field("next_offset", &R::next_offset)};
  }
};

// An expense row as a member submits it. It has no source member, and check_entry holds the limits
// for its fields.
struct FinanceSpendEntryInput {
  VELMORIA_FINANCE_SPEND_FIELDS(VELMORIA_FINANCE_MEMBER)
  std::optional<std::string> account_label;
  VELMORIA_RECORD(FinanceSpendEntryInput, "")
  static constexpr auto fields() {
    using R = FinanceSpendEntryInput;
    return std::tuple{VELMORIA_FINANCE_SPEND_FIELDS(VELMORIA_FINANCE_FIELD)
                      field("account_label", &R::account_label)};
  }
};

// The two counts are passed on as the service reported them; finance_spend_ingest does not compare
// their sum with the number of rows sent.
struct FinanceSpendIngestResult {
  std::string tenant_id;
  std::uint32_t accepted = 0;
  std::uint32_t duplicate = 0;
  VELMORIA_RECORD(FinanceSpendIngestResult, "")
  static constexpr auto fields() {
    using R = FinanceSpendIngestResult;
    return std::tuple{field("tenant_id", &R::tenant_id), field("accepted", &R::accepted),
                      field("duplicate", &R::duplicate)};
  }
};

}  // namespace velmoria::commands::finance

namespace velmoria {

// Supplies the parts common to every specialisation below. The alias E must come before the
// variants that use it, and where() gives the place where the macro is used, so each enum reports
// its own line.
#define VELMORIA_FINANCE_ENUM(Type)                                                  \
  using E = commands::finance::Type;                                                \
  static constexpr std::string_view name = #Type;                                   \
  static constexpr std::string_view docs = "";                                      \
  static constexpr std::source_location where() { return std::source_location::current(); }

// Sits in the outer namespace because a specialisation must be declared in a namespace enclosing
// its primary template. The array size is deduced from the entries, so an enumerator added above
// without an entry here compiles but has no spelling.
template <>
struct EnumTraits<commands::finance::FinanceDealType> {
  VELMORIA_FINANCE_ENUM(FinanceDealType)
  static constexpr std::array variants{
      EnumVariant<E>{E::MAndABuy, "m-and-a-buy"},         EnumVariant<E>{E::MAndASell, "m-and-a-sell"},
      EnumVariant<E>{E::FinancingDebt, "financing-debt"}, EnumVariant<E>{E::FinancingEquity, "financing-equity"},
      EnumVariant<E>{E::JointVenture, "joint-venture"},   EnumVariant<E>{E::Divestiture, "divestiture"},
      EnumVariant<E>{E::CommercialAgreement, "commercial-agreement"}, EnumVariant<E>{E::Other, "other"}};
};
// Lists the permitted words only. Nothing here or in finance_deal_write restricts which status may
// follow another.
template <>
struct EnumTraits<commands::finance::FinanceDealStatus> {
  VELMORIA_FINANCE_ENUM(FinanceDealStatus)
  static constexpr std::array variants{EnumVariant<E>{E::Pipeline, "pipeline"}, EnumVariant<E>{E::Diligence, "diligence"},
                                       EnumVariant<E>{E::Signing, "signing"},   EnumVariant<E>{E::Closing, "closing"},
                                       EnumVariant<E>{E::Closed, "closed"},     EnumVariant<E>{E::Terminated, "terminated"}};
};
// Shared by deals and stamps, so a changed spelling affects both.
template <>
struct EnumTraits<commands::finance::FinanceMateriality> {
  VELMORIA_FINANCE_ENUM(FinanceMateriality)
  static constexpr std::array variants{EnumVariant<E>{E::NonMaterial, "non-material"},
                                       EnumVariant<E>{E::Material, "material"},
                                       EnumVariant<E>{E::HighlyMaterial, "highly-material"}};
};
// The word "other" also belongs to the deal types; each enum has its own table, so the two do not
// clash.
template <>
struct EnumTraits<commands::finance::FinanceEvidenceType> {
  VELMORIA_FINANCE_ENUM(FinanceEvidenceType)
  static constexpr std::array variants{
      EnumVariant<E>{E::Screenshot, "screenshot"},        EnumVariant<E>{E::SystemLog, "system-log"},
      EnumVariant<E>{E::SignedDoc, "signed-doc"},         EnumVariant<E>{E::ThirdPartyConfirm, "third-party-confirm"},
      EnumVariant<E>{E::CalculationWorkbook, "calculation-workbook"}, EnumVariant<E>{E::Transcript, "transcript"},
      EnumVariant<E>{E::Other, "other"}};
};
// The kinds of item that evidence can be linked to.
template <>
struct EnumTraits<commands::finance::FinanceEvidenceCategory> {
  VELMORIA_FINANCE_ENUM(FinanceEvidenceCategory)
  static constexpr std::array variants{
      EnumVariant<E>{E::SoxControl, "sox-control"}, EnumVariant<E>{E::JournalEntry, "journal-entry"},
      EnumVariant<E>{E::Deal, "deal"}, EnumVariant<E>{E::BoardPackDecision, "board-pack-decision"},
      EnumVariant<E>{E::InternalAuditFinding, "internal-audit-finding"}};
};
// Covers three of the five evidence categories with the same spellings; "sox-control" and
// "internal-audit-finding" are not decisions here.
template <>
struct EnumTraits<commands::finance::FinanceDecisionType> {
  VELMORIA_FINANCE_ENUM(FinanceDecisionType)
  static constexpr std::array variants{EnumVariant<E>{E::Deal, "deal"}, EnumVariant<E>{E::JournalEntry, "journal-entry"},
                                       EnumVariant<E>{E::BoardPackDecision, "board-pack-decision"}};
};

#undef VELMORIA_FINANCE_ENUM

}  // namespace velmoria
