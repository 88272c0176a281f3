/*
 * Builds, sends and reads back the writes of sales records. write_update and write_create follow
 * the same path: a body builder checks the arguments against a CrmRecordSpec, the request goes out
 * only if that passes, and the reply must prove itself before a result is returned. Refusals from
 * the runtime go through client_refused, which reduces status and body to one client_ code. The
 * specs are constant and shared, and their field lists serve twice: to refuse unknown keys before
 * sending and to filter the field names a 422 reports.
 */
#include "commands/crm/crm_update.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <set>

#include "auth/scope_ids.h"
#include "commands/crm/crm_read_wire.h"
#include "commands/crm/crm_records.h"
#include "core/text/unicode_text.h"
#include "runtime/call_wire.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::crm {
namespace {

using runtime::HttpResponse;
namespace call_wire = runtime::call_wire;

// The stated count has to match the list. Too small a count does not compile, but too large a one
// does and leaves empty names at the end, which listed would then accept as a key.
constexpr std::array<std::string_view, 12> kAccountFields{"name",   "industry", "website",  "hq",         "geo",  "size",
                                                         "employees", "preferred_language", "status", "icp_fit", "body", "deleted"};
constexpr std::array<std::string_view, 9> kContactFields{"name", "account_id", "title", "email", "phone",
                                                        "role", "preferred_language", "body", "deleted"};
constexpr std::array<std::string_view, 17> kDealCreateFields{
    "deal_name", "account_id", "stage",    "pipeline_status", "value",   "currency",   "close_date", "lost_reason", "next_action",
    "next_action_by", "next_action_owner_id", "owner_id", "origin", "created", "closed_at", "won_reason", "close_note"};
// Differs from the create list in four keys: account_id is missing, so a change cannot move a deal
// to another company, while archived, stage_history and close_date_pushes can be written only by a
// change.
constexpr std::array<std::string_view, 19> kDealUpdateFields{
    "deal_name", "stage", "pipeline_status", "value", "currency", "close_date", "lost_reason", "next_action", "next_action_by",
    "next_action_owner_id", "owner_id", "origin", "created", "closed_at", "won_reason", "close_note", "archived",
    "stage_history", "close_date_pushes"};
constexpr std::array<std::string_view, 6> kTouchFields{"summary", "body", "channel", "direction", "occurred_at", "deleted"};
constexpr std::array<std::string_view, 1> kName{"name"};
constexpr std::array<std::string_view, 3> kDealCreateRequired{"deal_name", "account_id", "stage"};
constexpr std::array<std::string_view, 2> kDealUpdateRequired{"deal_name", "stage"};
constexpr std::array<std::string_view, 1> kSummary{"summary"};

IpcError invalid() { return client_error("client_invalid"); }

bool listed(std::span<const std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Parses the text and writes each entry out again from the record read_stage_entry made of it, so
// the runtime gets the normalised form and not the caller's text. One bad entry refuses the whole
// list; an empty array passes and stays empty.
Expected<Json, IpcError> stage_history_wire(std::string_view text) {
  auto value = runtime::parse_wire_json(text);
  if (!value || !value->is_array()) return std::unexpected(invalid());
  Json out = Json::array();
  for (const auto& item : value->items) {
    auto entry = read_stage_entry(item);
    if (!entry || !item.is_object()) return std::unexpected(invalid());
    out.push_back(write_json(*entry));
  }
  return out;
}

// The digit loop runs first so that signs, spaces and decimal points are refused, and from_chars
// then catches overflow: "007" gives 7, "4294967295" is the largest value accepted, and
// "4294967296" gives none.
std::optional<std::uint32_t> digits_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t out = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

// The pointer refers into `body`, which must outlive it. Null stands for an unread body, one that
// is not an object, or one without the member, so callers need a single test.
const Json* detail_of(const std::optional<Json>& body) {
  if (!body || !body->is_object()) return nullptr;
  auto it = body->find("detail");
  return it == body->end() ? nullptr : &*it;
}

bool detail_is(const Json* detail, std::string_view text) {
  return detail != nullptr && detail->is_string() && detail->get_ref<const std::string&>() == text;
}

}  // namespace

// Each spec holds spans over the arrays above, which live as long as the program. The two deal
// specs share kind and id key and differ in what may be written and what is required, so the
// caller has to pick the one for its operation.
const CrmRecordSpec kAccountSpec{"account", "account_id", kAccountFields, kName};
const CrmRecordSpec kContactSpec{"contact", "contact_id", kContactFields, kName};
const CrmRecordSpec kDealCreateSpec{"crm-deal", "deal_id", kDealCreateFields, kDealCreateRequired};
const CrmRecordSpec kDealUpdateSpec{"crm-deal", "deal_id", kDealUpdateFields, kDealUpdateRequired};
const CrmRecordSpec kTouchSpec{"touchpoint", "touchpoint_id", kTouchFields, kSummary};

// Upper-case digits are refused: with size 8, "0a1b2c3d" passes and "0A1B2C3D" does not.
bool is_lower_hex(std::string_view text, std::size_t size) {
  return text.size() == size &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_record_hash(std::string_view text) { return is_lower_hex(text, 64); }

bool is_blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

namespace {

// A member named twice anywhere makes the whole body unreadable: which one counts is not ours to guess.
bool repeats_a_member(const runtime::WireValue& value) {
  if (value.is_array())
    return std::any_of(value.items.begin(), value.items.end(), [](const auto& item) { return repeats_a_member(item); });
  if (!value.is_object()) return false;
  // One set per object, so the same name in two sibling objects is no repeat:
  // {"a":{"x":1},"b":{"x":2}} passes, {"a":{"x":1,"x":2}} does not.
  std::set<std::string_view> names;
  for (const auto& member : value.members)
    if (!names.insert(member.name).second || repeats_a_member(member.value)) return true;
  return false;
}

}  // namespace

// The check for repeats has to come before the conversion, because it needs the member list as it
// stood in the text.
std::optional<Json> strict_json(std::string_view text) {
  auto value = runtime::parse_wire_json(text);
  if (!value || repeats_a_member(*value)) return std::nullopt;
  auto json = runtime::read_wire_any(*value);
  if (!json) return std::nullopt;
  return std::move(*json);
}

Expected<Json, IpcError> wire_set(const ChangeMap& set) {
  Json out = Json::object();
  for (const auto& [key, value] : set) {
    // Null is tested before the special keys, so close_date_pushes and stage_history can be
    // cleared like any other field.
    if (!value) {
      out[key] = nullptr;
    } else if (key == "close_date_pushes") {
      // The text "3" goes out as the number 3, while "1.5" or "-1" refuses the whole change. Other
      // numeric-looking fields, such as value, stay text.
      auto n = digits_u32(*value);
      if (!n) return std::unexpected(invalid());
      out[key] = *n;
    } else if (key == "stage_history") {
      out[key] = TRY(stage_history_wire(*value));
    } else {
      out[key] = *value;
    }
  }
  return out;
}

IpcError client_refused(std::span<const std::string_view> fields, bool is_change, const HttpResponse& reply) {
  std::optional<Json> body;
  // A cut, oversized or unreadable body leaves `detail` null. The status still gives a code then,
  // only a less exact one: a 409 becomes client_conflict, a 422 plain client_invalid.
  if (!reply.body_cut && reply.body.size() <= call_wire::kReplyCap) body = strict_json(reply.body);
  const Json* detail = detail_of(body);
  switch (reply.status) {
    case 401: return client_error("client_session");
    case 403: return client_error("client_denied");
    case 404:
      // The matches are exact texts of the runtime, so a change of wording there turns
      // client_missing into client_unavailable. A create never answers client_missing.
      if (is_change && (detail_is(detail, "Client record not found") || detail_is(detail, "Touch not found")))
        return client_error("client_missing");
      return client_error("client_unavailable");
    case 409: {
      if (detail_is(detail, "Client record changed")) return client_error("client_changed");
      if (detail != nullptr && detail->is_object()) {
        auto error = detail->find("error");
        if (error != detail->end() && error->is_string() && error->get_ref<const std::string&>() == "company_has_open_deals")
          return client_error("client_has_open_deals");
      }
      return client_error("client_conflict");
    }
    case 422: {
      // A set sorts the names and drops repeats, so the code does not depend on the order of the
      // runtime's errors: faults on value, currency and value again give
      // "client_invalid:currency,value".
      std::set<std::string> named;
      if (detail != nullptr && detail->is_array())
        for (const auto& element : *detail) {
          if (!element.is_object()) continue;
          auto loc = element.find("loc");
          // For a change, a loc of ["body","set","stage"] names stage. Longer paths count by their
          // third element, so a fault deep inside stage_history still names stage_history. Shorter
          // or differently rooted paths are passed over.
          if (loc == element.end() || !loc->is_array() || loc->size() < 3) continue;
          const Json& a = (*loc)[0];
          const Json& b = (*loc)[1];
          const Json& c = (*loc)[2];
          if (!a.is_string() || !b.is_string() || !c.is_string()) continue;
          if (a != "body" || b != (is_change ? "set" : "content")) continue;
          if (listed(fields, c.get_ref<const std::string&>())) named.insert(c.get<std::string>());
        }
      if (named.empty()) return client_error("client_invalid");
      std::string code = "client_invalid:";
      bool first = true;
      for (const auto& name : named) {
        if (!first) code += ",";
        first = false;
        code += name;
      }
      return client_error(code);
    }
    default: return client_error("client_unavailable");
  }
}

Expected<Json, IpcError> update_body(const CrmRecordSpec& spec, std::string_view id, std::string_view expected_hash,
                                     const ChangeMap& set) {
  if (!auth::runtime_path_segment("client", id)) return std::unexpected(invalid());
  if (!is_record_hash(expected_hash) || set.empty()) return std::unexpected(invalid());
  for (const auto& [key, value] : set) {
    if (!listed(spec.fields, key)) return std::unexpected(invalid());
    const bool required = listed(spec.required, key);
    // A required field can be neither cleared nor blanked. Any other field is cleared with null,
    // not with blank text; body alone may be sent blank.
    if (required && (!value || is_blank(*value))) return std::unexpected(invalid());
    if (value && key != "body" && is_blank(*value)) return std::unexpected(invalid());
  }
  Json wire;
  bool single = false;
  for (std::string_view flag : {std::string_view("archived"), std::string_view("deleted")}) {
    auto it = set.find(std::string(flag));
    if (it == set.end()) continue;
    // Archiving or deleting has to be the only change in the set. "true" becomes the JSON value
    // true, null stays null to take the mark away, and any other text, "false" included, is
    // refused.
    if (set.size() != 1 || (it->second && *it->second != "true")) return std::unexpected(invalid());
    wire = Json::object();
    wire[std::string(flag)] = it->second ? Json(true) : Json(nullptr);
    single = true;
    break;
  }
  if (!single) wire = TRY(wire_set(set));
  Json body = Json::object();
  body["expected_record_hash"] = std::string(expected_hash);
  body["set"] = std::move(wire);
  return body;
}

Expected<std::string, IpcError> write_update(std::string_view base_url, std::string_view bearer, std::string_view route,
                                             const CrmRecordSpec& spec, std::string_view id, std::string_view expected_hash,
                                             const ChangeMap& set) {
  auto body = TRY(update_body(spec, id, expected_hash, set));
  auto sent = call_wire::send(base_url, bearer, "PATCH", std::string(route) + "/" + std::string(id), {}, body);
  if (!sent) {
    const auto* reply = sent.error().reply();
    if (reply == nullptr) return std::unexpected(client_error("client_offline"));
    return std::unexpected(client_refused(spec.fields, true, *reply));
  }
  // Unlike a create, a change accepts 200 alone.
  if (sent->status != 200 || sent->body_cut || sent->body.size() > call_wire::kReplyCap)
    return std::unexpected(client_error("client_unavailable"));
  auto reply = strict_json(sent->body);
  if (!reply || !reply->is_object()) return std::unexpected(client_error("client_unavailable"));
  auto hash = reply->find("record_hash");
  // The hash is checked for form because the caller passes it on as the expected hash of the next
  // change, where update_body would refuse a malformed one.
  if (hash == reply->end() || !hash->is_string() || !is_record_hash(hash->get_ref<const std::string&>()))
    return std::unexpected(client_error("client_unavailable"));
  return hash->get<std::string>();
}

Expected<Json, IpcError> create_body(const CrmRecordSpec& spec, std::string_view id,
                                     const std::map<std::string, std::string>& fields,
                                     const std::optional<std::string>& body) {
  if (!call_wire::is_canonical_uuid4(id)) return std::unexpected(invalid());
  // Only presence is tested here; the loop below refuses a required field that is blank.
  for (auto key : spec.required)
    if (!fields.contains(std::string(key))) return std::unexpected(invalid());
  Json content = Json::object();
  for (const auto& [key, value] : fields) {
    // Notes come through the separate `body` argument, so a "body" key among the fields is
    // refused, as is "deleted". Blank values are refused even for optional fields; the caller
    // leaves those out.
    if (!listed(spec.fields, key) || key == "body" || key == "deleted" || is_blank(value)) return std::unexpected(invalid());
    content[key] = value;
  }
  // No spec lists its own id key as a field, so this cannot overwrite a value the caller gave.
  content[std::string(spec.id_key)] = std::string(id);
  Json out = Json::object();
  out["content"] = std::move(content);
  // Blank notes are left out, not refused.
  if (body && !is_blank(*body)) out["body"] = *body;
  return out;
}

Expected<CrmClientCreated, IpcError> write_create(std::string_view base_url, std::string_view bearer,
                                                  const CrmRecordSpec& spec, std::string_view id,
                                                  const std::map<std::string, std::string>& fields,
                                                  const std::optional<std::string>& body) {
  auto request_body = TRY(create_body(spec, id, fields, body));
  auto request = desk_request("POST", base_url, "/memory/typed/" + std::string(spec.kind), bearer, call_wire::kReplyCap);
  // The same id is in the content and in this header, so a retry has to reuse the id to be
  // recognised as the same save.
  request.set_header("Idempotency-Key", id);
  request.json_body(request_body);
  auto sent = request.send();
  if (!sent) {
    const auto* reply = sent.error().reply();
    if (reply == nullptr) return std::unexpected(client_error("client_offline"));
    return std::unexpected(client_refused(spec.fields, false, *reply));
  }
  if ((sent->status != 200 && sent->status != 201) || sent->body_cut || sent->body.size() > call_wire::kReplyCap)
    return std::unexpected(client_error("client_unavailable"));
  auto reply = strict_json(sent->body);
  if (!reply || !reply->is_object()) return std::unexpected(client_error("client_unavailable"));
  auto type = reply->find("type");
  auto front = reply->find("frontmatter");
  // The reply has to echo the kind and the id that were sent; a success status with another record
  // in it counts as client_unavailable.
  if (type == reply->end() || *type != std::string(spec.kind) || front == reply->end() || !front->is_object())
    return std::unexpected(client_error("client_unavailable"));
  auto got = front->find(std::string(spec.id_key));
  if (got == front->end() || !got->is_string() || got->get_ref<const std::string&>() != id)
    return std::unexpected(client_error("client_unavailable"));
  // Status 201 means the record is new; 200 means an earlier save was replayed, which is also a
  // success but gives created = false.
  return CrmClientCreated{std::string(id), sent->status == 201};
}

}  // namespace velmoria::commands::crm
