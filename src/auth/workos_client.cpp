/*
 * Talks to the identity provider over HTTP and turns its replies into session records or personal
 * tokens. create() checks the configured client id and base URL; each later call builds a fresh
 * POST from them. Code exchanges and refreshes post to the same route and pass through
 * read_auth_reply, then session_from_workos or personal_session_from_workos shapes the result.
 * Failed refreshes alone go through classify_refresh_failure, because there a refused grant must
 * be told apart from other faults. Request bodies that carry codes or refresh tokens are wiped
 * straight after sending.
 */
#include "auth/workos_client.h"

#include <limits>

#include <fmt/format.h>

#include "auth/tenant_identity.h"
#include "auth/tenant_registry.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/client.h"
#include "runtime/http.h"

namespace velmoria::auth {
namespace {

constexpr std::uint64_t kDefaultLifetime = 300;
constexpr std::size_t kRefusalBodyLimit = 65536;

// One limit bounds both the connection attempt and the whole exchange, and the reply is capped at
// 1 MiB (1 << 20 bytes).
runtime::HttpRequest post(std::string url, std::chrono::milliseconds limit) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = std::move(url);
  request.timeout = limit;
  request.connect_timeout = limit;
  request.body_limit = kIdpReplyLimit;
  return request;
}

Expected<WorkOsAuthResponse, WorkOsError> read_auth_reply(const runtime::HttpResponse& reply) {
  // Tested before parsing, so an oversized reply is reported as that and not as a JSON syntax
  // error.
  if (reply.body_cut) return std::unexpected(WorkOsError::malformed("reply larger than the client reads"));
  auto parsed = parse_json(reply.body);
  if (!parsed) return std::unexpected(WorkOsError::malformed(parsed.error().message));
  auto read = read_json<WorkOsAuthResponse>(*parsed);
  if (!read) return std::unexpected(WorkOsError::malformed(read.error().message));
  return std::move(*read);
}

// A refused refresh: only a refusal of the grant itself signs the member out; the OAuth errors
// that concern the client (a configuration fault) never count as one.
WorkOsError classify_refresh_failure(const runtime::HttpError& failure) {
  const runtime::HttpResponse* reply = failure.reply();
  // Without any reply nothing is known about the grant, so this stays an Http error and not a
  // rejection.
  if (!reply) return WorkOsError::http(failure.display());
  std::string_view body = std::string_view(reply->body).substr(0, kRefusalBodyLimit);
  // The cut at 65536 bytes can split a UTF-8 sequence, hence the repair before parsing. A body
  // that is not readable JSON is no failure here: the status alone then decides.
  auto parsed = parse_json(text::repair_utf8(body));
  if (parsed && parsed->is_object()) {
    auto error = parsed->find("error");
    if (error != parsed->end() && error->is_string()) {
      std::string code = text::ascii_lower(text::trim_unicode_whitespace(error->get_ref<const std::string&>()));
      if (code == "invalid_client" || code == "unauthorized_client" || code == "unsupported_grant_type")
        return WorkOsError::http(fmt::format("WorkOS refresh failed with status {}", reply->status));
    }
  }
  // Status 400 with "invalid_grant", or with no readable code, gives rejected(400); 401 with
  // "invalid_client" has already returned as Http above; a 500 falls through to Http.
  if (reply->status == 400 || reply->status == 401 || reply->status == 403) return WorkOsError::rejected(reply->status);
  return WorkOsError::http(fmt::format("WorkOS refresh failed with status {}", reply->status));
}

}  // namespace

std::string_view default_idp_api_base() { return VELMORIA_IDP_DEFAULT_URL; }

Expected<std::string, WorkOsError> idp_api_base(const Environment& env) {
  std::string url;
  auto value = env.get(kIdpUrlVariable);
  // An empty or non-UTF-8 value counts as unset and falls back to the built-in base without an
  // error. Trailing slashes are dropped from either source, because the paths appended later begin
  // with one: a base ending in "/api//" ends in "/api" afterwards.
  if (value && !value->empty() && text::is_valid_utf8(*value)) url = std::move(*value);
  else url = std::string(default_idp_api_base());
  while (url.ends_with('/')) url.pop_back();
  // Codes, verifiers and refresh tokens never travel in clear to another machine.
  if (!runtime::secure_runtime_url(url))
    return std::unexpected(WorkOsError::http(fmt::format(
        "the identity provider URL in {} must be an https:// URL (http:// only for 127.0.0.1, ::1 or localhost)",
        kIdpUrlVariable)));
  // Paths are appended as text: after a query or a fragment they would not be the path.
  if (url.find_first_of("?#") != std::string::npos)
    return std::unexpected(WorkOsError::http(
        fmt::format("{} must not carry a query or a fragment: paths are appended to it", kIdpUrlVariable)));
  return url;
}

std::uint64_t unix_now(const Clock& clock) {
  auto since = clock.now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // Without the clamp a negative count would wrap to a huge unsigned time.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

Json build_refresh_payload(std::string_view client_id, std::string_view refresh_token,
                           std::optional<std::string_view> organization_id) {
  Json body = Json::object();
  body["grant_type"] = "refresh_token";
  body["client_id"] = std::string(client_id);
  body["refresh_token"] = std::string(refresh_token);
  if (organization_id) body["organization_id"] = std::string(*organization_id);
  return body;
}

Expected<WorkOsHttpClient, WorkOsError> WorkOsHttpClient::create(const Context& context) {
  auto id = auth::client_id(context.env());
  if (!id) return std::unexpected(WorkOsError::client_id_not_configured());
  // The error names where the value came from and what shape it has, so a secret pasted into this
  // setting is not echoed.
  if (auto mismatch = shape_mismatch(*id, "client_", "WorkOS Client id"))
    return std::unexpected(WorkOsError::config_shape(auth::client_id_source(context.env()), std::move(*mismatch)));
  auto base = TRY(idp_api_base(context.env()));
  return WorkOsHttpClient(std::move(*id), std::move(base), context);
}

Expected<WorkOsAuthResponse, WorkOsError> WorkOsHttpClient::authenticate_code(std::string_view code,
                                                                              std::string_view code_verifier,
                                                                              std::string_view redirect_uri) const {
  Json body = Json::object();
  body["grant_type"] = "authorization_code";
  body["client_id"] = client_id_;
  body["code"] = std::string(code);
  body["code_verifier"] = std::string(code_verifier);
  body["redirect_uri"] = std::string(redirect_uri);
  auto request = post(api_base_ + "/user_management/authenticate", request_limit_);
  request.json_body(body);
  auto reply = request.send();
  // Wiped before the result is looked at, so the failure return below is covered too; the body
  // holds the code and its verifier.
  if (request.body) runtime::wipe(*request.body);
  if (!reply) return std::unexpected(WorkOsError::http(reply.error().display()));
  return read_auth_reply(*reply);
}

Expected<SessionRecord, WorkOsError> WorkOsHttpClient::exchange_code(std::string_view code,
                                                                     std::string_view code_verifier,
                                                                     std::string_view redirect_uri) const {
  auto reply = TRY(authenticate_code(code, code_verifier, redirect_uri));
  // OAuth authorization codes are single-use, so when this step fails for want of an organisation
  // the member needs a new sign-in; sending the same code again would not help.
  return session_from_workos(reply);
}

Expected<PersonalTokens, WorkOsError> WorkOsHttpClient::exchange_code_personal(std::string_view code,
                                                                               std::string_view code_verifier,
                                                                               std::string_view redirect_uri) const {
  auto reply = TRY(authenticate_code(code, code_verifier, redirect_uri));
  return personal_session_from_workos(reply);
}

// Shared by the three refresh calls, which differ only in whether they ask for an organisation and
// in how they shape the reply. Failures leave here already classified, so the callers just pass
// them on.
Expected<WorkOsAuthResponse, WorkOsError> WorkOsHttpClient::refresh_reply(
    std::string_view refresh_token, std::optional<std::string_view> organization_id) const {
  auto request = post(api_base_ + "/user_management/authenticate", request_limit_);
  request.json_body(build_refresh_payload(client_id_, refresh_token, organization_id));
  auto reply = request.send();
  if (request.body) runtime::wipe(*request.body);
  if (!reply) return std::unexpected(classify_refresh_failure(reply.error()));
  return read_auth_reply(*reply);
}

Expected<SessionRecord, WorkOsError> WorkOsHttpClient::refresh(std::string_view refresh_token) const {
  auto reply = TRY(refresh_reply(refresh_token, std::nullopt));
  return session_from_workos(reply);
}

Expected<SessionRecord, WorkOsError> WorkOsHttpClient::refresh_into_org(std::string_view refresh_token,
                                                                        std::string_view organization_id) const {
  auto reply = TRY(refresh_reply(refresh_token, organization_id));
  return session_from_workos(reply);
}

Expected<PersonalTokens, WorkOsError> WorkOsHttpClient::refresh_personal(std::string_view refresh_token) const {
  auto reply = TRY(refresh_reply(refresh_token, std::nullopt));
  return personal_session_from_workos(reply);
}

Expected<void, WorkOsError> WorkOsHttpClient::revoke(std::string_view access_token) const {
  auto request = post(api_base_ + "/user_management/sessions/logout", request_limit_);
  std::string authorization = fmt::format("Bearer {}", access_token);
  request.set_header("Authorization", authorization);
  // Clears the local copy of the bearer token once the header is set, before the blocking send.
  runtime::wipe(authorization);
  auto reply = request.send();
  if (!reply) return std::unexpected(WorkOsError::http(reply.error().display()));
  return {};
}

std::uint64_t WorkOsHttpClient::expires_at_of(const WorkOsAuthResponse& reply) const {
  if (auto exp = jwt_exp(reply.access_token)) return *exp;
  std::uint64_t now = unix_now(context_->clock());
  std::uint64_t lifetime = reply.expires_in.value_or(kDefaultLifetime);
  // The comparison subtracts instead of adding, so it cannot overflow itself. With now = 1000 and
  // no expires_in the result is 1000 + 300 = 1300; a lifetime too large for the sum gives the
  // maximum value instead of wrapping to a time in the past.
  return lifetime > std::numeric_limits<std::uint64_t>::max() - now ? std::numeric_limits<std::uint64_t>::max()
                                                                    : now + lifetime;
}

Expected<SessionRecord, WorkOsError> WorkOsHttpClient::session_from_workos(const WorkOsAuthResponse& reply) const {
  if (!reply.organization_id)
    return std::unexpected(
        WorkOsError::malformed("WorkOS response missing organization_id — session must be tied to an org"));
  return identity_session_from_workos(reply);
}

SessionRecord WorkOsHttpClient::identity_session_from_workos(const WorkOsAuthResponse& reply) const {
  // Values are passed by position, so this order must follow SessionRecord's own. A missing
  // organisation becomes an empty string here; session_from_workos has ruled that case out before
  // it calls this.
  return SessionRecord{reply.access_token,  reply.refresh_token, reply.user.id, reply.user.email,
                       reply.organization_id.value_or(""), expires_at_of(reply), reply.user.first_name};
}

PersonalTokens WorkOsHttpClient::personal_session_from_workos(const WorkOsAuthResponse& reply) const {
  // The user's id becomes `sub`; email, name and organisation are dropped, so a reply without an
  // organisation is accepted on this path.
  return PersonalTokens{reply.access_token, reply.refresh_token, reply.user.id, expires_at_of(reply)};
}

}  // namespace velmoria::auth
