/*
 * Fetches a tenant's bearer, builds one bounded request around it and sends that request once. The
 * caller obtains a CallBearer first and passes it on with its KeyedCall; failures of the sending
 * itself go through translate_ureq_error, so they come back as a RuntimeError.
 */
#include "runtime/keyed_call.h"

#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::runtime {

Expected<CallBearer, RuntimeError> read_call_bearer(TokenStore& tokens, std::string_view tenant_id) {
  auto read = tokens.get(tenant_id);
  if (!read) return std::unexpected(RuntimeError(RuntimeError::Keychain{std::move(read).error()}));
  if (!read->has_value()) return std::unexpected(RuntimeError(RuntimeError::MissingToken{std::string(tenant_id)}));
  return CallBearer(std::move(**read));
}

Expected<HttpRequest, RuntimeError> keyed_request(const KeyedCall& call, const CallBearer& bearer) {
  auto request = TRY(bearer_request(call.method, call.url, bearer.value(), std::nullopt,
                                    static_cast<std::uint64_t>(kKeyedCallLimit.count())));
  request.connect_timeout = kKeyedCallLimit;
  request.body_limit = kKeyedReplyLimit;
  request.keep_partial = call.keep_partial;
  if (call.body) request.json_body(*call.body);
  return request;
}

Expected<HttpResponse, RuntimeError> send_keyed(const KeyedCall& call, const CallBearer& bearer) {
  auto request = TRY(keyed_request(call, bearer));
  auto sent = request.send();
  // The request holds its own copies of the header values and the body, so they are overwritten
  // before either outcome is looked at; the CallBearer wipes its own copy.
  for (auto& header : request.headers) wipe(header.value);
  if (request.body) wipe(*request.body);
  if (!sent) return std::unexpected(translate_ureq_error(std::move(sent).error()));
  // Statuses of 400 and above have already failed in send, so this catches what else lies outside
  // 2xx: a 302 becomes a refusal here, but is returned as a reply under Below400.
  if (call.success == CallSuccess::Only2xx && (sent->status < 200 || sent->status > 299))
    return std::unexpected(translate_ureq_error(HttpError::status(std::move(*sent))));
  return std::move(*sent);
}

}  // namespace velmoria::runtime
