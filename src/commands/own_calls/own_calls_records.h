// The member's own call connections as the runtime serves them: the consent on offer, the
// history-only offer, each linked call account and its association rules. Every page is read and
// checked whole before it reaches the interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "router_invoke/call_records/call_associations_records.h"
#include "core/record.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {

// The page's own consent must carry exactly this version, or checked_own_call_page returns
// nothing.
inline constexpr std::string_view kEventsConsentVersion = "quorvel_clients_and_norv_events_v2";
// Accepted in the history-only offer, and on an authorized account when the page still holds an
// offer for the same destination.
inline constexpr std::string_view kHistoryConsentVersion = "quorvel_client_history_v1";
inline constexpr std::string_view kPredicateKind = "granola_reported_attendees_exact_v1";
// The limit is inclusive and counts withdrawn rules as well: 24 active and 1 withdrawn pass, one
// more of either kind fails the list and with it the page.
inline constexpr std::size_t kMaxRulesPerAccount = 25;

// Its JSON codec is written by hand further down, so a field added to fields() must also be added
// to that codec's read and write. The limits are enforced by valid_predicate, not by the type.
struct CallRulePredicate {
  std::string kind;
  std::vector<std::string> emails;
  std::string occurred_from;
  std::string occurred_before;
  VELMORIA_RECORD(CallRulePredicate, " Which calls an association rule applies to.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &CallRulePredicate::kind, " \"granola_reported_attendees_exact_v1\"."),
                      field("emails", &CallRulePredicate::emails, " The attendee addresses, 1 to 25."),
                      field("occurred_from", &CallRulePredicate::occurred_from, " The lower bound of the time the call occurred, 1 to 64 bytes, passed on as text."),
                      field("occurred_before", &CallRulePredicate::occurred_before, " The upper bound of the time the call occurred, 1 to 64 bytes, passed on as text.")};
  }
  // Compares the addresses in order and by exact case, so the same set listed differently is a
  // different predicate.
  bool operator==(const CallRulePredicate&) const = default;
};

// The body of call_association_rule_put. The account and the rule id are not part of it; they
// travel as separate arguments. This type too has a hand-written codec to keep in step with
// fields().
struct CallRuleWrite {
  // The 0 is merely the initial value: the codec refuses a body that leaves the key out, so it
  // does not act as a default for callers.
  std::int32_t expected_consent_revision = 0;
  CallRuleClient client;
  std::optional<CallRuleEvent> event_ref;
  CallRulePredicate predicate;
  VELMORIA_RECORD(CallRuleWrite, "")
  static constexpr auto fields() {
    return std::tuple{field("expected_consent_revision", &CallRuleWrite::expected_consent_revision),
                      field("client", &CallRuleWrite::client), field("event_ref", &CallRuleWrite::event_ref),
                      field("predicate", &CallRuleWrite::predicate)};
  }
  bool operator==(const CallRuleWrite&) const = default;
};

// The optional members follow from the rule's two states. An active rule must have a client and a
// predicate and may have an event and a contact id; a withdrawn one must have none of the four.
struct CallAssociationRule {
  std::string rule_id;
  // Zero is refused by valid_rule_list, so the initial value cannot pass for a reported revision.
  std::uint32_t rule_revision = 0;
  std::optional<CallRuleClient> client;
  std::optional<CallRuleEvent> event_ref;
  std::optional<std::string> contact_account_id_at_enable;
  std::optional<CallRulePredicate> predicate;
  // Required in both states, as is `enabled_at`: withdrawing a rule removes what it matched, not
  // these two.
  std::string predicate_hash;
  std::string enabled_at;
  std::optional<std::string> withdrawn_at;
  VELMORIA_RECORD(CallAssociationRule, " One association rule as the runtime reports it; withdrawn ones keep their id.")
  static constexpr auto fields() {
    using R = CallAssociationRule;
    return std::tuple{field("rule_id", &R::rule_id),
                      field("rule_revision", &R::rule_revision),
                      field("client", &R::client),
                      field("event_ref", &R::event_ref),
                      field("contact_account_id_at_enable", &R::contact_account_id_at_enable),
                      field("predicate", &R::predicate),
                      field("predicate_hash", &R::predicate_hash),
                      field("enabled_at", &R::enabled_at),
                      field("withdrawn_at", &R::withdrawn_at, " Null while the rule is active.")};
  }
  bool operator==(const CallAssociationRule&) const = default;
};

// All four texts are plain strings because an offer lacking one of them is not kept at all. In the
// same way the Spanish text is required here, though the page's own may be absent.
struct OwnCallConsentOffer {
  std::string consent_version;
  std::string disclosure;
  std::string disclosure_es;
  // Must differ from the page's own destination. An account authorized under the history consent
  // is matched to the offer by this id.
  std::string destination_connection_id;
  VELMORIA_RECORD(OwnCallConsentOffer,
                  " The history-only consent the runtime offers a workspace with no events platform: the same\n"
                  " authorization without the linked-event clause, with its texts in English and Spanish.")
  static constexpr auto fields() {
    using O = OwnCallConsentOffer;
    return std::tuple{field("consent_version", &O::consent_version), field("disclosure", &O::disclosure),
                      field("disclosure_es", &O::disclosure_es),
                      field("destination_connection_id", &O::destination_connection_id)};
  }
  bool operator==(const OwnCallConsentOffer&) const = default;
};

struct OwnCallAccount {
  // Absent when the runtime sent no list or null; present and empty when it sent an empty one.
  std::optional<std::vector<CallAssociationRule>> association_rules;
  std::string source;
  std::string account_id;
  std::string label;
  bool provider_connected = false;
  // When true, the account must also be connected and have a grant id, a consent version and a
  // destination, or the page is refused. When false, those may be absent.
  bool projection_authorized = false;
  std::optional<std::string> grant_id;
  std::optional<std::string> consent_version;
  std::optional<std::string> destination_connection_id;
  // May be absent, but a value other than the two known ones fails the page, so a new reason has
  // to be added to account_fits before it can be shown.
  std::optional<std::string> reason;
  VELMORIA_RECORD(OwnCallAccount, " One call account the member linked.")
  static constexpr auto fields() {
    using A = OwnCallAccount;
    return std::tuple{field("association_rules", &A::association_rules),
                      field("source", &A::source, " \"zoom\" or \"granola\"."),
                      field("account_id", &A::account_id),
                      field("label", &A::label),
                      field("provider_connected", &A::provider_connected),
                      field("projection_authorized", &A::projection_authorized,
                            " Whether the account's calls may be processed under a consent grant."),
                      field("grant_id", &A::grant_id),
                      field("consent_version", &A::consent_version),
                      field("destination_connection_id", &A::destination_connection_id),
                      field("reason", &A::reason, " \"authority_unavailable\" or \"consent_required\".")};
  }
  bool operator==(const OwnCallAccount&) const = default;
};

struct OwnCallConnections {
  // Signed, yet a checked page holds a value from 0 to 2147483647; negative ones are refused.
  std::int32_t revision = 0;
  std::string consent_version;
  std::string disclosure;
  std::optional<std::string> disclosure_es;
  std::optional<std::string> destination_connection_id;
  // Also empty when the runtime sent an offer that did not pass the checks, so absence here does
  // not prove that nothing was sent.
  std::optional<OwnCallConsentOffer> client_history_consent;
  std::vector<OwnCallAccount> items;
  VELMORIA_RECORD(OwnCallConnections, " The member's own call connections and the consent on offer.")
  static constexpr auto fields() {
    using C = OwnCallConnections;
    return std::tuple{
        field("revision", &C::revision, " Send it back as the expected revision of the next change."),
        field("consent_version", &C::consent_version),
        field("disclosure", &C::disclosure, " The consent's disclosure, in English."),
        defaulted_field("disclosure_es", &C::disclosure_es,
                        " The same in Spanish; when present never blank. Without it the English text stands in\n"
                        " either language."),
        field("destination_connection_id", &C::destination_connection_id),
        defaulted_field("client_history_consent", &C::client_history_consent,
                        " The history-only consent, when the runtime offers one. A runtime that does not know it\n"
                        " sends nothing, and the page reads as it always did."),
        field("items", &C::items)};
  }
  // The order of the accounts counts: two pages with the same accounts in another order are not
  // equal.
  bool operator==(const OwnCallConnections&) const = default;
};

// Judges the predicate as it stands and changes nothing. Repeated addresses make it false; they
// are not merged.
bool valid_predicate(const CallRulePredicate& predicate);
// One account's rule list: at most 25, ids unique, and each rule active or withdrawn in full.
bool valid_rule_list(const std::vector<CallAssociationRule>& rules);

// The page read and checked; none when any part of it fails.
std::optional<OwnCallConnections> checked_own_call_page(const runtime::WireValue& value);

}  // namespace velmoria::commands

namespace velmoria {

// A specialization must be declared before the first use that would instantiate the general
// template, so code converting this type needs this header included.
template <>
struct JsonCodec<commands::CallRulePredicate> {
  static JsonResult<commands::CallRulePredicate> read(const Json& j);
  static Json write(const commands::CallRulePredicate& v);
};

// Read refuses unknown keys as well as missing required ones, so a misspelled `event_ref` is an
// error and not a rule quietly written without its event.
template <>
struct JsonCodec<commands::CallRuleWrite> {
  static JsonResult<commands::CallRuleWrite> read(const Json& j);
  static Json write(const commands::CallRuleWrite& v);
};

}  // namespace velmoria
