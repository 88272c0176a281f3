// The client and event a meeting call is tied to: the records the calls desk resolves calls with
// and association rules name, read strictly wherever they cross the command boundary.
#pragma once

#include <string>
#include <vector>
#include <string_view>

#include "core/json.h"
#include "core/record.h"
#include "runtime/wire_json.h"

namespace velmoria::commands {

enum class CallClientKind { Account, Contact };

struct CallRuleClient {
  CallClientKind kind = CallClientKind::Account;
  std::string id;
  VELMORIA_RECORD(CallRuleClient, " The sales client calls are tied to.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &CallRuleClient::kind, " Whether `id` names a sales account or a sales contact."),
                      field("id", &CallRuleClient::id, " The client's id on the sales desk.")};
  }
  bool operator==(const CallRuleClient&) const = default;
};

struct CallRuleEvent {
  std::string connection_id;
  std::string event_id;
  VELMORIA_RECORD(CallRuleEvent, " One event target: an events connection and one event in it.")
  static constexpr auto fields() {
    return std::tuple{field("connection_id", &CallRuleEvent::connection_id, " The events connection."),
                      field("event_id", &CallRuleEvent::event_id, " The event within that connection.")};
  }
  bool operator==(const CallRuleEvent&) const = default;
};

// One reference from a sales client to one event of an event connection.
struct NorvEventRef {
  std::string connection_id;
  std::string client_event_id;
  VELMORIA_RECORD(NorvEventRef, " One reference from a sales client to an event of an event connection.")
  static constexpr auto fields() {
    return std::tuple{field("connection_id", &NorvEventRef::connection_id, " The event connection (a UUID)."),
                      field("client_event_id", &NorvEventRef::client_event_id, " The event within that connection.")};
  }
  bool operator==(const NorvEventRef&) const = default;
};

inline constexpr std::size_t kMaxEventRefs = 100;

// At most 100 references, canonical version-4 connection ids, UUID event ids, and no pair twice
// when letter case is ignored.
bool valid_refs(const std::vector<NorvEventRef>& refs);

// 1 to 200 bytes that may stand as one runtime path segment.
bool valid_client(std::string_view id);
// A canonical version-4 connection id and a hyphenated UUID (any version, either case) event id.
bool valid_event(const CallRuleEvent& event);
// 36 characters, hyphens at 8, 13, 18 and 23, hexadecimal digits of either case elsewhere.
bool hyphenated_uuid(std::string_view text);

// Runtime-side readers: every key present, none repeated; other keys are skipped (`strict` refuses
// them too).
std::optional<CallRuleClient> read_rule_client(const runtime::WireValue& value, bool strict);
std::optional<CallRuleEvent> read_rule_event(const runtime::WireValue& value, bool strict);

// Argument-side: exactly these keys (the driver has already refused repeated ones).
JsonResult<void> only_keys(const Json& object, std::initializer_list<std::string_view> keys);

}  // namespace velmoria::commands

namespace velmoria {

template <>
struct EnumTraits<commands::CallClientKind> {
  using K = commands::CallClientKind;
  static constexpr std::string_view name = "CallClientKind";
  static constexpr std::string_view docs = " Which kind of sales client a call belongs to.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{EnumVariant<K>{K::Account, "account", " A sales account."},
                                       EnumVariant<K>{K::Contact, "contact", " A sales contact."}};
};

template <>
struct JsonCodec<commands::CallRuleClient> {
  static JsonResult<commands::CallRuleClient> read(const Json& j);
  static Json write(const commands::CallRuleClient& v);
};

template <>
struct JsonCodec<commands::NorvEventRef> {
  static JsonResult<commands::NorvEventRef> read(const Json& j);
  static Json write(const commands::NorvEventRef& v);
};

template <>
struct JsonCodec<commands::CallRuleEvent> {
  static JsonResult<commands::CallRuleEvent> read(const Json& j);
  static Json write(const commands::CallRuleEvent& v);
};

}  // namespace velmoria
