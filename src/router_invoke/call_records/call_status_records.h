// A meeting call's processing status and the runtime's discovery listing, as the calls desk and
// the local call processor read them: closed vocabularies, strict records, and the rules that tie
// the fields together. A reply outside them is never shown or acted on.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "router_invoke/call_records/call_associations_records.h"
#include "core/record.h"
#include "router_invoke/call_processor/unit.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {

// decode_status ties the phase to the other fields. NotStarted demands an otherwise initial
// status, AwaitingClient is the one phase that admits a client offer, and Ready, Committing and
// Complete are those that admit an event offer. In the remaining phases a status that carries an
// offer is refused.
enum class CallPhase { NotStarted, AwaitingClient, Scanning, Extracting, Verifying, Ready, Committing, Complete, Attention, Closed };
// decode_status constrains this only for a call that has not started, where it must be Pending.
// AwaitingClient here and the phase of the same name are separate fields, and decoding does not
// require them to agree.
enum class CallHistoryStatus { Pending, Saved, NoBusinessNotes, AwaitingClient, Attention };
// An event offer is accepted only with AwaitingAssociation. The reverse does not hold: a status
// with AwaitingAssociation and no offer still decodes.
enum class CallEventStatus { NotRequested, AwaitingAssociation, Pending, Applied, AwaitingReview, Unavailable, Attention };
// Unknown is a state the runtime sends by name. It is neither the absent state, which is null, nor
// a fallback for unrecognised words, which fail the read.
enum class CallDispatchState { Admitted, Unknown, SafeFailure, Settled };
// A new reason needs an enumerator here and a variant in the table further down. With the
// enumerator alone the code compiles, but a status that carries the new word cannot be read.
enum class CallStageReason {
  DispatchUnknown, LocalPromptLimit, AttemptsExhausted, ProposalLimit, ScanFlagged, LocalCommitRequired, SourceClosed,
  LocalEffectsPending, LocalEffectsAttention
};
// Kept apart from the stage and event reasons, so one status can carry all three at once.
// decode_status does not compare the reason with the history status.
enum class CallHistoryReason {
  HistoryVerificationFailed, HistoryRevisionChanged, HistoryRecordChanged, HistoryStorageUnavailable, HistoryWriteDenied
};
// Once a call has started, decoding accepts any of these next to any event status, so code that
// uses the reason should not infer the status from it.
enum class CallEventReason {
  EventVerificationFailed, EventAssociationRequired, EventSourceQuarantined, EventReceiptPending, EventReviewRequired,
  EventApplicationFailed, EventAuthorityChanged
};
// The kind decides how the rest of a CallResolutionOffer must look: Client requires the other four
// fields to be empty, Event requires all four to be filled.
enum class CallResolutionKind { Client, Event };
using CallUnitKind = calls::Kind;

// Kind and index belong together: which limit applies to the index depends on the kind, so
// decode_status checks them as a pair, after both have been read.
struct CallUnitRef {
  CallUnitKind kind = CallUnitKind::Scan;
  // Larger or negative numbers on the wire are refused by read_u32 and never cut down to 32 bits.
  std::uint32_t index = 0;
  VELMORIA_RECORD(CallUnitRef, " The unit a call's processing job runs next.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &CallUnitRef::kind), field("index", &CallUnitRef::index)};
  }
  // The defaulted comparison of CallProcessingStatus relies on this operator for next_unit.
  bool operator==(const CallUnitRef&) const = default;
};

// One flat record serves both kinds of question, so the type itself allows combinations that make
// no sense. offer_fits rules them out while a status is decoded; an offer built by hand has not
// been through that check.
struct CallResolutionOffer {
  CallResolutionKind kind = CallResolutionKind::Client;
  // In an event offer the client's id must measure 1 to 200 by scalar_count. Account and contact
  // are both accepted.
  std::optional<CallRuleClient> client;
  // An event offer needs a canonical version-4 UUID here; reading alone accepts any string or
  // null.
  std::optional<std::string> connection_id;
  // Must pass candidate_key_form in an event offer.
  std::optional<std::string> candidate_key;
  // Must pass is_digest in an event offer. Decoding checks the form only and compares the token
  // with nothing.
  std::optional<std::string> expected_binding_token;
  VELMORIA_RECORD(CallResolutionOffer, " The question a call puts to the member.")
  static constexpr auto fields() {
    return std::tuple{
        field("kind", &CallResolutionOffer::kind,
              " CLIENT: name the call's client; EVENT: confirm the call's event association."),
        field("client", &CallResolutionOffer::client, " The client the offer concerns."),
        field("connection_id", &CallResolutionOffer::connection_id, " The events connection of the candidate event."),
        field("candidate_key", &CallResolutionOffer::candidate_key, " Key of the candidate event association."),
        field("expected_binding_token", &CallResolutionOffer::expected_binding_token,
              " Token a resolve request must echo.")};
  }
  // Needed by the defaulted comparison of CallProcessingStatus, which covers the resolution.
  bool operator==(const CallResolutionOffer&) const = default;
};

// A default-built status equals the only one that decode_status accepts for NotStarted: optionals
// empty, history Pending, event NotRequested. Changing a default here breaks that match unless the
// check is changed too.
struct CallProcessingStatus {
  // Absent before the call has started; in every other phase both this and the stage hash must be
  // present and pass is_digest.
  std::optional<std::string> job_id;
  std::optional<std::string> stage_hash;
  CallPhase phase = CallPhase::NotStarted;
  // May be absent in any phase. When present, its index lies below the limit for its kind.
  std::optional<CallUnitRef> next_unit;
  // Must be absent before the start. Afterwards decoding accepts it with or without a next unit.
  std::optional<CallDispatchState> dispatch_state;
  CallHistoryStatus history_status = CallHistoryStatus::Pending;
  CallEventStatus event_status = CallEventStatus::NotRequested;
  // The three reason fields are read independently, and each may be null while the others are set.
  std::optional<CallStageReason> reason_code;
  std::optional<CallHistoryReason> history_reason_code;
  std::optional<CallEventReason> event_reason_code;
  // When set, it narrows the phase, and for an event offer the event status as well; see
  // offer_fits.
  std::optional<CallResolutionOffer> resolution;
  VELMORIA_RECORD(CallProcessingStatus, " One meeting call's processing status at the runtime.")
  static constexpr auto fields() {
    return std::tuple{field("job_id", &CallProcessingStatus::job_id, " The processing job."),
                      field("stage_hash", &CallProcessingStatus::stage_hash,
                            " The job's current stage; a resolution repeats it."),
                      field("phase", &CallProcessingStatus::phase, " Where the call's processing stands."),
                      field("next_unit", &CallProcessingStatus::next_unit, " The unit the job runs next."),
                      field("dispatch_state", &CallProcessingStatus::dispatch_state, " The state of the current unit's dispatch."),
                      field("history_status", &CallProcessingStatus::history_status, " The state of the call's history effect."),
                      field("event_status", &CallProcessingStatus::event_status, " The state of the call's event effect."),
                      field("reason_code", &CallProcessingStatus::reason_code, " Reason code attached to the stage."),
                      field("history_reason_code", &CallProcessingStatus::history_reason_code, " Reason code attached to the history effect."),
                      field("event_reason_code", &CallProcessingStatus::event_reason_code, " Reason code attached to the event effect."),
                      field("resolution", &CallProcessingStatus::resolution, " The question put to the member, if any.")};
  }
  // Compares every member. Two optionals are equal when both are empty or when both hold equal
  // values.
  bool operator==(const CallProcessingStatus&) const = default;
};

// The status when the value reads and its fields fit together; otherwise none.
std::optional<CallProcessingStatus> decode_status(const runtime::WireValue& value);

// "call_" and 64 lower-case hexadecimal digits.
bool call_id(std::string_view text);
// 1 to 4,096 bytes with no control character (C0, DEL or C1).
bool opaque(std::string_view text);
// An event offer's candidate key: 1 to 200 ASCII letters, digits, "-" and "_".
bool candidate_key_form(std::string_view key);

// Provider, times and availability stay raw strings, unlike the codes in CallProcessingStatus. A
// word the desk does not accept therefore fails desk_accepts for this one call and leaves the rest
// of the page readable.
struct DiscoveredCall {
  // Together with source_revision this identifies a listing entry: valid_envelope refuses a page
  // that repeats the pair, and first_eligible looks the pair up among the excluded ones.
  std::string call_id;
  std::string source_revision;
  std::string provider;
  // Kept as received; desk_accepts only tests that it parses and does not store the parsed time.
  std::string occurred_at;
  std::string retention_expires_at;
  std::string availability;
  // The wire value must be a real boolean; a string such as "true" fails the whole page.
  bool automation_authorized = false;
  // Null on the wire gives an empty optional, but the key itself must be present or the page does
  // not read.
  std::optional<std::string> consent_version;
  VELMORIA_RECORD(DiscoveredCall, " One meeting call the runtime discovered for the member.")
  static constexpr auto fields() {
    return std::tuple{field("call_id", &DiscoveredCall::call_id, " The runtime's id of the call; readable only if it passes `call_id`: \"call_\" and 64 lower-case\n"
                        " hexadecimal characters."),
                      field("source_revision", &DiscoveredCall::source_revision, " The revision of the call's source record, passed back to the runtime uninterpreted; readable\n"
                        " only if it passes `opaque`."),
                      field("provider", &DiscoveredCall::provider, " The call source; the calls desk accepts \"granola\" and \"zoom\"."),
                      field("occurred_at", &DiscoveredCall::occurred_at, " When the call took place; the calls desk requires an RFC 3339 date-time of at most 64 bytes."),
                      field("retention_expires_at", &DiscoveredCall::retention_expires_at, " When the runtime's retention of the call ends; the calls desk requires an RFC 3339 date-time of\n"
                        " at most 64 bytes."),
                      field("availability", &DiscoveredCall::availability, " Whether the call's material can be had; the calls desk accepts \"ready\" and \"unavailable\"."),
                      field("automation_authorized", &DiscoveredCall::automation_authorized, " The runtime's flag that automated processing of this call is authorized."),
                      field("consent_version", &DiscoveredCall::consent_version, " The consent version the call falls under; the calls desk accepts at most 100 bytes.")};
  }
  bool operator==(const DiscoveredCall&) const = default;
};

// Holds a page as it was read. The rules that link its fields are checked by valid_envelope, so a
// page that has only been read may still break them. An empty item list is allowed.
struct CallDiscoveryPage {
  std::vector<DiscoveredCall> items;
  // In a valid page this is set exactly when pass_end_reached is false, and its text passes
  // opaque.
  std::optional<std::string> next_cursor;
  bool pass_end_reached = false;
  // Any string can be read into this, but valid_envelope accepts a single fixed value.
  std::string coverage;
  VELMORIA_RECORD(CallDiscoveryPage, "")
  static constexpr auto fields() {
    return std::tuple{field("items", &CallDiscoveryPage::items),
                      field("next_cursor", &CallDiscoveryPage::next_cursor),
                      field("pass_end_reached", &CallDiscoveryPage::pass_end_reached),
                      field("coverage", &CallDiscoveryPage::coverage)};
  }
  bool operator==(const CallDiscoveryPage&) const = default;
};

// Inclusive: a page of 50 calls passes valid_envelope, one of 51 does not. read_discovery_page
// does not apply the limit, so a longer page is read in full before it is refused.
inline constexpr std::size_t kDiscoveryPageLimit = 50;

// The page read as its record (all keys present, none repeated, unknown keys skipped), or none.
std::optional<CallDiscoveryPage> read_discovery_page(const runtime::WireValue& value);
// Checks the page's size, coverage, cursor and repeated pairs, but not the fields of each call. A
// valid page may still contain calls that are not readable or that the desk does not accept.
bool valid_envelope(const CallDiscoveryPage& page);
// Tests just the two values that identify a call. A call that passes desk_accepts is also
// readable, but not the other way round.
bool readable(const DiscoveredCall& call);
// The calls desk's field rules for one listed call.
bool desk_accepts(const DiscoveredCall& call);
// Position of the first readable call whose (call id, revision) pair is not excluded.
std::optional<std::size_t> first_eligible(const std::deque<DiscoveredCall>& queue,
                                          const std::set<std::pair<std::string, std::string>>& excluded);

}  // namespace velmoria::commands

namespace velmoria {

// Expand this inside namespace velmoria, where EnumTraits is specialised. The variants come in
// through the variadic part because their list contains commas, and the alias E lets that list
// name enumerators without the full type.
#define VELMORIA_CALL_ENUM(Type, Docs, ...)                                      \
  template <>                                                                    \
  struct EnumTraits<commands::Type> {                                            \
    using E = commands::Type;                                                    \
    static constexpr std::string_view name = #Type;                              \
    static constexpr std::string_view docs = Docs;                               \
    static constexpr std::source_location where() { return std::source_location::current(); } \
    static constexpr std::array variants{__VA_ARGS__};                           \
  };

// read_code compares wire text with these words exactly, so changing a word changes what can be
// read. The array takes its length from the list, and no count reminds anyone of an enumerator
// left out.
VELMORIA_CALL_ENUM(CallPhase, " Where a call's processing stands.",
                   EnumVariant<E>{E::NotStarted, "NOT_STARTED"}, EnumVariant<E>{E::AwaitingClient, "AWAITING_CLIENT"},
                   EnumVariant<E>{E::Scanning, "SCANNING"}, EnumVariant<E>{E::Extracting, "EXTRACTING"},
                   EnumVariant<E>{E::Verifying, "VERIFYING"}, EnumVariant<E>{E::Ready, "READY"},
                   EnumVariant<E>{E::Committing, "COMMITTING"}, EnumVariant<E>{E::Complete, "COMPLETE"},
                   EnumVariant<E>{E::Attention, "ATTENTION"}, EnumVariant<E>{E::Closed, "CLOSED"})
VELMORIA_CALL_ENUM(CallHistoryStatus, " How far the call's history notes have got.",
                   EnumVariant<E>{E::Pending, "PENDING"}, EnumVariant<E>{E::Saved, "SAVED"},
                   EnumVariant<E>{E::NoBusinessNotes, "NO_BUSINESS_NOTES"},
                   EnumVariant<E>{E::AwaitingClient, "AWAITING_CLIENT"}, EnumVariant<E>{E::Attention, "ATTENTION"})
VELMORIA_CALL_ENUM(CallEventStatus, " How far the call's event facts have got.",
                   EnumVariant<E>{E::NotRequested, "NOT_REQUESTED"},
                   EnumVariant<E>{E::AwaitingAssociation, "AWAITING_ASSOCIATION"}, EnumVariant<E>{E::Pending, "PENDING"},
                   EnumVariant<E>{E::Applied, "APPLIED"}, EnumVariant<E>{E::AwaitingReview, "AWAITING_REVIEW"},
                   EnumVariant<E>{E::Unavailable, "UNAVAILABLE"}, EnumVariant<E>{E::Attention, "ATTENTION"})
VELMORIA_CALL_ENUM(CallDispatchState, " The state of the current unit's dispatch.",
                   EnumVariant<E>{E::Admitted, "ADMITTED"}, EnumVariant<E>{E::Unknown, "UNKNOWN"},
                   EnumVariant<E>{E::SafeFailure, "SAFE_FAILURE"}, EnumVariant<E>{E::Settled, "SETTLED"})
VELMORIA_CALL_ENUM(CallStageReason, " Why the call's processing stage stands where it does.",
                   EnumVariant<E>{E::DispatchUnknown, "DISPATCH_UNKNOWN"},
                   EnumVariant<E>{E::LocalPromptLimit, "LOCAL_PROMPT_LIMIT"},
                   EnumVariant<E>{E::AttemptsExhausted, "ATTEMPTS_EXHAUSTED"},
                   EnumVariant<E>{E::ProposalLimit, "PROPOSAL_LIMIT"}, EnumVariant<E>{E::ScanFlagged, "SCAN_FLAGGED"},
                   EnumVariant<E>{E::LocalCommitRequired, "LOCAL_COMMIT_REQUIRED"},
                   EnumVariant<E>{E::SourceClosed, "SOURCE_CLOSED"},
                   EnumVariant<E>{E::LocalEffectsPending, "LOCAL_EFFECTS_PENDING"},
                   EnumVariant<E>{E::LocalEffectsAttention, "LOCAL_EFFECTS_ATTENTION"})
VELMORIA_CALL_ENUM(CallHistoryReason, " Why the call's history notes stand where they do.",
                   EnumVariant<E>{E::HistoryVerificationFailed, "HISTORY_VERIFICATION_FAILED"},
                   EnumVariant<E>{E::HistoryRevisionChanged, "HISTORY_REVISION_CHANGED"},
                   EnumVariant<E>{E::HistoryRecordChanged, "HISTORY_RECORD_CHANGED"},
                   EnumVariant<E>{E::HistoryStorageUnavailable, "HISTORY_STORAGE_UNAVAILABLE"},
                   EnumVariant<E>{E::HistoryWriteDenied, "HISTORY_WRITE_DENIED"})
VELMORIA_CALL_ENUM(CallEventReason, " Why the call's event facts stand where they do.",
                   EnumVariant<E>{E::EventVerificationFailed, "EVENT_VERIFICATION_FAILED"},
                   EnumVariant<E>{E::EventAssociationRequired, "EVENT_ASSOCIATION_REQUIRED"},
                   EnumVariant<E>{E::EventSourceQuarantined, "EVENT_SOURCE_QUARANTINED",
                                  " The call's text still carries a credential, so it was set aside and the event\n"
                                  " was not updated; it is not a failed send."},
                   EnumVariant<E>{E::EventReceiptPending, "EVENT_RECEIPT_PENDING"},
                   EnumVariant<E>{E::EventReviewRequired, "EVENT_REVIEW_REQUIRED"},
                   EnumVariant<E>{E::EventApplicationFailed, "EVENT_APPLICATION_FAILED"},
                   EnumVariant<E>{E::EventAuthorityChanged, "EVENT_AUTHORITY_CHANGED"})
VELMORIA_CALL_ENUM(CallResolutionKind, " What a call asks the member to settle.",
                   EnumVariant<E>{E::Client, "CLIENT"}, EnumVariant<E>{E::Event, "EVENT"})

#undef VELMORIA_CALL_ENUM

template <>
struct EnumTraits<calls::Kind> {
  using E = calls::Kind;
  // Gives the alias by which the commands namespace refers to calls::Kind, not the enum's own
  // name.
  static constexpr std::string_view name = "CallUnitKind";
  static constexpr std::string_view docs = " The kind of a unit of a call's processing.";
  // current() is evaluated in this body, so the result is the place of this declaration and not
  // that of the caller.
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The same three words are spelled out in read_kind and kind_code for units. A kind that is
  // added or renamed must be changed in all three places, or a unit and a status will disagree
  // about it.
  static constexpr std::array variants{EnumVariant<E>{E::Scan, "SCAN"}, EnumVariant<E>{E::Extract, "EXTRACT"},
                                       EnumVariant<E>{E::Verify, "VERIFY"}};
};

}  // namespace velmoria
