/*
 * Lists a member's calls, reads the processing status of one, and sends the member's choice of
 * client and event for it. Each command runs inside under_own_authority, checks its arguments
 * before sending, and turns the reply into a value or an error code. The status and resolve
 * commands share decoded, as both are answered with a processing status, while the list checks its
 * page and each call on it. The codec at the end reads and writes the resolution body.
 */
#include "commands/calls/call_status.h"

#include "commands/own_calls/own_call_frame.h"
#include "router_invoke/call_consumer/authority.h"
#include "router_invoke/call_processor/canonical.h"
#include "runtime/call_wire.h"

namespace velmoria::commands {
namespace {

using runtime::HttpResponse;
namespace call_wire = runtime::call_wire;

IpcError status_error(std::string_view code) { return calls::own_call_error(code); }

// The reply table shared by the three commands: 200 alone passes, with its body within the cap.
Expected<HttpResponse, IpcError> judged(runtime::HttpResult sent) {
  if (!sent) {
    const auto* reply = sent.error().reply();
    // Without a reply there is no status to judge, so this test must come before reply is used.
    if (reply == nullptr) return std::unexpected(status_error(kCallStatusUnavailable));
    const auto code = reply->status;
    // A 401 and a 403 give the same code, so the caller cannot tell the two apart.
    if (code == 401 || code == 403) return std::unexpected(status_error(kCallStatusDenied));
    if (code == 409) return std::unexpected(status_error(kCallStatusChanged));
    if (code == 410) return std::unexpected(status_error(kCallStatusClosed));
    return std::unexpected(status_error(kCallStatusUnavailable));
  }
  // Other success statuses, such as 204, are refused too.
  if (sent->status != 200 || sent->body_cut || sent->body.size() > call_wire::kReplyCap)
    return std::unexpected(status_error(kCallStatusUnavailable));
  return std::move(*sent);
}

// Takes the raw send result, so the reply is judged before its body is parsed. A body that is not
// JSON ends with the same code as one decode_status rejects.
Expected<CallProcessingStatus, IpcError> decoded(runtime::HttpResult sent) {
  auto reply = TRY(judged(std::move(sent)));
  auto value = runtime::parse_wire_json(reply.body);
  if (!value) return std::unexpected(status_error(kCallStatusUnavailable));
  auto status = decode_status(*value);
  if (!status) return std::unexpected(status_error(kCallStatusUnavailable));
  return std::move(*status);
}

// The frame of every calls desk command: the member's authority, then `work(authority, bearer)`
// between the two checks, on the connector network worker.

}  // namespace

// Decides whether a resolution is consistent enough to send. event_ref, candidate_key and
// expected_binding_token stand or fall together: an event with a key but no token is refused, and
// so is a token without an event, while a client with none of the three can pass.
bool resolution_sendable(std::string_view call, const CallResolutionBody& body) {
  if (!call_id(call) || !calls::is_digest(body.job_id) || !calls::is_digest(body.expected_stage_hash)) return false;
  if (!valid_client(body.client.id)) return false;
  if (body.event_ref) {
    return valid_event(*body.event_ref) && body.candidate_key && candidate_key_form(*body.candidate_key) &&
           body.expected_binding_token && calls::is_digest(*body.expected_binding_token);
  }
  return !body.candidate_key && !body.expected_binding_token;
}

Async<Expected<CallDiscoveryPage, IpcError>> call_discovery_list(AppHandle& app, std::string tenant_id,
                                                                 std::optional<std::string> cursor) {
  return under_own_authority<CallDiscoveryPage>(
      app, std::move(tenant_id),
      [cursor = std::move(cursor)](const calls::OwnCallAuthority& authority,
                                   const std::string& bearer) -> Expected<CallDiscoveryPage, IpcError> {
        // A cursor is checked only when one was given; without it the request asks for the first
        // page.
        if (cursor && !opaque(*cursor)) return std::unexpected(status_error(kCallStatusUnavailable));
        call_wire::QueryPairs query{{"limit", "50"}};
        if (cursor) query.emplace_back("cursor", *cursor);
        auto reply = TRY(judged(call_wire::send(authority.base_url, bearer, "GET", "/calls", query, std::nullopt)));
        auto value = runtime::parse_wire_json(reply.body);
        if (!value) return std::unexpected(status_error(kCallStatusUnavailable));
        auto page = read_discovery_page(*value);
        // The envelope is checked before the items. One call that desk_accepts turns down then
        // fails the whole page instead of being left out of it.
        if (!page || !valid_envelope(*page)) return std::unexpected(status_error(kCallStatusUnavailable));
        for (const auto& call : page->items)
          if (!desk_accepts(call)) return std::unexpected(status_error(kCallStatusUnavailable));
        return std::move(*page);
      });
}

Async<Expected<CallProcessingStatus, IpcError>> call_processing_status(AppHandle& app, std::string tenant_id,
                                                                       std::string call, std::string source_revision) {
  return under_own_authority<CallProcessingStatus>(
      app, std::move(tenant_id),
      [call = std::move(call), revision = std::move(source_revision)](
          const calls::OwnCallAuthority& authority, const std::string& bearer) -> Expected<CallProcessingStatus, IpcError> {
        // call goes into the path as it is, so its form must be settled before the path is built.
        // The revision travels as a query pair.
        if (!call_id(call) || !opaque(revision)) return std::unexpected(status_error(kCallStatusUnavailable));
        return decoded(call_wire::send(authority.base_url, bearer, "GET", "/calls/" + call + "/processing",
                                       {{"source_revision", revision}}, std::nullopt));
      });
}

Async<Expected<CallProcessingStatus, IpcError>> call_processing_resolve(AppHandle& app, std::string tenant_id,
                                                                        std::string call, CallResolutionBody body) {
  return under_own_authority<CallProcessingStatus>(
      app, std::move(tenant_id),
      [call = std::move(call), body = std::move(body)](
          const calls::OwnCallAuthority& authority, const std::string& bearer) -> Expected<CallProcessingStatus, IpcError> {
        // Needed although the body was already decoded: the codec does not check how the fields
        // depend on each other.
        if (!resolution_sendable(call, body)) return std::unexpected(status_error(kCallStatusUnavailable));
        return decoded(call_wire::send(authority.base_url, bearer, "POST", "/calls/" + call + "/processing/resolve", {},
                                       write_json(body)));
      });
}

void declare_call_status_commands(CommandTable& table) {
  table.add("call_discovery_list", &call_discovery_list, {"tenant_id", "cursor"})
      .owner(16);
  // The interface calls this argument call_id, while the C++ parameter is call, which leaves the
  // name call_id free for the check used in the body.
  table.add("call_processing_status", &call_processing_status, {"tenant_id", "call_id", "source_revision"})
      .owner(16);
  table.add("call_processing_resolve", &call_processing_resolve, {"tenant_id", "call_id", "body"})
      .owner(16);
}

}  // namespace velmoria::commands

namespace velmoria {

JsonResult<commands::CallResolutionBody> JsonCodec<commands::CallResolutionBody>::read(const Json& j) {
  if (!j.is_object()) return std::unexpected(invalid_type(j, "struct CallResolutionBody"));
  // These names must match the ones write emits, or a body written below could not be read back.
  TRY_VOID(commands::only_keys(
      j, {"job_id", "expected_stage_hash", "client", "event_ref", "candidate_key", "expected_binding_token"}));
  commands::CallResolutionBody body;
  body.job_id = TRY(read_json<std::string>(j["job_id"]));
  body.expected_stage_hash = TRY(read_json<std::string>(j["expected_stage_hash"]));
  body.client = TRY(read_json<commands::CallRuleClient>(j["client"]));
  body.event_ref = TRY(read_json<std::optional<commands::CallRuleEvent>>(j["event_ref"]));
  body.candidate_key = TRY(read_json<std::optional<std::string>>(j["candidate_key"]));
  body.expected_binding_token = TRY(read_json<std::optional<std::string>>(j["expected_binding_token"]));
  return body;
}

// All six keys are written each time, with null for an absent optional. Both branches of each
// conditional yield Json, since the two sides need a common type.
Json JsonCodec<commands::CallResolutionBody>::write(const commands::CallResolutionBody& v) {
  return Json{{"job_id", v.job_id},
              {"expected_stage_hash", v.expected_stage_hash},
              {"client", write_json(v.client)},
              {"event_ref", v.event_ref ? write_json(*v.event_ref) : Json(nullptr)},
              {"candidate_key", v.candidate_key ? Json(*v.candidate_key) : Json(nullptr)},
              {"expected_binding_token", v.expected_binding_token ? Json(*v.expected_binding_token) : Json(nullptr)}};
}

}  // namespace velmoria
