/*
 * Carries one runtime call from stored token to readable answer. `desk_bearer` fetches the token,
 * `desk_request` builds a bounded request around it, and `desk_exchange` sends that and lets
 * `desk_answer` turn the reply into a status and a text. Refusals come back as answers too, so
 * judging the status is left to the caller.
 */
#include "commands/wishes/desk_call.h"

#include <charconv>

#include <fmt/format.h>

#include "auth/keyring.h"
#include "auth/services.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/runtime_error.h"

namespace velmoria::commands::wishes {

// The whole text must be a number: "250" gives 250 ms, while "250ms", "0", "-5" or a value too
// large for `long long` falls back to 30 seconds.
std::chrono::milliseconds desk_call_limit() {
  if (auto text = auth::sign_in_context().var("VELMORIA_DESK_CALL_LIMIT_MS")) {
    long long ms = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
    if (ec == std::errc() && end == text->data() + text->size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kDeskCallLimit;
}

Expected<std::string, IpcError> desk_bearer(std::string_view tenant_id) {
  auto bearer = auth::get_token(auth::keyring(), tenant_id);
  if (!bearer) return std::unexpected(IpcError::runtime(auth::shown_keychain_failure(bearer.error())));
  // The outer result was fine but holds no token, which is a different failure from a keychain
  // that could not be read.
  if (!*bearer)
    return std::unexpected(
        IpcError::runtime(runtime::RuntimeError(runtime::RuntimeError::MissingToken{std::string(tenant_id)}).display()));
  return std::move(**bearer);
}

runtime::HttpRequest desk_request(std::string_view method, std::string url, std::string_view bearer) {
  runtime::HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  request.timeout = desk_call_limit();
  request.connect_timeout = request.timeout;
  // One byte past the cap is enough to know a body is too long.
  request.body_limit = kReplyCap + 1;
  request.keep_partial = true;
  std::string authorization = "Bearer " + std::string(bearer);
  request.set_header(runtime::kAuthorizationHeader, authorization);
  runtime::wipe(authorization);
  return request;
}

DeskAnswer desk_answer(runtime::HttpResponse&& response) {
  DeskAnswer answer;
  answer.status = response.status;
  // Checked first, so a broken connection is reported as such whatever part of the body arrived. A
  // body of exactly 10,485,760 bytes still passes the next test.
  if (response.broken) {
    answer.text = std::unexpected(*response.broken);
  } else if (response.body_cut || response.body.size() > kReplyCap) {
    answer.text = std::unexpected(fmt::format("the reply is longer than {} bytes", kReplyCap));
  } else if (text::is_valid_utf8(response.body)) {
    answer.text = std::move(response.body);
  } else {
    answer.text = text::repair_utf8(response.body);
  }
  return answer;
}

DeskAnswer desk_answer(const runtime::HttpResponse& response) { return desk_answer(runtime::HttpResponse(response)); }

Expected<DeskAnswer, std::string> desk_exchange(runtime::HttpRequest request) {
  auto sent = request.send();
  // Wiped before the outcome is looked at, so the bearer header is cleared after a failure as
  // well.
  for (auto& header : request.headers) runtime::wipe(header.value);
  if (sent) return desk_answer(std::move(*sent));
  // An error that carries a reply, such as a 404, still becomes an answer with its status.
  if (const auto* refused = sent.error().reply()) return desk_answer(*refused);
  return std::unexpected(sent.error().transport_text());
}

}  // namespace velmoria::commands::wishes
