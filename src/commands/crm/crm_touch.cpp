/*
 * Sends one touch on an account or contact to the runtime and turns the answer into a checked
 * receipt or a single client_ error code. write_client_touch drives it: it checks both ids and the
 * hash rule, posts what touch_body builds, then hands a good reply to checked_receipt.
 * changes_next_step serves both the argument check and the body, so the record hash is demanded in
 * exactly the cases in which it is sent. No state is kept between calls.
 */
#include "commands/crm/crm_touch.h"

#include "auth/scope_ids.h"
#include "commands/crm/crm_read_wire.h"
#include "commands/crm/crm_update.h"
#include "router_invoke/call_processor/exact_record.h"
#include "runtime/call_wire.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::crm {

bool changes_next_step(const CrmClientTouchRequest& request) {
  return request.next_step || request.next_step_by || request.next_step_owner || request.next_step_owner_id;
}

// A hash that comes with a touch leaving the next step alone is dropped here, not refused:
// write_client_touch checks its form only when a next-step field is present.
Json touch_body(const CrmClientTouchRequest& request) {
  Json body = write_json(request);
  if (!changes_next_step(request)) body.erase("expected_record_hash");
  return body;
}

std::optional<CrmClientTouchReceipt> checked_receipt(std::string_view text, std::string_view touchpoint_id) {
  if (text.size() > runtime::call_wire::kReplyCap) return std::nullopt;
  auto value = runtime::parse_wire_json(text);
  if (!value) return std::nullopt;
  // The order of these names fixes the indexes used below: 0 is touchpoint_id, 1 is sha8, 2 is
  // record_hash.
  auto m = calls::known_record<3>(*value, {"touchpoint_id", "sha8", "record_hash"});
  if (!m) return std::nullopt;
  for (const auto* v : *m)
    if (!v->is_string()) return std::nullopt;
  CrmClientTouchReceipt receipt{(*m)[0]->text, (*m)[1]->text, (*m)[2]->text};
  if (receipt.touchpoint_id != touchpoint_id || !is_record_hash(receipt.record_hash)) return std::nullopt;
  if (!is_lower_hex(receipt.sha8, 8)) return std::nullopt;
  return receipt;
}

}  // namespace velmoria::commands::crm

namespace velmoria::commands::crm {
namespace {

// Printable ASCII, no white space at either end.
bool fits_touchpoint_id(std::string_view id) {
  // Only the space needs a test at the ends, since the loop refuses tabs and line breaks anywhere:
  // "a b" fits, " ab" does not.
  if (id.empty() || id.front() == ' ' || id.back() == ' ') return false;
  for (unsigned char c : id)
    if (c < 0x20 || c > 0x7e) return false;
  return true;
}

}  // namespace

Expected<CrmClientTouchReceipt, IpcError> write_client_touch(std::string_view base_url, std::string_view bearer,
                                                             CallClientKind kind, std::string_view id,
                                                             const CrmClientTouchRequest& request) {
  if (!auth::runtime_path_segment("client", id) || !fits_touchpoint_id(request.touchpoint_id))
    return std::unexpected(client_error("client_invalid"));
  if (changes_next_step(request) && !(request.expected_record_hash && is_record_hash(*request.expected_record_hash)))
    return std::unexpected(client_error("client_invalid"));
  const auto& spec = kind == CallClientKind::Account ? kAccountSpec : kContactSpec;
  const std::string path = "/sales/clients/" + std::string(enum_name(kind)) + "/" + std::string(id) + "/touches";
  auto http = desk_request("POST", base_url, path, bearer, runtime::call_wire::kReplyCap);
  http.set_header("Idempotency-Key", request.touchpoint_id);
  http.json_body(touch_body(request));
  auto sent = http.send();
  if (!sent) {
    const auto* reply = sent.error().reply();
    if (reply == nullptr) return std::unexpected(client_error("client_offline"));
    // client_refused has no case for 400, so the one such refusal with its own code is picked out
    // before it is called. A cut body is not parsed and gives client_unavailable.
    if (reply->status == 400) {
      auto body = reply->body_cut ? std::nullopt : strict_json(reply->body);
      const bool personal = body && body->is_object() && body->contains("detail") &&
                            (*body)["detail"] == "sales_touch_unsupported_for_personal_credential_tenant";
      return std::unexpected(client_error(personal ? "client_personal_unsupported" : "client_unavailable"));
    }
    return std::unexpected(client_refused(spec.fields, true, *reply));
  }
  if ((sent->status != 200 && sent->status != 201) || sent->body_cut)
    return std::unexpected(client_error("client_unavailable"));
  // A receipt that names another touchpoint counts as unusable, although the runtime did answer
  // with success. A retry therefore has to carry the same touchpoint_id.
  auto receipt = checked_receipt(sent->body, request.touchpoint_id);
  if (!receipt) return std::unexpected(client_error("client_unavailable"));
  return std::move(*receipt);
}

}  // namespace velmoria::commands::crm
