/*
 * Turns a runtime reply, already parsed into a WireValue, into an own-call page, or into nothing
 * when a required part is wrong. checked_own_call_page drives the work in two passes: read_page
 * walks down through accounts, rules and predicates checking shapes and copying the text out, then
 * a second pass checks values and how the parts agree. A failure travels up as an empty optional
 * with no reason attached; a bad history-only offer is the exception, since it is dropped and the
 * page stands. The offer has to be settled before the accounts are checked, because account_fits
 * consults it. The JSON codecs at the end stand apart: they convert a predicate and a rule write,
 * and their read errors name what was wrong.
 */
#include "commands/own_calls/own_calls_records.h"

#include <set>
#include <unordered_set>

#include "commands/connectors/connectors.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "router_invoke/call_processor/canonical.h"
#include "router_invoke/call_processor/exact_record.h"
#include "runtime/call_wire.h"

namespace velmoria::commands {
namespace {

using runtime::WireValue;

bool is_null(const WireValue& v) { return v.kind == WireValue::Kind::Null; }
bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// The white space an address may not hold: ASCII space and controls 9-13, U+0085, U+00A0,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool holds_white_space(std::string_view text) {
  // Steps by decoded character, not by byte, because most of the listed spaces take several bytes
  // in UTF-8: U+00A0 is C2 A0, and a bytewise test would also hit A0 inside unrelated letters.
  for (std::size_t pos = 0; pos < text.size();) {
    const auto unit = text::decode_utf8_at(text, pos);
    pos += unit.length;
    const char32_t c = unit.code_point;
    if ((c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
        c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000)
      return true;
  }
  return false;
}

// Two layers of optional keep two answers apart. An empty outer one means the value has the wrong
// type and the record fails; a filled outer one around an empty inner one means a plain null. So 5
// gives no result, null gives an absent text, and "a" gives "a".
std::optional<std::optional<std::string>> nullable_text(const WireValue& v) {
  if (is_null(v)) return std::optional<std::string>{};
  if (!v.is_string()) return std::nullopt;
  return std::optional<std::string>{v.text};
}

// The slots of f follow the order of the names in the list, so f[1] is the emails. Shapes are
// checked here; the counts and lengths are left to valid_predicate.
std::optional<CallRulePredicate> read_predicate(const WireValue& value) {
  auto m = calls::exact_record<4>(value, {"kind", "emails", "occurred_from", "occurred_before"});
  if (!m) return std::nullopt;
  const auto& f = *m;
  if (!f[0]->is_string() || !f[1]->is_array() || !f[2]->is_string() || !f[3]->is_string()) return std::nullopt;
  CallRulePredicate p{f[0]->text, {}, f[2]->text, f[3]->text};
  for (const auto& e : f[1]->items) {
    if (!e.is_string()) return std::nullopt;
    p.emails.push_back(e.text);
  }
  return p;
}

// Rules are read strictly: an unknown key, like a missing or repeated one, spoils the page.
std::optional<CallAssociationRule> read_rule(const WireValue& value) {
  if (!value.is_object()) return std::nullopt;
  // `withdrawn_at` alone may be left out.
  bool has_withdrawn = false;
  for (const auto& member : value.members) has_withdrawn = has_withdrawn || member.name == "withdrawn_at";
  CallAssociationRule rule;
  // Both branches fill the same nine slots. With eight keys the last slot stays null, and that is
  // how the code below knows `withdrawn_at` was left out.
  std::array<const WireValue*, 9> f{};
  if (has_withdrawn) {
    auto m = calls::exact_record<9>(value, {"rule_id", "rule_revision", "client", "event_ref",
                                            "contact_account_id_at_enable", "predicate", "predicate_hash", "enabled_at",
                                            "withdrawn_at"});
    if (!m) return std::nullopt;
    f = *m;
  } else {
    auto m = calls::exact_record<8>(value, {"rule_id", "rule_revision", "client", "event_ref",
                                            "contact_account_id_at_enable", "predicate", "predicate_hash", "enabled_at"});
    if (!m) return std::nullopt;
    std::copy(m->begin(), m->end(), f.begin());
  }
  // The range test must come before the narrowing cast: 4294967296 would otherwise wrap to
  // revision 0. A true 0 gets through here and is refused by valid_rule_list.
  const auto revision = calls::read_unsigned(*f[1]);
  if (!f[0]->is_string() || !revision || *revision > UINT32_MAX || !f[6]->is_string() || !f[7]->is_string())
    return std::nullopt;
  rule.rule_id = f[0]->text;
  rule.rule_revision = static_cast<std::uint32_t>(*revision);
  rule.predicate_hash = f[6]->text;
  rule.enabled_at = f[7]->text;
  // Null leaves the field absent, while a value that is there but does not read fails the rule.
  // The event and predicate below follow the same pattern.
  if (!is_null(*f[2])) {
    rule.client = read_rule_client(*f[2], true);
    if (!rule.client) return std::nullopt;
  }
  if (!is_null(*f[3])) {
    rule.event_ref = read_rule_event(*f[3], true);
    if (!rule.event_ref) return std::nullopt;
  }
  auto contact = nullable_text(*f[4]);
  if (!contact) return std::nullopt;
  rule.contact_account_id_at_enable = std::move(*contact);
  if (!is_null(*f[5])) {
    rule.predicate = read_predicate(*f[5]);
    if (!rule.predicate) return std::nullopt;
  }
  // A null `withdrawn_at` ends up the same as a missing one: the rule counts as active.
  if (f[8] != nullptr) {
    auto withdrawn = nullable_text(*f[8]);
    if (!withdrawn) return std::nullopt;
    rule.withdrawn_at = std::move(*withdrawn);
  }
  return rule;
}

// The history-only offer: null or any other shape reads as absent, never as a failed page.
std::optional<OwnCallConsentOffer> lenient_offer(const WireValue& value) {
  auto m = calls::known_record<4>(value, {"consent_version", "disclosure", "disclosure_es", "destination_connection_id"});
  if (!m) return std::nullopt;
  for (const auto* v : *m)
    if (!v->is_string()) return std::nullopt;
  return OwnCallConsentOffer{(*m)[0]->text, (*m)[1]->text, (*m)[2]->text, (*m)[3]->text};
}

// An optional member of a record whose unknown keys are skipped: missing or null is absent; a
// repeated key fails the record.
struct OptionalMembers {
  // Names and pointers refer into the wire value and own nothing, so that value must outlive this
  // map.
  std::map<std::string_view, const WireValue*> found;
  bool repeated = false;
};

OptionalMembers members_of(const WireValue& value) {
  OptionalMembers out;
  // emplace keeps the first value under a name and reports failure for the second, which is what
  // raises the flag. Callers must look at it before trusting the map.
  for (const auto& member : value.members)
    if (!out.found.emplace(member.name, &member.value).second) out.repeated = true;
  return out;
}

const WireValue* member(const OptionalMembers& m, std::string_view name) {
  auto it = m.found.find(name);
  return it == m.found.end() ? nullptr : it->second;
}

// Adds the missing key to nullable_text's answers: missing and null both give a filled outer
// optional with nothing inside, and a wrong type still gives an empty outer one.
std::optional<std::optional<std::string>> optional_text(const OptionalMembers& m, std::string_view name) {
  const auto* v = member(m, name);
  if (v == nullptr) return std::optional<std::string>{};
  return nullable_text(*v);
}

// Five members are required and must have the right type; the rest may be missing or null. Meaning
// is not judged here, so an unknown source or a blank label is left for account_fits to refuse.
std::optional<OwnCallAccount> read_account(const WireValue& value) {
  if (!value.is_object()) return std::nullopt;
  const auto m = members_of(value);
  if (m.repeated) return std::nullopt;
  const auto* source = member(m, "source");
  const auto* id = member(m, "account_id");
  const auto* label = member(m, "label");
  const auto* connected = member(m, "provider_connected");
  const auto* authorized = member(m, "projection_authorized");
  if (source == nullptr || id == nullptr || label == nullptr || connected == nullptr || authorized == nullptr) return std::nullopt;
  if (!source->is_string() || !id->is_string() || !label->is_string() || connected->kind != WireValue::Kind::Bool ||
      authorized->kind != WireValue::Kind::Bool)
    return std::nullopt;
  OwnCallAccount account;
  account.source = source->text;
  account.account_id = id->text;
  account.label = label->text;
  account.provider_connected = connected->boolean;
  account.projection_authorized = authorized->boolean;
  if (const auto* rules = member(m, "association_rules"); rules != nullptr && !is_null(*rules)) {
    if (!rules->is_array()) return std::nullopt;
    // The list is created before the loop so that an empty array becomes a present, empty list,
    // distinct from an account that sent no rules.
    account.association_rules.emplace();
    for (const auto& item : rules->items) {
      auto rule = read_rule(item);
      if (!rule) return std::nullopt;
      account.association_rules->push_back(std::move(*rule));
    }
  }
  auto grant = optional_text(m, "grant_id");
  auto version = optional_text(m, "consent_version");
  auto destination = optional_text(m, "destination_connection_id");
  auto reason = optional_text(m, "reason");
  // These test the outer layer, so they catch a wrong type such as a number. An absent text passes
  // and stays absent.
  if (!grant || !version || !destination || !reason) return std::nullopt;
  account.grant_id = std::move(*grant);
  account.consent_version = std::move(*version);
  account.destination_connection_id = std::move(*destination);
  account.reason = std::move(*reason);
  return account;
}

std::optional<OwnCallConnections> read_page(const WireValue& value) {
  if (!value.is_object()) return std::nullopt;
  const auto m = members_of(value);
  if (m.repeated) return std::nullopt;
  const auto* revision = member(m, "revision");
  const auto* version = member(m, "consent_version");
  const auto* disclosure = member(m, "disclosure");
  const auto* items = member(m, "items");
  if (revision == nullptr || version == nullptr || disclosure == nullptr || items == nullptr) return std::nullopt;
  if (!version->is_string() || !disclosure->is_string() || !items->is_array()) return std::nullopt;
  OwnCallConnections page;
  // The parser may hand over a whole number as signed or unsigned, so both kinds are taken if they
  // fit in 32 signed bits: 2147483647 passes, 2147483648 does not. A negative one is read here and
  // refused later by checked_own_call_page.
  if (revision->kind == WireValue::Kind::Integer && revision->integer >= INT32_MIN && revision->integer <= INT32_MAX)
    page.revision = static_cast<std::int32_t>(revision->integer);
  else if (revision->kind == WireValue::Kind::Unsigned && revision->unsigned_integer <= INT32_MAX)
    page.revision = static_cast<std::int32_t>(revision->unsigned_integer);
  else
    return std::nullopt;
  page.consent_version = version->text;
  page.disclosure = disclosure->text;
  auto es = optional_text(m, "disclosure_es");
  auto destination = optional_text(m, "destination_connection_id");
  if (!es || !destination) return std::nullopt;
  page.disclosure_es = std::move(*es);
  page.destination_connection_id = std::move(*destination);
  if (const auto* offer = member(m, "client_history_consent"); offer != nullptr && !is_null(*offer))
    page.client_history_consent = lenient_offer(*offer);
  // One unreadable account fails the page, so a caller does not get a list with an entry silently
  // left out.
  for (const auto& item : items->items) {
    auto account = read_account(item);
    if (!account) return std::nullopt;
    page.items.push_back(std::move(*account));
  }
  return page;
}

// The offer must name a destination other than the page's own; with the same id it is dropped. A
// page without a destination has nothing to compare, so that test passes.
bool offer_kept(const OwnCallConsentOffer& offer, const std::optional<std::string>& page_destination) {
  return offer.consent_version == kHistoryConsentVersion && !blank(offer.disclosure) && !blank(offer.disclosure_es) &&
         runtime::call_wire::is_canonical_uuid4(offer.destination_connection_id) &&
         (!page_destination || *page_destination != offer.destination_connection_id);
}

// Needs the page after its offer has been settled. The first checks hold for each account; the
// consent fields matter once the account is authorized.
bool account_fits(const OwnCallAccount& account, const OwnCallConnections& page) {
  if (account.source != "zoom" && account.source != "granola") return false;
  if (!connectors::is_connector_account_id(account.account_id)) return false;
  if (account.association_rules && !valid_rule_list(*account.association_rules)) return false;
  if (blank(account.label)) return false;
  if (account.reason && *account.reason != "authority_unavailable" && *account.reason != "consent_required") return false;
  // An account without authorization may lack a grant, version and destination, or carry them;
  // they are not examined.
  if (!account.projection_authorized) return true;
  if (!account.provider_connected || !account.grant_id || !account.consent_version || !account.destination_connection_id)
    return false;
  // Under the events consent a destination must be present but is not compared with the page's.
  // Under the history consent it must equal the one in the offer the page still holds.
  if (*account.consent_version == kEventsConsentVersion) return true;
  return *account.consent_version == kHistoryConsentVersion && page.client_history_consent &&
         page.client_history_consent->destination_connection_id == *account.destination_connection_id;
}

}  // namespace

bool valid_predicate(const CallRulePredicate& p) {
  if (p.kind != kPredicateKind || p.emails.empty() || p.emails.size() > 25) return false;
  std::set<std::string> lowered;
  for (const auto& email : p.emails) {
    if (email.empty() || email.size() > 320 || email.find('@') == std::string::npos || holds_white_space(email))
      return false;
    if (!lowered.insert(text::unicode_lower(email)).second) return false;
  }
  // The two times are checked for length alone. They are not parsed, and their order is not
  // compared.
  return !p.occurred_from.empty() && p.occurred_from.size() <= 64 && !p.occurred_before.empty() &&
         p.occurred_before.size() <= 64;
}

bool valid_rule_list(const std::vector<CallAssociationRule>& rules) {
  if (rules.size() > kMaxRulesPerAccount) return false;
  // The views point into the rules passed in, which stay unchanged while the set is in use.
  // Withdrawn rules take part too, so an active rule may not reuse a withdrawn one's id.
  std::unordered_set<std::string_view> ids;
  for (const auto& rule : rules) {
    if (!runtime::call_wire::is_canonical_uuid4(rule.rule_id) || !ids.insert(rule.rule_id).second) return false;
    if (rule.rule_revision == 0 || !calls::is_digest(rule.predicate_hash) || rule.enabled_at.empty()) return false;
    // Presence decides, not content: even an empty `withdrawn_at` text makes the rule withdrawn,
    // and then it may no longer carry a client, event, contact or predicate.
    if (rule.withdrawn_at) {
      if (rule.client || rule.event_ref || rule.contact_account_id_at_enable || rule.predicate) return false;
    } else {
      if (!rule.client || !valid_client(rule.client->id) || !rule.predicate || !valid_predicate(*rule.predicate))
        return false;
      // The event is the one part of an active rule that is checked if given but may be missing;
      // the contact id is accepted with or without a value.
      if (rule.event_ref && !valid_event(*rule.event_ref)) return false;
    }
  }
  return true;
}

std::optional<OwnCallConnections> checked_own_call_page(const WireValue& value) {
  auto page = read_page(value);
  if (!page) return std::nullopt;
  // Must run before the loop over accounts. If the offer is dropped here, an account authorized
  // under the history consent no longer finds its match in account_fits, and the page fails.
  if (page->client_history_consent && !offer_kept(*page->client_history_consent, page->destination_connection_id))
    page->client_history_consent.reset();
  // The page's own consent must be the events version; the history version is accepted in the
  // offer and on accounts, not here.
  if (page->revision < 0 || page->consent_version != kEventsConsentVersion || blank(page->disclosure)) return std::nullopt;
  // A blank Spanish text fails the page and is not treated as missing, so a reader can fall back
  // to English on absence alone.
  if (page->disclosure_es && blank(*page->disclosure_es)) return std::nullopt;
  // Accounts are told apart by source and id together: the same id may appear once under "zoom"
  // and once under "granola", but not twice under one of them.
  std::set<std::pair<std::string_view, std::string_view>> accounts;
  for (const auto& account : page->items) {
    if (!account_fits(account, *page)) return std::nullopt;
    if (!accounts.insert({account.source, account.account_id}).second) return std::nullopt;
  }
  return page;
}

}  // namespace velmoria::commands

namespace velmoria {

// Decodes shape only. The limits of valid_predicate are not applied, so an empty address list
// decodes; code that needs the limits has to call it.
JsonResult<commands::CallRulePredicate> JsonCodec<commands::CallRulePredicate>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct CallRulePredicate"));
  TRY_VOID(commands::only_keys(j, {"kind", "emails", "occurred_from", "occurred_before"}));
  return commands::CallRulePredicate{TRY(read_json<std::string>(j["kind"])),
                                     TRY(read_json<std::vector<std::string>>(j["emails"])),
                                     TRY(read_json<std::string>(j["occurred_from"])),
                                     TRY(read_json<std::string>(j["occurred_before"]))};
}

Json JsonCodec<commands::CallRulePredicate>::write(const commands::CallRulePredicate& v) {
  return Json{{"kind", v.kind}, {"emails", v.emails}, {"occurred_from", v.occurred_from},
              {"occurred_before", v.occurred_before}};
}

JsonResult<commands::CallRuleWrite> JsonCodec<commands::CallRuleWrite>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct CallRuleWrite"));
  for (const auto& [key, value] : j.items())
    if (key != "expected_consent_revision" && key != "client" && key != "event_ref" && key != "predicate")
      return std::unexpected(JsonReadError{"unknown field `" + key + "`"});
  // Looks for the required keys before they are read, so the error names the missing one.
  // `event_ref` is not in the list because it may be left out.
  for (std::string_view key : {"expected_consent_revision", "client", "predicate"})
    if (!j.contains(key)) return std::unexpected(JsonReadError{"missing field `" + std::string(key) + "`"});
  commands::CallRuleWrite write;
  write.expected_consent_revision = TRY(read_json<std::int32_t>(j["expected_consent_revision"]));
  write.client = TRY(read_json<commands::CallRuleClient>(j["client"]));
  // A missing key and an explicit null both leave the event absent.
  if (j.contains("event_ref")) write.event_ref = TRY(read_json<std::optional<commands::CallRuleEvent>>(j["event_ref"]));
  write.predicate = TRY(read_json<commands::CallRulePredicate>(j["predicate"]));
  return write;
}

// An absent event is written as null and its key stays in the object; read turns that null back
// into an absent event.
Json JsonCodec<commands::CallRuleWrite>::write(const commands::CallRuleWrite& v) {
  return Json{{"expected_consent_revision", v.expected_consent_revision},
              {"client", write_json(v.client)},
              {"event_ref", v.event_ref ? write_json(*v.event_ref) : Json(nullptr)},
              {"predicate", write_json(v.predicate)}};
}

}  // namespace velmoria
