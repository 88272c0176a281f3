/*
 * Sends one HTTP request to the runtime and turns whatever comes back into a status with body
 * text, or into a sentence a user can read. A command gets its base URL here first, then
 * send_marketing builds the request and hands it to send_once, which wipes the header values once
 * the send is over. Refusals are worded from the body by extract_detail, which tries the JSON
 * detail before the raw text. Quoted text passes through cut_chars, and the bearer has to be
 * replaced before that cut. No state is kept between calls.
 */
#include "commands/marketing/marketing_frame.h"

#include "audit/audit_store.h"
#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/http.h"
#include "runtime/refusals.h"

namespace velmoria::commands::marketing {

using runtime::WireValue;

// Counts characters, not bytes, so a cut never splits a UTF-8 sequence: 301 two-byte characters
// come back as 300 characters in 600 bytes.
std::string cut_chars(std::string_view text) { return std::string(text::utf8_prefix_chars(text, kDetailChars)); }

// Valid JSON that is an array, string or number is refused too, so a caller can look up members on
// the result without testing its type.
runtime::WireResult<WireValue> parse_object(std::string_view body) {
  auto value = TRY(runtime::parse_wire_json(body));
  if (!value.is_object()) return std::unexpected(runtime::WireReadError{"invalid type: expected a JSON object"});
  return value;
}

namespace {

// The value of the last member called `name`, or null when there is none.
const WireValue* member(const WireValue& object, std::string_view name) {
  // The loop runs to the end so that the last of repeated names wins: {"detail":"a","detail":"b"}
  // gives b. The pointer reaches into `object`, which must outlive it.
  const WireValue* found = nullptr;
  for (const auto& m : object.members)
    if (m.name == name) found = &m.value;
  return found;
}

// Handles the three shapes of `detail`: text, list and object. Nothing comes back when the body is
// not a JSON object or its detail has no usable text, and extract_detail then falls back to the
// body itself.
std::optional<std::string> detail_of(std::string_view body) {
  auto parsed = runtime::parse_wire_json(body);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const WireValue* detail = member(*parsed, "detail");
  if (!detail) return std::nullopt;
  if (detail->is_string()) return cut_chars(detail->text);
  if (detail->is_array()) {
    std::string joined;
    bool first = true;
    // Items that are not objects, or have no string `msg`, are skipped without losing the rest:
    // [{"msg":"a"},7,{"msg":"b"}] gives "a; b".
    for (const auto& item : detail->items) {
      if (!item.is_object()) continue;
      const WireValue* msg = member(item, "msg");
      if (!msg || !msg->is_string()) continue;
      if (!first) joined += "; ";
      joined += msg->text;
      first = false;
    }
    if (!joined.empty()) return cut_chars(joined);
    return std::nullopt;
  }
  if (detail->is_object()) {
    const WireValue* message = member(*detail, "message");
    if (message && message->is_string()) return cut_chars(message->text);
  }
  return std::nullopt;
}

}  // namespace

std::string extract_detail(std::string_view body) {
  if (auto detail = detail_of(body)) return std::move(*detail);
  // Whitespace is trimmed before the cut, so leading blanks do not use up the 300 characters, and
  // a body of blanks alone counts as empty.
  auto trimmed = text::trim_unicode_whitespace(runtime::quotable_body(body));
  if (trimmed.empty()) return "unavailable";
  return cut_chars(trimmed);
}

// The settings readers ask this before their own 401 branch; asked later, a stale bearer would be
// reported as a missing permission.
std::optional<IpcError> sign_in_lapsed(std::uint16_t status, std::string_view body) {
  if (!runtime::scope_bearer_reconnect(status, body, runtime::RefusalRoute::General)) return std::nullopt;
  return IpcError::runtime("scope_bearer_reconnect_required: this workspace needs a new sign-in");
}

IpcError pack_denied_error() {
  return IpcError::runtime(
      "marketing is not provisioned for this workspace. An operator can provision the marketing pack to turn this on");
}

std::string replace_bearer(std::string_view text, std::string_view bearer, std::string_view marker) {
  std::string out;
  // An empty needle is found at every position and would never move `at` forward, so the loop
  // below would not end.
  if (bearer.empty()) {
    out = std::string(text);
  } else {
    out.reserve(text.size());
    std::size_t at = 0;
    while (true) {
      auto found = text.find(bearer, at);
      if (found == std::string_view::npos) break;
      out.append(text.substr(at, found - at));
      out.append(marker);
      // The scan resumes after the match in the source text, so inserted markers are never
      // searched. With bearer "tok" and marker "[x]", "a tok b tok" becomes "a [x] b [x]".
      at = found + bearer.size();
    }
    out.append(text.substr(at));
  }
  return out;
}

// The replacement must come before the cut: cutting first could leave the front part of a bearer
// at the end of the text, where it no longer matches.
std::string redact(std::string_view text, std::string_view bearer, std::string_view marker) {
  return cut_chars(replace_bearer(text, bearer, marker));
}

std::string redact_idea_error(std::string_view message, std::string_view bearer) {
  return redact(message, bearer, "[redacted bearer]");
}

IpcError redacted_idea_failure(const IpcError& failure, std::string_view bearer) {
  return IpcError::runtime(redact_idea_error(failure.display(), bearer));
}

Expected<void, std::string> real_idea_audit(const Json& payload) {
  auto row = audit::log_action(auth::sign_in_context(), audit::ActionType::MarketingIdeaWrite, std::string("marketing"),
                               payload, true);
  if (!row) return std::unexpected(row.error().display());
  return {};
}

Expected<std::string, IpcError> marketing_base_url() {
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  // Every trailing slash goes, not just one, because call.path brings its own: "base//" with
  // "/admin" must give "base/admin".
  std::string url = std::move(*base);
  while (url.ends_with('/')) url.pop_back();
  return url;
}

Expected<runtime::HttpResponse, std::string> send_once(runtime::HttpRequest& request) {
  auto sent = request.send();
  // Wiped before the outcome is looked at, so each return below is covered. The request is the
  // caller's own object and cannot be sent again afterwards.
  for (auto& header : request.headers) runtime::wipe(header.value);
  if (sent) return std::move(*sent);
  // An error that carries a reply is still an answer from the runtime, so the reader gets its
  // status and body; only an error without one becomes transport text.
  if (auto* refused = sent.error().reply()) return std::move(*refused);
  return std::unexpected(sent.error().transport_text());
}

Expected<MarketingReply, IpcError> send_marketing(std::string_view base_url, std::string_view bearer,
                                                  const MarketingCall& call) {
  runtime::HttpRequest request;
  request.method = std::string(call.method);
  request.url = std::string(base_url) + call.path;
  request.timeout = call.limit;
  request.connect_timeout = call.limit;
  request.body_limit = kReplyCap;
  request.keep_partial = true;
  std::string authorization = "Bearer " + std::string(bearer);
  request.set_header(runtime::kAuthorizationHeader, authorization);
  // The local copy goes as soon as the header is set; the header's own value is needed for the
  // send and is wiped in send_once.
  runtime::wipe(authorization);
  if (call.body) {
    request.set_header("Content-Type", "application/json");
    request.body = *call.body;
  }
  auto answered = send_once(request);
  if (!answered) return std::unexpected(IpcError::runtime("runtime unreachable: " + answered.error()));
  runtime::HttpResponse response = std::move(*answered);
  MarketingReply reply;
  // Set before the body checks, so a cut or broken body still leaves the reader a status to word
  // its sentence by. A 200 with an emptied body then fails as malformed JSON.
  reply.status = response.status;
  // A body cut at the cap or broken off part way is not the runtime's answer: it reads as empty.
  if (response.body_cut || response.broken) return reply;
  // A body that is not valid UTF-8 is repaired only when the call asks for it; otherwise
  // reply.body stays empty.
  if (text::is_valid_utf8(response.body)) {
    reply.body = std::move(response.body);
  } else if (call.text == BodyText::Repaired) {
    reply.body = text::repair_utf8(response.body);
  }
  return reply;
}

}  // namespace velmoria::commands::marketing
