/*
 * Carries a connector command from raw arguments to a judged runtime reply. The argument checks
 * hand the value back or refuse it, an address is put together, and a builder adds the limits and
 * credentials. Sending goes either through the request itself or through one process-wide agent,
 * with the bearer lent by with_connector_bearer for the length of the send. The send functions
 * differ in which statuses they let through, so choosing one decides what counts as a refusal. The
 * reply readers at the end turn a body into JSON values or a reason.
 */
#include "commands/connectors/connectors.h"

#include <array>
#include <charconv>
#include <limits>

#include "auth/keyring_token_store.h"
#include "auth/personal_plane.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands::connectors {

using runtime::HttpRequest;
using runtime::HttpResponse;
using runtime::RuntimeError;
using runtime::WireReadError;
using runtime::WireValue;

namespace {

// These lists are compared byte for byte, so "GitHub" is refused where "github" passes.
constexpr std::array<std::string_view, 9> kAccountSources = {"google", "gmail",  "calendar", "drive", "onedrive",
                                                             "notion", "github", "hubspot",  "zoom"};
constexpr std::array<std::string_view, 3> kDocumentSources = {"drive", "github", "onedrive"};
// Not a subset of the document sources: "google" is here as well. "gmail" and "calendar" are not,
// so a mutation on either goes out with the bearer alone.
constexpr std::array<std::string_view, 4> kPersonalCredentialSources = {"google", "github", "drive", "onedrive"};

// The size is a template parameter so that lists of different lengths share one search.
template <std::size_t N>
bool one_of(std::string_view value, const std::array<std::string_view, N>& list) {
  for (auto item : list)
    if (item == value) return true;
  return false;
}

// Leaves out every credential; connector_anonymous_request returns this as it is, and the other
// builders add headers on top.
HttpRequest fresh_request(std::string_view method, std::string url) {
  HttpRequest request;
  request.method = std::string(method);
  request.url = std::move(url);
  // The limit is read once and copied to the connect timeout, so connecting may use up the whole
  // allowance but never has a larger one.
  request.timeout = connector_call_limit();
  request.connect_timeout = request.timeout;
  request.body_limit = kConnectorBodyLimit;
  return request;
}

// Takes the result by value so the reply can be moved out, either to the caller or into the error.
Expected<HttpResponse, RuntimeError> judged(runtime::HttpResult sent) {
  if (!sent) return std::unexpected(runtime::translate_ureq_error(std::move(sent).error()));
  // Redirects count as refusals too: 204 passes, 304 does not. The whole reply moves into the
  // error, not just its status.
  if (sent->status < 200 || sent->status > 299)
    return std::unexpected(runtime::translate_ureq_error(runtime::HttpError::status(std::move(*sent))));
  return std::move(*sent);
}

}  // namespace

std::chrono::milliseconds connector_call_limit() {
  if (auto text = auth::sign_in_context().var("VELMORIA_CONNECTOR_CALL_LIMIT_MS")) {
    long long ms = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), ms);
    // The number must fill the whole text: "1500" gives 1500 ms, while "500ms", " 500", "0", "-5"
    // and a number too large for long long all fall through to the default.
    if (ec == std::errc() && end == text->data() + text->size() && ms > 0) return std::chrono::milliseconds(ms);
  }
  return kConnectorTimeout;
}

Expected<std::string, IpcError> document_source_tenant(std::string tenant_id) {
  if (!auth::valid_scope_id(tenant_id)) return std::unexpected(IpcError::tenant("invalid workspace id"));
  return tenant_id;
}

bool is_connector_account_id(std::string_view account_id) {
  // With the length and the lowercase hex alphabet both fixed, an accepted id cannot contain "/",
  // "?" or "%", so it cannot change the shape of an address it is placed in. Uppercase hex is
  // refused.
  if (account_id.size() != 32) return false;
  for (char c : account_id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

Expected<std::string, IpcError> connector_account_id(std::string account_id) {
  if (!is_connector_account_id(account_id)) return std::unexpected(IpcError::tenant("invalid connected account id"));
  return account_id;
}

Expected<std::string, IpcError> connector_account_source(std::string source) {
  if (!one_of(source, kAccountSources)) return std::unexpected(IpcError::tenant("unsupported connected account source"));
  return source;
}

Expected<std::string, IpcError> document_source(std::string source) {
  if (!one_of(source, kDocumentSources)) return std::unexpected(IpcError::tenant("unsupported document source"));
  return source;
}

// Three outcomes to keep apart: an error, no label, and a cleaned label.
Expected<std::optional<std::string>, IpcError> normalized_account_label(const std::optional<std::string>& label) {
  if (!label) return std::optional<std::string>{};
  // The argument reader only hands over valid UTF-8, but a label is checked as if it might not be.
  if (!text::is_valid_utf8(*label)) return std::unexpected(IpcError::tenant("invalid account label"));
  // Trimming comes before the other checks, so a line break at the end is dropped while one in the
  // middle is refused as a control character. The size limit then counts bytes, not characters: 64
  // two-byte letters fit in 128, 65 do not.
  const auto trimmed = text::trim_unicode_whitespace(*label);
  if (trimmed.empty()) return std::optional<std::string>{};
  if (trimmed.size() > kMaxAccountLabelBytes || text::contains_control(trimmed))
    return std::unexpected(IpcError::tenant("invalid account label"));
  return std::optional<std::string>(std::string(trimmed));
}

// An invalid label keeps its own error through TRY; only an absent or blank one gets the message
// below.
Expected<std::string, IpcError> required_account_label(const std::optional<std::string>& label) {
  auto normalized = TRY(normalized_account_label(label));
  if (!normalized) return std::unexpected(IpcError::tenant("an account label is required"));
  return std::move(*normalized);
}

Expected<std::string, IpcError> connector_base_url() {
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  return std::move(*base);
}

// Both segments are checked before anything is appended, so a refused id never reaches an address.
// For "acme", "drive" and "accounts" the result ends in /admin/adapters/acme/drive/accounts.
Expected<std::string, IpcError> base_for(std::string_view tenant_id, std::string_view source, std::string_view suffix) {
  auto base = TRY(connector_base_url());
  TRY(auth::runtime_path_segment("workspace id", tenant_id));
  TRY(auth::runtime_path_segment("source", source));
  std::string url = std::move(base);
  url.append("/admin/adapters/").append(tenant_id).append("/").append(source).append("/").append(suffix);
  return url;
}

// The caller owns the returned credential and should wipe it after use, as send_document_mutation
// does.
std::optional<std::string> personal_credential_for_document_mutation(std::string_view tenant_id,
                                                                     std::string_view source) {
  if (!one_of(source, kPersonalCredentialSources)) return std::nullopt;
  return auth::cached_personal_credential_for(tenant_id);
}

HttpRequest connector_mutation_request(std::string_view method, std::string url, std::string_view bearer,
                                       std::optional<std::string_view> personal_credential) {
  auto request = fresh_request(method, std::move(url));
  request.set_header(runtime::kAuthorizationHeader, std::string("Bearer ") + std::string(bearer));
  if (personal_credential) request.set_header(runtime::kPersonalCredentialHeader, *personal_credential);
  return request;
}

HttpRequest connector_read_request(std::string url, std::string_view bearer) {
  return connector_mutation_request("GET", std::move(url), bearer, std::nullopt);
}

HttpRequest connector_anonymous_request(std::string url) { return fresh_request("GET", std::move(url)); }

// Built with the fixed kConnectorTimeout, not with connector_call_limit().
const runtime::HttpAgent& connect_http_agent() {
  // A function-local static: the first callers wait for the one construction.
  static const runtime::HttpAgent agent(kConnectorTimeout);
  return agent;
}

runtime::TokenStore& connector_tokens() { return *auth::keyring_token_store(); }

Expected<HttpResponse, RuntimeError> send_connector(const HttpRequest& request) { return judged(request.send()); }

// A failed send may still hold a full reply. It is unpacked here, so callers see a reply in the
// same form whichever way the send reported it.
Expected<HttpResponse, RuntimeError> send_connector_any(const HttpRequest& request) {
  auto sent = request.send();
  if (sent) return std::move(*sent);
  if (auto* refused = sent.error().reply()) return std::move(*refused);
  return std::unexpected(runtime::translate_ureq_error(std::move(sent).error()));
}

// More lenient than send_connector: a 304 is an answer here and an error there, while a 404 is an
// error in both.
Expected<HttpResponse, RuntimeError> send_connector_read(const HttpRequest& request) {
  auto sent = TRY(send_connector_any(request));
  if (sent.status >= 400) return std::unexpected(runtime::translate_ureq_error(runtime::HttpError::status(std::move(sent))));
  return sent;
}

// Takes its own copy of the request because the body limit is set again here, whatever the builder
// chose, before the agent receives it.
Expected<HttpResponse, RuntimeError> send_shared(HttpRequest request) {
  request.body_limit = kConnectorBodyLimit;
  return judged(connect_http_agent().send(std::move(request)));
}

// The credential is fetched before the bearer. If no bearer can be read, the lambda never runs and
// nothing is sent, but the wipe below still happens.
Expected<HttpResponse, RuntimeError> send_document_mutation(std::string_view method, std::string_view tenant_id,
                                                            std::string_view source, const std::string& url) {
  auto credential = personal_credential_for_document_mutation(tenant_id, source);
  // The result is kept in a variable so the credential can be wiped before returning. The request
  // is built from a view of that credential, so the wipe must stay after the send.
  auto reply = with_connector_bearer(tenant_id, [&](const std::string& bearer) {
    return send_connector(connector_mutation_request(method, url, bearer, credential));
  });
  if (credential) runtime::wipe(*credential);
  return reply;
}

// The base address is settled first, so a refusal there leaves the keyring unread. Nothing is
// inserted between base and path, so the path brings its own leading slash.
Expected<HttpResponse, RuntimeError> authed_get(std::string_view tenant_id, std::string_view path) {
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(std::move(base).error());
  std::string url = std::move(*base) + std::string(path);
  return with_connector_bearer(tenant_id, [&](const std::string& bearer) {
    return send_shared(connector_read_request(url, bearer));
  });
}

// The window is a view, so nothing is copied. An object that closes after byte 4096 gives no
// detail, even when its "detail" comes early, because the cut text no longer parses.
std::optional<std::string> runtime_error_detail(const HttpResponse& reply) {
  std::string_view window = std::string_view(reply.body).substr(0, kErrorDetailWindow);
  if (!text::is_valid_utf8(window)) return std::nullopt;
  auto value = runtime::parse_wire_json(window);
  if (!value || !value->is_object()) return std::nullopt;
  std::optional<std::string> detail;
  // The loop does not stop at the first match: with two "detail" texts the later one wins, and a
  // single one that is not text discards the result.
  for (const auto& member : value->members) {
    if (member.name != "detail") continue;
    if (!member.value.is_string()) return std::nullopt;
    detail = member.value.text;
  }
  return detail;
}

Expected<WireValue, std::string> connector_reply_value(const HttpResponse& reply) {
  // Checked first because a cut body can still parse: "123" cut to "12" would pass as a valid but
  // wrong value.
  if (reply.body_cut) return std::unexpected(std::string("the reply is longer than allowed"));
  if (!text::is_valid_utf8(reply.body)) return std::unexpected(std::string("the reply is not UTF-8 text"));
  auto value = runtime::parse_wire_json(reply.body);
  if (!value) return std::unexpected(std::move(value).error().message);
  return std::move(*value);
}

// Keeps null apart from false, so a record can tell "not stated" from "no".
runtime::WireResult<std::optional<bool>> read_wire_optional_bool(const WireValue& v) {
  if (v.kind == WireValue::Kind::Null) return std::optional<bool>{};
  return std::optional<bool>(TRY(runtime::read_wire_bool(v)));
}

runtime::WireResult<std::uint8_t> read_wire_u8(const WireValue& v) {
  auto wide = TRY(runtime::read_wire_u32(v));
  // Without this check the cast would wrap: 256 would become 0. 255 is the largest value let
  // through.
  if (wide > 255) return std::unexpected(WireReadError{"invalid value: integer out of range for u8"});
  return static_cast<std::uint8_t>(wide);
}

}  // namespace velmoria::commands::connectors
