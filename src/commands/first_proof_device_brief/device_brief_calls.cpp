/*
 * Posts the observations of a brief and turns the HTTP reply into a typed response or an error,
 * beside two smaller helpers for bearer errors and subscription text calls. submit_device_brief
 * builds the request, sends it through home::exchange and hands status, body and an over-length
 * flag to parse_device_brief_reply, which judges the status before it reads the body. No state is
 * kept between calls, so bearer and credential come in as arguments each time.
 */
#include "commands/first_proof_device_brief/device_brief_calls.h"

#include <fmt/format.h>

#include "commands/first_proof/first_proof.h"
#include "commands/home/home_call.h"
#include "core/text/utf8.h"
#include "core/text/text_cut.h"
#include "runtime/client.h"
#include "runtime/wire_record.h"

namespace velmoria::commands::first_proof_device_brief {

IpcError bearer_resolution_error(const runtime::RuntimeError& error) {
  // The kind matters to the probe run: classify_round_error ends the run with a ScopeAccess error
  // from a fetch, while an unrecognised Runtime error there merely skips the probe.
  if (error.is<runtime::RuntimeError::MissingToken>()) return IpcError::scope_access();
  return runtime::to_ipc_error(error);
}

Expected<router_invoke::RouterInvokeResponse, IpcError> max_call(const router_invoke::OwnSubscriptionServices& services,
                                                                 std::string_view tenant_id, std::string system,
                                                                 std::string user,
                                                                 std::optional<std::string> model_override,
                                                                 const router_invoke::RunAuthorizer& authorizer) {
  auto request = router_invoke::judgment_request(tenant_id);
  request.system = std::move(system);
  request.user = std::move(user);
  // Without an override the request keeps whatever judgment_request set.
  if (model_override) request.model_override = std::move(model_override);
  return router_invoke::route_text_own_subscriptions(services, request, authorizer);
}

Json device_brief_body(const std::vector<DeviceBriefObservation>& observations, bool completed_empty) {
  Json body{{"observations", write_json(observations)}};
  // An ordinary submission leaves the key out instead of sending false.
  if (completed_empty) body["completed_empty"] = true;
  return body;
}

runtime::WireResult<DeviceBriefResponse> read_device_brief_response(std::string_view body) {
  return runtime::read_wire_body_as<DeviceBriefResponse>(body);
}

Expected<DeviceBriefResponse, IpcError> parse_device_brief_reply(std::uint16_t status, std::string_view body,
                                                                  bool unreadable) {
  // Tested before the length flag and the body, so a redirect gets this message whatever it
  // carried.
  if (status >= 300 && status <= 399)
    return std::unexpected(IpcError::runtime(fmt::format(
        "device brief returned {}: the runtime redirected this request, and a request carrying the Personal authority "
        "never follows a redirect",
        status)));
  if (status >= 400) {
    // A refusal body that is not valid UTF-8 is quoted as empty text, so the status still reaches
    // the caller.
    const std::string_view text = text::is_valid_utf8(body) ? body : std::string_view{};
    return std::unexpected(IpcError::runtime(
        fmt::format("device brief returned {}: {}", status, text::returned_excerpt(text, kRefusalQuoteChars))));
  }
  // Must precede the parse: a body cut at its limit would otherwise be reported as malformed.
  if (unreadable) return std::unexpected(IpcError::runtime("device brief read failed: the reply is longer than allowed"));
  if (!text::is_valid_utf8(body))
    return std::unexpected(IpcError::runtime("device brief read failed: stream did not contain valid UTF-8"));
  auto read = read_device_brief_response(body);
  if (!read) return std::unexpected(IpcError::runtime("device brief parse failed: " + read.error().message));
  return std::move(*read);
}

Expected<DeviceBriefResponse, IpcError> submit_device_brief(std::string_view base_url, std::string_view bearer,
                                                             std::string_view tenant_id,
                                                             const std::optional<std::string>& personal_credential,
                                                             const std::vector<DeviceBriefObservation>& observations,
                                                             bool completed_empty) {
  auto url = TRY(first_proof::first_proof_url(base_url, tenant_id));
  // Its own fixed bound, and the Home call's body bounds.
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = url + "/device-brief";
  request.timeout = home::kCallLimit;
  request.connect_timeout = home::kCallLimit;
  // The extra byte leaves room to tell a body of exactly the cap from a longer one.
  request.body_limit = home::kSuccessBodyCap + 1;
  request.refusal_body_limit = home::kRefusalReadCap;
  std::string authorization = "Bearer " + std::string(bearer);
  request.set_header(runtime::kAuthorizationHeader, authorization);
  // The wipe has to follow set_header, which still needs the text.
  runtime::wipe(authorization);
  if (personal_credential) request.set_header(runtime::kPersonalCredentialHeader, *personal_credential);
  request.json_body(device_brief_body(observations, completed_empty));
  auto reply = home::exchange(request);
  if (!reply) return std::unexpected(IpcError::runtime("device brief call failed: " + reply.error()));
  // A refusal cut at its read bound still quotes its start.
  const bool over = reply->over_cap && reply->status < 400;
  // With over_cap set, a 200 passes true and ends as the length error, while a 500 passes false
  // and is quoted.
  return parse_device_brief_reply(reply->status, reply->body, over);
}

}  // namespace velmoria::commands::first_proof_device_brief
