// One touch on a client as the member entered it: the interface sends it with the runtime's own
// snake_case keys and they stay so on the way on. The four next-step fields keep three states
// (absent: unchanged, null: cleared, text: set); the reader refuses keys it does not know.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "router_invoke/call_records/call_associations_records.h"
#include "core/error.h"
#include "core/json.h"
#include "ipc/ipc_error.h"
#include "core/record.h"

namespace velmoria::commands::crm {

enum class CrmTouchKind { Touch, FollowUpChange };
enum class CrmTouchChannel { Email, Call, Meeting, Whatsapp, Linkedin, Sms, Other, Note };
enum class CrmTouchDirection { Inbound, Outbound };
enum class CrmTouchOutcome { Reached, Attempted };

struct CrmClientTouchRequest {
  std::string touchpoint_id;
  std::optional<std::string> deal_id;
  CrmTouchKind kind = CrmTouchKind::Touch;
  std::optional<CrmTouchChannel> channel;
  std::string occurred_at;
  std::string summary;
  std::string body;
  std::optional<CrmTouchDirection> direction;
  std::optional<CrmTouchOutcome> outcome;
  std::optional<std::string> evidence;
  std::optional<NorvEventRef> event_ref;
  std::optional<std::optional<std::string>> next_step;
  std::optional<std::optional<std::string>> next_step_by;
  std::optional<std::optional<std::string>> next_step_owner;
  std::optional<std::optional<std::string>> next_step_owner_id;
  std::optional<std::string> expected_record_hash;
  VELMORIA_RECORD(CrmClientTouchRequest, " One touch on a client: an interaction the member states, or a change of the next step.")
  VELMORIA_CLOSED_RECORD()
  static constexpr auto fields() {
    using R = CrmClientTouchRequest;
    return std::tuple{
        field("touchpoint_id", &R::touchpoint_id, " Chosen once by the form and sent again on every retry of the same touch."),
        optional_field("deal_id", &R::deal_id),
        field("kind", &R::kind),
        optional_field("channel", &R::channel),
        field("occurred_at", &R::occurred_at),
        field("summary", &R::summary),
        defaulted_field("body", &R::body, " The member's notes; absent is the empty text."),
        optional_field("direction", &R::direction),
        optional_field("outcome", &R::outcome),
        optional_field("evidence", &R::evidence),
        optional_field("event_ref", &R::event_ref),
        tristate_field("next_step", &R::next_step),
        tristate_field("next_step_by", &R::next_step_by),
        tristate_field("next_step_owner", &R::next_step_owner),
        tristate_field("next_step_owner_id", &R::next_step_owner_id),
        optional_field("expected_record_hash", &R::expected_record_hash)};
  }
  bool operator==(const CrmClientTouchRequest&) const = default;
};

struct CrmClientTouchReceipt {
  std::string touchpoint_id;
  std::string sha8;
  std::string record_hash;
  VELMORIA_RECORD(CrmClientTouchReceipt, " The runtime's receipt of a recorded touch.")
  static constexpr auto fields() {
    return std::tuple{field("touchpoint_id", &CrmClientTouchReceipt::touchpoint_id),
                      field("sha8", &CrmClientTouchReceipt::sha8),
                      field("record_hash", &CrmClientTouchReceipt::record_hash)};
  }
  bool operator==(const CrmClientTouchReceipt&) const = default;
};

// True when any of the four next-step fields is present (as a text or as null).
bool changes_next_step(const CrmClientTouchRequest& request);

// The runtime body: the request in field order, `expected_record_hash` dropped when no next-step
// field is present.
Json touch_body(const CrmClientTouchRequest& request);

// The reply text read as a receipt and checked against the request; none when unusable.
std::optional<CrmClientTouchReceipt> checked_receipt(std::string_view text, std::string_view touchpoint_id);

}  // namespace velmoria::commands::crm

namespace velmoria {

template <>
struct EnumTraits<commands::crm::CrmTouchKind> {
  using K = commands::crm::CrmTouchKind;
  static constexpr std::string_view name = "CrmTouchKind";
  static constexpr std::string_view docs = " An interaction the member states, or a change of the client's next step.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{EnumVariant<K>{K::Touch, "touch", " A stated interaction."}, EnumVariant<K>{K::FollowUpChange, "follow_up_change", " A reschedule of the follow-up."}};
};

template <>
struct EnumTraits<commands::crm::CrmTouchChannel> {
  using C = commands::crm::CrmTouchChannel;
  static constexpr std::string_view name = "CrmTouchChannel";
  static constexpr std::string_view docs = {};
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{EnumVariant<C>{C::Email, "email"},       EnumVariant<C>{C::Call, "call"},
                                       EnumVariant<C>{C::Meeting, "meeting"},   EnumVariant<C>{C::Whatsapp, "whatsapp"},
                                       EnumVariant<C>{C::Linkedin, "linkedin"}, EnumVariant<C>{C::Sms, "sms"},
                                       EnumVariant<C>{C::Other, "other"},       EnumVariant<C>{C::Note, "note"}};
};

template <>
struct EnumTraits<commands::crm::CrmTouchDirection> {
  using D = commands::crm::CrmTouchDirection;
  static constexpr std::string_view name = "CrmTouchDirection";
  static constexpr std::string_view docs = {};
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{EnumVariant<D>{D::Inbound, "inbound"}, EnumVariant<D>{D::Outbound, "outbound"}};
};

template <>
struct EnumTraits<commands::crm::CrmTouchOutcome> {
  using O = commands::crm::CrmTouchOutcome;
  static constexpr std::string_view name = "CrmTouchOutcome";
  static constexpr std::string_view docs = {};
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{EnumVariant<O>{O::Reached, "reached"}, EnumVariant<O>{O::Attempted, "attempted"}};
};

}  // namespace velmoria

namespace velmoria::commands::crm {

// POST /sales/clients/<kind>/<id>/touches with Idempotency-Key = touchpoint_id, after the argument
// rules ("client_invalid", nothing sent); the receipt or a closed client_ code.
Expected<CrmClientTouchReceipt, IpcError> write_client_touch(std::string_view base_url, std::string_view bearer,
                                                             CallClientKind kind, std::string_view id,
                                                             const CrmClientTouchRequest& request);

}  // namespace velmoria::commands::crm
