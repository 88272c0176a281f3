/*
 * Reads, writes and checks the client and event records that calls and association rules refer to.
 * Two paths lead to the same structures: read_rule_client and read_rule_event take runtime wire
 * values and return an empty optional on failure, while the JsonCodec specialisations take Json
 * and return an error value. Both paths settle keys and types only. The rules on format, size and
 * repetition sit in valid_refs, valid_client and valid_event, which neither path calls, so a
 * caller has to apply them to what was read.
 */
#include "router_invoke/call_records/call_associations_records.h"

#include <set>

#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "core/text/unicode_text.h"
#include "runtime/call_wire.h"

namespace velmoria::commands {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Searches the variants declared in EnumTraits for an exact name, so "account" reads and "Account"
// does not. A variant added there becomes readable without a change here.
template <class T>
std::optional<T> read_enum_text(const runtime::WireValue& value) {
  if (!value.is_string()) return std::nullopt;
  for (const auto& v : EnumTraits<T>::variants)
    if (v.name == value.text) return v.value;
  return std::nullopt;
}

// The two members of a two-key record: each present once; other keys skipped or, when strict, refused.
std::optional<std::pair<const runtime::WireValue*, const runtime::WireValue*>> two_members(
    const runtime::WireValue& value, std::string_view first, std::string_view second, bool strict) {
  if (!value.is_object()) return std::nullopt;
  const runtime::WireValue* a = nullptr;
  const runtime::WireValue* b = nullptr;
  for (const auto& member : value.members) {
    // Points at the local pointer that belongs to this member's name, or is null for a key that is
    // neither of the two.
    auto* slot = member.name == first ? &a : member.name == second ? &b : nullptr;
    if (slot == nullptr) {
      if (strict) return std::nullopt;
      continue;
    }
    // A filled slot means the key came before: members kind, id, kind fail at the third one, even
    // if both kinds hold the same value.
    if (*slot != nullptr) return std::nullopt;
    *slot = &member.value;
  }
  if (a == nullptr || b == nullptr) return std::nullopt;
  // Both pointers lead into value.members, so the pair must not outlive the value it was read
  // from.
  return std::pair{a, b};
}

}  // namespace

bool valid_refs(const std::vector<NorvEventRef>& refs) {
  // Testing the count first bounds the work and the size of the set below.
  if (refs.size() > kMaxEventRefs) return false;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& ref : refs) {
    if (!runtime::call_wire::is_canonical_uuid4(ref.connection_id) || !hyphenated_uuid(ref.client_event_id))
      return false;
    // The event id may use either letter case, so without lowering, the same id written "AB..."
    // and "ab..." would count as two references. insert reports false in second when the pair is
    // already in the set.
    if (!seen.insert({text::ascii_lower(ref.connection_id), text::ascii_lower(ref.client_event_id)}).second) return false;
  }
  return true;
}

bool valid_client(std::string_view id) {
  // The 200 limit counts bytes, not characters.
  return !id.empty() && id.size() <= 200 && auth::runtime_path_segment("client", id).has_value();
}

bool hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    // The 8-4-4-4-12 layout gives 32 digits and 4 hyphens, 36 characters in all. A hyphen in a
    // digit's place fails just as a digit in a hyphen's place does.
    if (hyphen ? text[i] != '-' : !is_hex(text[i])) return false;
  }
  return true;
}

bool valid_event(const CallRuleEvent& event) {
  return runtime::call_wire::is_canonical_uuid4(event.connection_id) && hyphenated_uuid(event.event_id);
}

std::optional<CallRuleClient> read_rule_client(const runtime::WireValue& value, bool strict) {
  auto members = two_members(value, "kind", "id", strict);
  if (!members) return std::nullopt;
  auto kind = read_enum_text<CallClientKind>(*members->first);
  // Any string passes as the id here, even an empty one; valid_client is the check that refuses
  // it.
  if (!kind || !members->second->is_string()) return std::nullopt;
  return CallRuleClient{*kind, members->second->text};
}

std::optional<CallRuleEvent> read_rule_event(const runtime::WireValue& value, bool strict) {
  auto members = two_members(value, "connection_id", "event_id", strict);
  if (!members || !members->first->is_string() || !members->second->is_string()) return std::nullopt;
  return CallRuleEvent{members->first->text, members->second->text};
}

// Unknown keys are reported before missing ones. With kind and id expected, an object holding kind
// and name fails on name, although id is missing too.
JsonResult<void> only_keys(const Json& object, std::initializer_list<std::string_view> keys) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (auto k : keys) known = known || k == key;
    if (!known) {
      std::string expected;
      // The first key is added without a leading comma, so the list reads `kind`, `id`.
      for (auto k : keys) expected += (expected.empty() ? "`" : ", `") + std::string(k) + "`";
      return std::unexpected(JsonReadError{fmt::format("unknown field `{}`, expected one of {}", key, expected)});
    }
  }
  for (auto k : keys)
    if (!object.contains(k)) return std::unexpected(JsonReadError{fmt::format("missing field `{}`", k)});
  return {};
}

}  // namespace velmoria::commands

namespace velmoria {

JsonResult<commands::CallRuleClient> JsonCodec<commands::CallRuleClient>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct CallRuleClient"));
  // Has to come before the lookups below, which index the const object by key and rely on both
  // keys being there.
  TRY_VOID(commands::only_keys(j, {"kind", "id"}));
  return commands::CallRuleClient{TRY(read_json<commands::CallClientKind>(j["kind"])), TRY(read_json<std::string>(j["id"]))};
}

Json JsonCodec<commands::CallRuleClient>::write(const commands::CallRuleClient& v) {
  return Json{{"kind", enum_name(v.kind)}, {"id", v.id}};
}

JsonResult<commands::NorvEventRef> JsonCodec<commands::NorvEventRef>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct NorvEventRef"));
  // As for the client record, the key check guards the lookups; the ids are read as plain strings
  // and their form is left to valid_refs.
  TRY_VOID(commands::only_keys(j, {"connection_id", "client_event_id"}));
  return commands::NorvEventRef{TRY(read_json<std::string>(j["connection_id"])),
                                TRY(read_json<std::string>(j["client_event_id"]))};
}

Json JsonCodec<commands::NorvEventRef>::write(const commands::NorvEventRef& v) {
  return Json{{"connection_id", v.connection_id}, {"client_event_id", v.client_event_id}};
}

JsonResult<commands::CallRuleEvent> JsonCodec<commands::CallRuleEvent>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct CallRuleEvent"));
  // The second key is event_id here but client_event_id in NorvEventRef, so neither record's JSON
  // reads as the other.
  TRY_VOID(commands::only_keys(j, {"connection_id", "event_id"}));
  return commands::CallRuleEvent{TRY(read_json<std::string>(j["connection_id"])), TRY(read_json<std::string>(j["event_id"]))};
}

Json JsonCodec<commands::CallRuleEvent>::write(const commands::CallRuleEvent& v) {
  return Json{{"connection_id", v.connection_id}, {"event_id", v.event_id}};
}

}  // namespace velmoria
