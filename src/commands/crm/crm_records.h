// The sales desk's records as the runtime's snapshot sends them and the interface receives them:
// the same camelCase keys both ways; only how an absent value is written differs (null or left
// out, record by record). The reader is strict (types, required keys, repeated keys) and skips
// keys it does not know; vocabularies stay plain text so a newer runtime's words pass through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "router_invoke/call_records/call_associations_records.h"
#include "core/record.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::crm {

// Only the stage is certain to be there; an entry without a time, a member or a status is still
// read.
struct CrmStageEntry {
  // Kept as the text that was sent; the reader does not check that it is a time.
  std::optional<std::string> at;
  std::optional<std::string> by;
  std::string stage;
  std::optional<std::string> status;
  VELMORIA_RECORD(CrmStageEntry, " One stage a deal entered: when, by which member, and the workspace's own status when it has them.")
  static constexpr auto fields() {
    // The order here matches the table in read_stage_entry, which also serves entries sent as
    // plain arrays. Move a field in both places or in neither.
    return std::tuple{defaulted_field("at", &CrmStageEntry::at), defaulted_field("by", &CrmStageEntry::by),
                      field("stage", &CrmStageEntry::stage), defaulted_field("status", &CrmStageEntry::status)};
  }
  // Compares every member, and an empty optional is not equal to one holding "", so a status that
  // turns from none to empty text counts as a change.
  bool operator==(const CrmStageEntry&) const = default;
};

// Dates, amounts and stages stay as text, so reading a deal does not fail on a word or format this
// build has not met. The two numbers are the probability and the count of date pushes.
struct CrmDeal {
  // Handed back as the expected hash when the deal is changed, so it must be kept exactly as read.
  // When present it also has to pass the digest check on the snapshot.
  std::optional<std::string> record_hash;
  std::string slug;
  std::string name;
  // Plain text that the reader does not match against the snapshot's accounts, so a lookup by it
  // must cope with finding nothing.
  std::string account;
  // The key is required, so a deal with no people carries an empty list, not none.
  std::vector<std::string> contacts;
  std::string sku;
  std::string sku_name;
  // Not an enum on purpose of reading: compare it with known stage names and keep a path for the
  // rest, or deals with a newer stage would vanish from view.
  std::string stage;
  std::optional<std::string> pipeline_status;
  // Text keeps the digits exactly as quoted, where a double could not hold an amount such as 0.1
  // exactly. Test for none before converting, so that an unmade quote is not added up as zero.
  std::optional<std::string> value;
  // Read independently of the value, so either may be none while the other is set.
  std::optional<std::string> currency;
  // A whole number is accepted and widened, so 40 is held as 40.0. The reader neither rescales it
  // nor checks its range.
  std::optional<double> probability;
  std::optional<std::string> close_date;
  std::string source;
  std::optional<std::string> intro_source;
  std::string icp;
  std::string preferred_language;
  std::string created;
  std::optional<std::string> last_touched;
  std::optional<std::string> next_action;
  std::optional<std::string> next_action_by;
  // A deal carries the owner's id but no next_action_owner text as accounts and contacts do, which
  // is why it does not use the shared next-action macro below.
  std::optional<std::string> next_action_owner_id;
  std::optional<std::string> lost_reason;
  std::optional<std::string> owner_id;
  std::optional<std::string> origin;
  std::optional<std::string> won_reason;
  std::optional<std::string> close_note;
  std::optional<std::string> closed_at;
  // None means no history was sent, while an empty list is a history with no entries. The oldest
  // entry is first, so the latest stage is at the back, and back() needs a list that is not empty.
  std::optional<std::vector<CrmStageEntry>> stage_history;
  // Unsigned, so subtracting from it can wrap round; none is not the same as zero pushes.
  std::optional<std::uint32_t> close_date_pushes;
  std::string body;
  VELMORIA_RECORD(CrmDeal, " One deal of the sales desk.")
  static constexpr auto fields() {
    // Same keys in the same order as the table in read_deal. The choice between field and
    // optional_field decides how an absent value is written, so changing it alters what the
    // interface receives even though the member stays the same.
    return std::tuple{
        optional_field("recordHash", &CrmDeal::record_hash,
                       " The hash an edit of the deal is made against; a runtime that predates deal edits sends none, and the desk then offers no edit."),
        field("slug", &CrmDeal::slug, " The deal's id."),
        field("name", &CrmDeal::name),
        field("account", &CrmDeal::account, " The account the deal belongs to."),
        field("contacts", &CrmDeal::contacts),
        field("sku", &CrmDeal::sku),
        field("skuName", &CrmDeal::sku_name),
        field("stage", &CrmDeal::stage,
              " DealStage: Lead | Discovery | Proposal | Negotiation | Closed-Won | Closed-Lost. Free text: a stage this\n"
              " build does not know shows in an \"other\" column."),
        optional_field("pipelineStatus", &CrmDeal::pipeline_status,
                       " The workspace's own status for the deal, in its own words; sent only while it is one of the workspace's statuses."),
        field("value", &CrmDeal::value,
              " The quoted value as a decimal text; null is a quote nobody has made yet, never zero, and a known zero is \"0\"."),
        field("currency", &CrmDeal::currency, " The currency of the quote; null is a currency nobody has named yet."),
        field("probability", &CrmDeal::probability),
        field("closeDate", &CrmDeal::close_date, " The expected close date."),
        field("source", &CrmDeal::source),
        field("introSource", &CrmDeal::intro_source),
        field("icp", &CrmDeal::icp),
        field("preferredLanguage", &CrmDeal::preferred_language, " \"en\" or \"es\"."),
        field("created", &CrmDeal::created),
        field("lastTouched", &CrmDeal::last_touched),
        field("nextAction", &CrmDeal::next_action),
        field("nextActionBy", &CrmDeal::next_action_by),
        optional_field("nextActionOwnerId", &CrmDeal::next_action_owner_id,
                       " The member who owns the next action, by id. A record nobody gave one to has none"),
        field("lostReason", &CrmDeal::lost_reason),
        optional_field("ownerId", &CrmDeal::owner_id,
                       " The member who owns the deal, by id: an assignment, never whoever wrote the record."),
        optional_field("origin", &CrmDeal::origin,
                       " Where the deal came from: inbound, outbound, referral, event, partner or other; free text."),
        optional_field("wonReason", &CrmDeal::won_reason),
        optional_field("closeNote", &CrmDeal::close_note),
        optional_field("closedAt", &CrmDeal::closed_at,
                       " When the deal reached its current outcome: the runtime's stamp (ISO-8601) or a day a member gave (YYYY-MM-DD)."),
        optional_field("stageHistory", &CrmDeal::stage_history, " Each stage the deal entered, oldest first."),
        optional_field("closeDatePushes", &CrmDeal::close_date_pushes,
                       " How many times the expected close date moved later while the deal was open."),
        field("body", &CrmDeal::body, " The deal's notes.")};
  }
  bool operator==(const CrmDeal&) const = default;
};

// The last touch and the next action an account and a person both carry, in their reply order:
// F(field kind, key, member[, docs]); every member is an optional text.
#define VELMORIA_CRM_NEXT_ACTION_FIELDS(F)                                                     \
  F(field, "lastTouched", last_touched)                                                        \
  F(field, "nextAction", next_action)                                                          \
  F(field, "nextActionBy", next_action_by)                                                     \
  F(optional_field, "nextActionOwner", next_action_owner)                                      \
  F(optional_field, "nextActionOwnerId", next_action_owner_id,                                 \
    " The member who owns the next action, by id. A record nobody gave one to has none")
// Uses only the member name and lets the key, the kind and any docs fall away. It ends with its
// own semicolon, so the list is invoked without one.
#define VELMORIA_CRM_MEMBER(kind, key, member, ...) std::optional<std::string> member;
// Turns a row into an entry of the fields() tuple: the row for last_touched becomes
// field("lastTouched", &Self::last_touched) and a comma. __VA_OPT__ adds the inner comma only when
// a row has docs. Self must be an alias in the calling function, and the closing comma means
// another entry has to follow the list.
#define VELMORIA_CRM_FIELD(kind, key, member, ...) kind(key, &Self::member __VA_OPT__(, ) __VA_ARGS__),

// The members from last_touched to next_action_owner_id come from the macro list, so a row added
// there reaches contacts too, and both read tables in crm_records.cpp then need it.
struct CrmAccount {
  // Goes with record_hash: the snapshot check wants a client to carry both or neither, so code
  // that builds an account should set them together.
  std::optional<std::vector<NorvEventRef>> norv_event_refs;
  // Names the version a change is made against; an update sends it as the expected hash. None
  // leaves nothing to make the change against.
  std::optional<std::string> record_hash;
  // This is the id the update and touch commands take; the name is only for display and may
  // repeat.
  std::string slug;
  std::string name;
  std::string industry;
  std::string size;
  std::string geo;
  std::optional<std::string> parent_account;
  std::optional<std::string> website;
  std::optional<std::string> hq;
  std::optional<std::string> employees;
  // None says nobody recorded a status, which should stay distinct from any default the interface
  // shows.
  std::optional<std::string> status;
  std::optional<std::string> icp_fit;
  std::string preferred_language;
  std::string created;
  // Declares five optional texts, from last_touched to next_action_owner_id.
  VELMORIA_CRM_NEXT_ACTION_FIELDS(VELMORIA_CRM_MEMBER)
  std::string body;
  VELMORIA_RECORD(CrmAccount, " One company of the sales desk.")
  static constexpr auto fields() {
    using Self = CrmAccount;
    // The shared rows must stand between "created" and "body", as they do in read_account's table,
    // and "body" must follow them because each expanded row ends in a comma.
    return std::tuple{
        field("norvEventRefs", &CrmAccount::norv_event_refs, " The call-event references associated with the account."),
        field("recordHash", &CrmAccount::record_hash, " The version hash an update of the account names."),
        field("slug", &CrmAccount::slug, " The account's id."),
        field("name", &CrmAccount::name),
        field("industry", &CrmAccount::industry),
        field("size", &CrmAccount::size, " \"F100\", \"mid-market\", \"smb\" or \"solo\"."),
        field("geo", &CrmAccount::geo, " The account's geography."),
        field("parentAccount", &CrmAccount::parent_account),
        field("website", &CrmAccount::website),
        field("hq", &CrmAccount::hq),
        field("employees", &CrmAccount::employees),
        field("status", &CrmAccount::status, " The recorded lifecycle; null when none was recorded."),
        field("icpFit", &CrmAccount::icp_fit,
              " The recorded grade, A to D; null when none was recorded or the grade was only assumed from a source."),
        field("preferredLanguage", &CrmAccount::preferred_language, " \"en\" or \"es\"."),
        field("created", &CrmAccount::created),
        VELMORIA_CRM_NEXT_ACTION_FIELDS(VELMORIA_CRM_FIELD)
        field("body", &CrmAccount::body, " The account's notes.")};
  }
  bool operator==(const CrmAccount&) const = default;
};

// Shares the next-action members with CrmAccount, and the same rule that references and hash come
// together, but most of its own details are optional.
struct CrmContact {
  // None and an empty list are different values here and compare as unequal.
  std::optional<std::vector<NorvEventRef>> norv_event_refs;
  std::optional<std::string> record_hash;
  std::string slug;
  std::string name;
  // A person may stand without a company, whereas a deal's account is a required text; check for
  // none before looking the account up.
  std::optional<std::string> account;
  std::optional<std::string> title;
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> role;
  // A required list, unlike the single optional role above it, so it can be walked without a test
  // for none.
  std::vector<std::string> source_roles;
  std::optional<std::string> crm_status;
  std::optional<std::string> crm_substatus;
  // Held as text and not parsed, so sorting or comparing by day depends on the form the runtime
  // sent.
  std::optional<std::string> follow_up_on;
  std::string created;
  std::string preferred_language;
  VELMORIA_CRM_NEXT_ACTION_FIELDS(VELMORIA_CRM_MEMBER)
  std::string body;
  VELMORIA_RECORD(CrmContact, " One person of the sales desk.")
  static constexpr auto fields() {
    using Self = CrmContact;
    // "created" stands before "preferredLanguage" here, unlike in CrmAccount. This order agrees
    // with read_contact, and both must change together.
    return std::tuple{
        field("norvEventRefs", &CrmContact::norv_event_refs, " The call-event references associated with the person."),
        field("recordHash", &CrmContact::record_hash, " The version hash an update of the person names."),
        field("slug", &CrmContact::slug, " The contact's id."),
        field("name", &CrmContact::name),
        field("account", &CrmContact::account, " The account the contact belongs to."),
        field("title", &CrmContact::title),
        field("email", &CrmContact::email),
        field("phone", &CrmContact::phone),
        field("role", &CrmContact::role),
        field("sourceRoles", &CrmContact::source_roles),
        field("crmStatus", &CrmContact::crm_status),
        field("crmSubstatus", &CrmContact::crm_substatus),
        field("followUpOn", &CrmContact::follow_up_on),
        field("created", &CrmContact::created),
        field("preferredLanguage", &CrmContact::preferred_language, " \"en\" or \"es\"."),
        VELMORIA_CRM_NEXT_ACTION_FIELDS(VELMORIA_CRM_FIELD)
        field("body", &CrmContact::body, " The contact's notes.")};
  }
  bool operator==(const CrmContact&) const = default;
};

// The stage is not checked against the known stage names when read, so code that maps a status to
// a column needs an answer for a stage it does not know.
struct CrmPipelineStatus {
  std::string name;
  std::string stage;
  VELMORIA_RECORD(CrmPipelineStatus, " One of a workspace's own deal statuses: the team's exact words and the canonical stage they mean.")
  static constexpr auto fields() {
    return std::tuple{field("name", &CrmPipelineStatus::name, " The status in the workspace's own words."), field("stage", &CrmPipelineStatus::stage, " The canonical stage it means.")};
  }
  bool operator==(const CrmPipelineStatus&) const = default;
};

// Both lists are always present once this record is, so a team with reasons only for lost deals
// has an empty `won`. A team with no reasons at all is shown by the snapshot's close_reasons being
// none.
struct CrmCloseReasons {
  std::vector<std::string> won;
  std::vector<std::string> lost;
  VELMORIA_RECORD(CrmCloseReasons, " The team's own pre-written reasons a won or lost deal is asked for, each the team's exact words.")
  static constexpr auto fields() {
    return std::tuple{field("won", &CrmCloseReasons::won, " Reasons offered when a deal is won."), field("lost", &CrmCloseReasons::lost, " Reasons offered when a deal is lost.")};
  }
  bool operator==(const CrmCloseReasons&) const = default;
};

// The id is what other records refer to; the name may be none, so a display needs something to
// fall back on.
struct CrmMember {
  std::string id;
  std::optional<std::string> name;
  VELMORIA_RECORD(CrmMember, " A workspace member a next action can be given to.")
  static constexpr auto fields() {
    return std::tuple{field("id", &CrmMember::id, " The member's id."), field("name", &CrmMember::name, " Null when the runtime cannot read it.")};
  }
  bool operator==(const CrmMember&) const = default;
};

// Reading one proves only its shape. The checks on hashes and references are made by
// snapshot_checks_pass, so a snapshot taken straight from read_snapshot has not had them.
struct CrmSnapshot {
  std::vector<CrmAccount> accounts;
  // Test this before counting: treating none as an empty list would tell the member there are no
  // people when they could not be read.
  std::optional<std::vector<CrmContact>> contacts;
  std::vector<CrmDeal> deals;
  // Text as sent, not parsed into a clock time.
  std::string fetched_at;
  // The vector's order is the board's order, so sorting it in place would rearrange the columns.
  std::optional<std::vector<CrmPipelineStatus>> pipeline;
  std::optional<std::vector<CrmMember>> members;
  std::optional<std::string> viewer_id;
  std::optional<CrmCloseReasons> close_reasons;
  // Use value_or(false) rather than testing the optional itself: one that holds false still counts
  // as true in an `if`, which would offer the edit to a reader who may not make it.
  std::optional<bool> can_edit_pipeline;
  // The same trap as above: absent and false both have to be treated as not an admin.
  std::optional<bool> viewer_is_admin;
  VELMORIA_RECORD(CrmSnapshot, " One read of the workspace's sales desk.")
  static constexpr auto fields() {
    // Ten entries in the order of read_snapshot's table. Contacts use defaulted_field where the
    // later optional members use optional_field, so the two are not interchangeable.
    return std::tuple{
        field("accounts", &CrmSnapshot::accounts, " The workspace's companies."),
        defaulted_field("contacts", &CrmSnapshot::contacts,
              " Null when the runtime cannot read people; an empty list when there are none."),
        field("deals", &CrmSnapshot::deals, " The workspace's deals."),
        field("fetchedAt", &CrmSnapshot::fetched_at, " When the runtime produced the snapshot, as it wrote it."),
        optional_field("pipeline", &CrmSnapshot::pipeline, " The workspace's own deal statuses in board order."),
        optional_field("members", &CrmSnapshot::members, " Who a next action can be given to."),
        optional_field("viewerId", &CrmSnapshot::viewer_id, " The member reading the desk, whose own share \"Mine\" shows."),
        optional_field("closeReasons", &CrmSnapshot::close_reasons,
                       " The workspace's own won and lost reasons; absent when it has none."),
        optional_field("canEditPipeline", &CrmSnapshot::can_edit_pipeline,
                       " Whether the reader may set the statuses and the reasons; absence means no."),
        optional_field("viewerIsAdmin", &CrmSnapshot::viewer_is_admin,
                       " Whether the reader is a workspace admin, who may delete a company or a person and change any entry.")};
  }
  // Takes in fetched_at as well, so two reads of an unchanged desk differ when their times do.
  bool operator==(const CrmSnapshot&) const = default;
};

// Strict readers of the runtime's records (file comment); a record may also come as an array of
// its values in table order.
runtime::WireResult<CrmStageEntry> read_stage_entry(const runtime::WireValue& v);
// Accepts null for value and currency but not a missing key.
runtime::WireResult<CrmDeal> read_deal(const runtime::WireValue& v);
// Does not require the references and the hash to agree; that is left to the snapshot check.
runtime::WireResult<CrmAccount> read_account(const runtime::WireValue& v);
// Refuses a contact whose sourceRoles is missing, since that list is not optional.
runtime::WireResult<CrmContact> read_contact(const runtime::WireValue& v);
runtime::WireResult<CrmPipelineStatus> read_pipeline_status(const runtime::WireValue& v);
// Fails when either list is missing, even if the other is there.
runtime::WireResult<CrmCloseReasons> read_close_reasons(const runtime::WireValue& v);
// Returns the first error from any nested record instead of a partly filled snapshot.
runtime::WireResult<CrmSnapshot> read_snapshot(const runtime::WireValue& v);

// One JSON document, nothing after it, read as a snapshot (not yet checked: see crm_read_wire.h).
runtime::WireResult<CrmSnapshot> read_snapshot_text(std::string_view text);

// The snapshot as the interface receives it, compact.
std::string snapshot_text(const CrmSnapshot& snapshot);

}  // namespace velmoria::commands::crm
