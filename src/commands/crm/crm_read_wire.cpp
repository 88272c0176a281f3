/*
 * Builds the HTTP requests for the sales endpoints and turns their replies into checked records or
 * short error codes. desk_request sets the address, time limits, size caps and bearer that the
 * calls here share. sales_read adds the contract header and sorts out refusals, and
 * fetch_crm_snapshot passes its reply to snapshot_from_reply for size, encoding and field checks.
 * fetch_crm_history sends its own request, with its own error messages. Bodies are limited to one
 * byte over their cap, so callers must still compare the size with the cap before they parse.
 */
#include "commands/crm/crm_read_wire.h"

#include <charconv>

#include "auth/services.h"
#include "core/text/utf8.h"
#include "router_invoke/call_processor/canonical.h"
#include "runtime/call_wire.h"
#include "runtime/wire_json.h"

namespace velmoria::commands::crm {
namespace {

using runtime::HttpRequest;
using runtime::HttpResponse;
using runtime::WireValue;

// Every path here begins with a slash, so all trailing slashes of the base are dropped to leave
// exactly one between the two.
std::string_view trimmed_base(std::string_view base_url) {
  while (base_url.ends_with('/')) base_url.remove_suffix(1);
  return base_url;
}

}  // namespace

HttpRequest desk_request(std::string_view method, std::string_view base_url, std::string_view path,
                         std::string_view bearer, std::size_t body_cap) {
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::string(trimmed_base(base_url)) + std::string(path);
  request.timeout = sales_call_limit();
  // Connecting may use up the whole allowance, as there is no shorter limit for it.
  request.connect_timeout = request.timeout;
  // One byte past the cap is enough to know a body is too long.
  request.body_limit = body_cap + 1;
  // Refusals have their own, separate cap, with the same extra byte that lets body_says_contract
  // notice one that is too long.
  request.refusal_body_limit = kRefusalBodyCap + 1;
  std::string authorization = "Bearer " + std::string(bearer);
  request.set_header("Authorization", authorization);
  // Clears the local copy of the token once the header is set; the request still carries it.
  runtime::wipe(authorization);
  return request;
}

namespace {

bool header_says(const HttpResponse& reply, std::string_view mark) {
  for (const auto& value : reply.header_values(kRefusalHeader))
    if (value == mark) return true;
  return false;
}

// When a name is repeated the last one wins, since the loop does not stop at a match. The pointer
// leads into object and is valid only as long as that is.
const WireValue* member(const WireValue& object, std::string_view name) {
  const WireValue* found = nullptr;
  for (const auto& m : object.members)
    if (m.name == name) found = &m.value;
  return found;
}

// {"detail": {"code": "sales_contract_update_required"}} within the refusal bound.
bool body_says_contract(const HttpResponse& reply) {
  if (reply.body_cut || reply.body.size() > kRefusalBodyCap) return false;
  auto value = runtime::parse_wire_json(reply.body);
  if (!value || !value->is_object()) return false;
  const auto* detail = member(*value, "detail");
  if (detail == nullptr || !detail->is_object()) return false;
  const auto* code = member(*detail, "code");
  return code != nullptr && code->is_string() && code->text == "sales_contract_update_required";
}

// References and hash come as a pair: both absent passes, one alone fails, and both present must
// each be well formed.
bool client_pair_fits(const std::optional<std::vector<NorvEventRef>>& refs, const std::optional<std::string>& hash) {
  if (refs.has_value() != hash.has_value()) return false;
  return !refs || (valid_refs(*refs) && calls::is_digest(*hash));
}

}  // namespace

std::chrono::milliseconds sales_call_limit() {
  if (auto text = auth::sign_in_context().var("VELMORIA_SALES_CALL_LIMIT_MS")) {
    // The whole text must be a positive number: "2500" gives 2500 ms, while "2500ms", "0", "-5" or
    // a number too large for long long falls back to kSalesCallLimit.
    long long ms = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
    if (ec == std::errc() && end == text->data() + text->size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kSalesCallLimit;
}

IpcError client_error(std::string_view code) { return IpcError::runtime(std::string(code)); }

bool record_exists(const HttpResponse& reply) {
  // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
  // and so ends in false on the next line.
  auto body = Json::parse(reply.body, nullptr, false);
  if (!body.is_object()) return false;
  const auto detail = body.find("detail");
  if (detail == body.end() || !detail->is_object()) return false;
  const auto error = detail->find("error");
  return error != detail->end() && error->is_string() && *error == "record_exists";
}

// Only a 403 that also carries the pack_not_active header value becomes sales_not_active; a plain
// 403 keeps the caller's fallback.
IpcError refused(const HttpResponse& reply, std::string fallback) {
  if (reply.status == 403 && header_says(reply, "pack_not_active")) return client_error("sales_not_active");
  return IpcError::runtime(std::move(fallback));
}

Expected<HttpResponse, IpcError> sales_read(std::string_view base_url, std::string_view bearer, std::string_view path,
                                            std::string_view label, std::size_t body_cap) {
  auto request = desk_request("GET", base_url, path, bearer, body_cap);
  request.set_header(kSalesContractHeader, kSalesContract);
  auto sent = request.send();
  if (sent) return std::move(*sent);
  const auto* reply = sent.error().reply();
  if (reply == nullptr) return std::unexpected(client_error(std::string(label) + "_unreachable"));
  // The label names the call in the code: "pipeline" with status 500 gives pipeline_http_500, and
  // with no reply pipeline_unreachable.
  const std::string fallback = std::string(label) + "_http_" + std::to_string(reply->status);
  // The header is looked at first and the body parsed only if it is silent. A 426 with neither
  // mark keeps the generic code.
  if (reply->status == 426) {
    if (header_says(*reply, "sales_contract_update_required") || body_says_contract(*reply))
      return std::unexpected(client_error("sales_contract_update_required"));
    return std::unexpected(client_error(fallback));
  }
  return std::unexpected(refused(*reply, fallback));
}

// Accounts and contacts need their references and hash to agree, while a deal's hash stands alone
// and is checked only when present. One bad record fails the whole snapshot.
bool snapshot_checks_pass(const CrmSnapshot& snapshot) {
  for (const auto& account : snapshot.accounts)
    if (!client_pair_fits(account.norv_event_refs, account.record_hash)) return false;
  if (snapshot.contacts)
    for (const auto& contact : *snapshot.contacts)
      if (!client_pair_fits(contact.norv_event_refs, contact.record_hash)) return false;
  for (const auto& deal : snapshot.deals)
    if (deal.record_hash && !calls::is_digest(*deal.record_hash)) return false;
  return true;
}

Expected<CrmSnapshot, IpcError> snapshot_from_reply(const HttpResponse& reply) {
  // A body too long to be whole is reported as unreachable, and snapshot_invalid is kept for a
  // complete body that does not read or pass its checks.
  if (reply.body_cut || reply.body.size() > kSnapshotCap) return std::unexpected(client_error("snapshot_unreachable"));
  // Broken UTF-8 is repaired before reading here, whereas a history page with it is refused.
  auto read = text::is_valid_utf8(reply.body) ? read_snapshot_text(reply.body)
                                              : read_snapshot_text(text::repair_utf8(reply.body));
  if (!read || !snapshot_checks_pass(*read)) return std::unexpected(client_error("snapshot_invalid"));
  return std::move(*read);
}

Expected<CrmSnapshot, IpcError> fetch_crm_snapshot(std::string_view base_url, std::string_view bearer) {
  auto reply = TRY(sales_read(base_url, bearer, "/sales/snapshot", "snapshot"));
  return snapshot_from_reply(reply);
}

Expected<CrmHistoryPage, IpcError> fetch_crm_history(std::string_view base_url, std::string_view bearer,
                                                     std::string_view kind, std::string_view id, std::uint32_t offset,
                                                     const std::optional<std::string>& generation) {
  auto request = desk_request("GET", base_url, "/sales/history", bearer, kHistoryCap);
  request.add_query("kind", kind);
  request.add_query("id", id);
  request.add_query("limit", "50");
  request.add_query("offset", std::to_string(offset));
  // The generation is sent only when the caller has one, so a first read goes without it.
  if (generation) request.add_query("generation", *generation);
  auto sent = request.send();
  if (!sent) {
    const auto* reply = sent.error().reply();
    if (reply == nullptr) return std::unexpected(client_error("Activity connection failed"));
    // A 409 gets its own message because the remedy differs: the activity has to be loaded afresh.
    if (reply->status == 409) return std::unexpected(client_error("History changed (409). Refresh activity."));
    return std::unexpected(refused(*reply, "Activity unavailable (" + std::to_string(reply->status) + ")"));
  }
  // Cut, oversized and badly encoded bodies share one message and are stopped before the page
  // reader sees them.
  if (sent->body_cut || sent->body.size() > kHistoryCap || !text::is_valid_utf8(sent->body))
    return std::unexpected(client_error("Activity response read failed"));
  auto page = read_history_page_text(sent->body);
  if (!page) return std::unexpected(client_error("Activity response invalid"));
  return std::move(*page);
}

}  // namespace velmoria::commands::crm
