/*
 * Turns publish desk calls into HTTP requests to the runtime and turns the replies into typed
 * records or IpcError sentences. json_call sends one request and hands back its status and body
 * without judging the status, apart from scrubbing the bearer out of refusals. The reply then goes
 * to a parse_* wrapper, and these share parse_publish_record: status first, outer JSON shape
 * second, whole record last. An unexpected status ends in parse_publish_status, which picks the
 * sentence the user sees. Nothing is kept between calls, so the order of audit row and request is
 * up to the caller.
 */
#include "commands/publish/publish_frame.h"

#include <fmt/format.h>

#include "audit/audit_store.h"
#include "auth/services.h"
#include "commands/marketing/marketing_frame.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/http.h"
#include "runtime/runtime_error.h"
#include "runtime/wire_record.h"

namespace velmoria::commands::publish {

using marketing::extract_detail;

// Bounds error text from other layers before it is put into a sentence. The limit counts
// characters, not bytes, so the result can be longer than 300 bytes.
std::string clamp(std::string_view text) { return std::string(text::utf8_prefix_chars(text, 300)); }

// Strips every trailing slash first, so a base of "b//" gives "b/publish/queue" and not a doubled
// separator.
std::string queue_url(std::string_view base_url) {
  std::string url(base_url);
  while (url.ends_with('/')) url.pop_back();
  return url + "/publish/queue";
}

// The id goes into the path unescaped, so callers run validate_row_id first. The suffix brings its
// own "/" or "?": id "r1" with "/approve" ends in "/publish/queue/r1/approve".
std::string row_url(std::string_view base_url, std::string_view row_id, std::string_view suffix) {
  return queue_url(base_url) + "/" + std::string(row_id) + std::string(suffix);
}

// The narrow alphabet keeps "/", "?", "%" and "." out, so an id stays one path segment and cannot
// change which endpoint is called. An empty id would address the queue itself and is refused too.
Expected<void, IpcError> validate_row_id(std::string_view row_id) {
  bool ok = !row_id.empty() && row_id.size() <= 128;
  for (char c : row_id)
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_');
  if (!ok) return std::unexpected(IpcError::runtime("invalid post id"));
  return {};
}

Expected<std::string, IpcError> publish_base_url() { return marketing::marketing_base_url(); }

Expected<PublishReply, IpcError> json_call(std::string_view method, std::string url, std::string_view bearer,
                                           const std::optional<Json>& body) {
  runtime::HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  request.timeout = kPublishCallLimit;
  request.connect_timeout = kPublishCallLimit;
  request.body_limit = marketing::kReplyCap;
  request.keep_partial = true;
  std::string authorization = "Bearer " + std::string(bearer);
  request.set_header(runtime::kAuthorizationHeader, authorization);
  // This local copy also holds the bearer, so it is wiped once the header is set and must not be
  // read below.
  runtime::wipe(authorization);
  if (body) request.json_body(*body);
  auto answered = marketing::send_once(request);
  if (!answered) return std::unexpected(IpcError::runtime("could not reach your brain: " + clamp(answered.error())));
  runtime::HttpResponse response = std::move(*answered);
  PublishReply reply;
  reply.status = response.status;
  // A cut, broken or non-UTF-8 body is dropped but the status is kept: a 404 still gets its
  // sentence, while a 200 fails later as malformed because the body is empty.
  if (!response.body_cut && !response.broken && text::is_valid_utf8(response.body)) reply.body = std::move(response.body);
  // A refusal quoting the bearer must not carry it into a sentence.
  if (reply.status >= 300) reply.body = marketing::replace_bearer(reply.body, bearer, "[redacted bearer]");
  return reply;
}

// Looks only at the first byte after JSON white space. An empty body or "[]" fails here; a lone
// "{" passes and is left to the record reader.
Expected<void, IpcError> require_json_object(std::string_view body, std::string_view what) {
  auto rest = body;
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' || rest.front() == '\r'))
    rest.remove_prefix(1);
  if (!rest.starts_with('{'))
    return std::unexpected(IpcError::runtime(fmt::format("malformed {}: the body is not a JSON object", what)));
  return {};
}

IpcError parse_publish_status(std::uint16_t status, std::string_view body, std::string_view what) {
  const std::string detail = extract_detail(body);
  const std::string lower = text::unicode_lower(detail);
  switch (status) {
    case 401: return IpcError::runtime("scope_bearer_reconnect_required: this workspace needs a new sign-in");
    case 403:
      // Matched on the lowercased detail and ahead of the general 403 text, so a pack refusal gets
      // its own error instead of the raw detail.
      if (lower.find("pack") != std::string::npos) return marketing::pack_denied_error();
      if (!text::trim_unicode_whitespace(detail).empty()) return IpcError::runtime(detail);
      return IpcError::runtime("you do not have permission for this post action");
    case 404: return IpcError::runtime(fmt::format("that {} is no longer there", what));
    case 409: return IpcError::runtime(fmt::format("that {} has already moved on: {}", what, detail));
    case 413:
    case 422: return IpcError::runtime(detail);
    case 503:
      // Only a 503 whose detail says "not connected" is about an account; any other 503 shows its
      // detail unchanged. Instagram is tested first, so it wins when both platforms are named.
      if (lower.find("not connected") == std::string::npos) return IpcError::runtime(detail);
      if (lower.find("instagram") != std::string::npos)
        return IpcError::sentence(IpcError::Kind::Runtime, "Instagram is not connected yet. Connect it in the web app.");
      if (lower.find("facebook") != std::string::npos)
        return IpcError::sentence(IpcError::Kind::Runtime, "Facebook is not connected yet. Connect it in the web app.");
      return IpcError::runtime(std::string(text::trim_end_unicode_whitespace(
          "That account is not connected yet. Connect it in the web app. " + detail)));
    // Also reached by a success code that was not the expected one, such as 200 where 201 was
    // asked for.
    default: return IpcError::runtime(fmt::format("runtime returned status {}", status));
  }
}

// Takes two labels because the status sentence and the malformed sentence name the thing
// differently. The body lives in this source file, so a new record type needs its own wrapper
// here.
template <class T>
Expected<T, IpcError> parse_publish_record(std::uint16_t status, std::string_view body, std::uint16_t expected,
                                           std::string_view status_what, std::string_view body_what) {
  if (status != expected) return std::unexpected(parse_publish_status(status, body, status_what));
  TRY_VOID(require_json_object(body, body_what));
  auto record = runtime::read_wire_body_as<T>(body);
  if (!record)
    return std::unexpected(IpcError::runtime(fmt::format("malformed {}: {}", body_what, clamp(record.error().message))));
  return std::move(*record);
}

Expected<PublishReviewPolicy, IpcError> parse_review_policy(std::uint16_t status, std::string_view body) {
  return parse_publish_record<PublishReviewPolicy>(status, body, 200, "review policy", "review policy");
}

// The caller passes the status because adding a post expects 201 and changing one expects 200.
Expected<PublishRow, IpcError> parse_publish_row(std::uint16_t status, std::string_view body, std::uint16_t expected) {
  return parse_publish_record<PublishRow>(status, body, expected, "post", "post");
}

Expected<PublishQueueResponse, IpcError> parse_publish_queue(std::uint16_t status, std::string_view body) {
  return parse_publish_record<PublishQueueResponse>(status, body, 200, "queue", "publish queue");
}

Expected<PublishCredentials, IpcError> parse_publish_credentials(std::uint16_t status, std::string_view body) {
  return parse_publish_record<PublishCredentials>(status, body, 200, "connection", "connections read");
}

Expected<MediaAsset, IpcError> parse_media_asset(std::uint16_t status, std::string_view body) {
  return parse_publish_record<MediaAsset>(status, body, 201, "file", "media receipt");
}

Expected<PublishReviewPolicy, IpcError> review_policy_call(std::string_view base_url, std::string_view bearer) {
  std::string url(base_url);
  while (url.ends_with('/')) url.pop_back();
  auto reply = TRY(json_call("GET", url + "/publish/review-policy", bearer, std::nullopt));
  return parse_review_policy(reply.status, reply.body);
}

// An error here has to stop the caller before it sends its request, otherwise a write would go out
// with no row recording it.
Expected<void, IpcError> audit_publish(audit::ActionType action, std::string_view scope_id, const Json& detail) {
  Json payload = Json::object();
  payload["detail"] = detail;
  payload["tenant_id"] = std::string(scope_id);
  auto row = audit::log_action(auth::sign_in_context(), action, std::string("marketing"), payload, true);
  if (!row) return std::unexpected(IpcError::audit("publish audit failed: " + row.error().display()));
  return {};
}

}  // namespace velmoria::commands::publish
