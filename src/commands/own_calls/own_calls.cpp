/*
 * Lets a member list, consent to, link and disconnect their own call sources, and keep association
 * rules for them. Each command checks its arguments first and refuses at once if they are wrong;
 * otherwise the work runs under the member's call authority on the connector network worker. There
 * own_call_request sends the request, reduces failures to a small set of known codes and checks
 * the returned connections page; the Zoom link follows the same steps but reads a different
 * record. Replies that can't be understood all end as the one "connections unavailable" error.
 */
#include "commands/own_calls/own_calls.h"

#include <array>
#include <memory>

#include <curl/curl.h>
#include <openssl/crypto.h>

#include "commands/calls/call_associations.h"
#include "commands/own_calls/own_call_frame.h"
#include "core/text/unicode_text.h"
#include "router_invoke/call_processor/exact_record.h"
#include "runtime/curl_url.h"

namespace velmoria::commands {
namespace {

namespace call_wire = runtime::call_wire;
using runtime::WireValue;

// The only codes passed on from an error reply. A new runtime code stays hidden behind the general
// "unavailable" error until it is added here.
constexpr std::array<std::string_view, 6> kRuntimeCodes = {"key_rejected",       "call_consent_limit",
                                                           "call_consent_changed", "provider_unavailable",
                                                           "call_authority_unavailable", "call_disconnect_incomplete"};

IpcError code_error(std::string_view code) { return calls::own_call_error(code); }
IpcError unavailable() { return code_error(kConnectionsUnavailable); }

// A reply passed on by own_call_response, its body read under the cap as one value.
Expected<WireValue, IpcError> reply_value(const runtime::HttpResponse& reply) {
  // Checked before parsing because a cut body can still be valid JSON: 1234 cut to 12 parses as a
  // different number.
  if (reply.body_cut || reply.body.size() > call_wire::kReplyCap) return std::unexpected(unavailable());
  auto value = runtime::parse_wire_json(reply.body);
  if (!value) return std::unexpected(unavailable());
  return std::move(*value);
}


// Answers nothing both when the URL lacks the part and when libcurl fails, so callers can't tell
// these apart. Those needing a part refuse on nothing; those forbidding one refuse on a value.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* value = nullptr;
  if (runtime::loaded_curl().url_get(url, part, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  // libcurl allocated this string and its own free must release it, which is why the text is
  // copied out first.
  runtime::loaded_curl().free(value);
  return out;
}

// The label as the runtime receives it; a blank one is the road's own refusal.
Expected<std::string, IpcError> link_label(std::string label) {
  // Two outcomes are kept apart: an error from the normaliser is returned as it is, while a label
  // with nothing left in it becomes "unavailable".
  auto normalized = TRY(connectors::normalized_account_label(label));
  if (!normalized) return std::unexpected(unavailable());
  return std::move(*normalized);
}

// Fixes the answer type to the connections page, since under_own_authority can't deduce it from
// its arguments.
template <class Work>
Async<Expected<OwnCallConnections, IpcError>> on_road(AppHandle& app, std::string tenant, Work work) {
  return under_own_authority<OwnCallConnections>(app, std::move(tenant), std::move(work));
}

}  // namespace

// The source becomes a path segment, so only these two exact, lower-case words are let through.
Expected<std::string, IpcError> own_call_source(std::string source) {
  if (source != "zoom" && source != "granola") return std::unexpected(code_error(calls::kAuthorityUnavailable));
  return source;
}

// Sorts a send into a usable reply or one error code. Only a 2xx reply is passed on, and its body
// is still unread at that point; reply_value does that next.
Expected<runtime::HttpResponse, IpcError> own_call_response(runtime::HttpResult sent) {
  if (sent) {
    // Holding a reply is not enough: a 302, for example, is refused here like any other status
    // outside 200 to 299.
    if (sent->status >= 200 && sent->status <= 299) return std::move(*sent);
    return std::unexpected(unavailable());
  }
  const auto* reply = sent.error().reply();
  // A null reply means that the send failed without an answer; a status below 400 is not an error
  // reply whose body is worth reading for a code.
  if (reply == nullptr || reply->status < 400) return std::unexpected(unavailable());
  // Looks for the shape {"detail": {"error": "call_consent_limit"}}. That example matches the list
  // and returns its own code. A detail that is plain text, an error that is not a string or a word
  // outside the list falls through to "unavailable", so the runtime's own wording is not shown.
  auto value = call_wire::read_json_value(*reply);
  if (value && value->is_object()) {
    const auto detail = value->find("detail");
    if (detail != value->end() && detail->is_object()) {
      const auto error = detail->find("error");
      if (error != detail->end() && error->is_string())
        for (auto code : kRuntimeCodes)
          if (error->get_ref<const std::string&>() == code) return std::unexpected(code_error(code));
    }
  }
  return std::unexpected(unavailable());
}

// The shared path for commands that answer with the connections page, reads and writes alike, so a
// change is answered with a page and not a bare success. The body is optional: GET and DELETE pass
// none and put any extra value in the query.
Expected<OwnCallConnections, IpcError> own_call_request(const calls::OwnCallAuthority& authority,
                                                        const std::string& bearer, std::string_view method,
                                                        std::string_view path, const call_wire::QueryPairs& query,
                                                        const std::optional<Json>& body) {
  auto reply = TRY(own_call_response(call_wire::send(authority.base_url, bearer, method, path, query, body)));
  auto value = TRY(reply_value(reply));
  auto page = checked_own_call_page(value);
  if (!page) return std::unexpected(unavailable());
  return std::move(*page);
}

// Accepts a consent link only if it uses https, carries no user name or password, and its host is
// the Zoom host or a subdomain of it. The checks work on libcurl's parsed parts and not on the raw
// text, where the host name could just as well appear in the path or query.
bool zoom_link(std::string_view url) {
  runtime::CurlUrl parsed = runtime::new_curl_url();
  // The prefix test is case-sensitive and demands a full URL, so an upper-case scheme or a missing
  // one is refused before parsing.
  if (!parsed || !url.starts_with("https://")) return false;
  // The view need not end in a null byte, which libcurl expects, hence the temporary string.
  if (runtime::loaded_curl().url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return false;
  if (url_part(parsed.get(), CURLUPART_SCHEME) != "https") return false;
  // Text before an "@" is a user name and not the host, so a link could show a familiar name there
  // and lead elsewhere. Presence alone is enough to refuse, whatever the value.
  if (url_part(parsed.get(), CURLUPART_USER) || url_part(parsed.get(), CURLUPART_PASSWORD)) return false;
  const auto host = url_part(parsed.get(), CURLUPART_HOST);
  if (!host) return false;
  const std::string lowered = text::ascii_lower(*host);
  const std::string zoom = VELMORIA_ZOOM_LINK_HOST;
  // The dot keeps lookalikes out: with a host of 7 characters, "a." plus the host has 9, more than
  // 8, and passes, while "x" plus the host lacks the dot and fails. A bare leading dot gives
  // exactly 8 and fails the length test.
  return lowered == zoom || (lowered.size() > zoom.size() + 1 && lowered.ends_with("." + zoom));
}

Async<Expected<OwnCallConnections, IpcError>> connector_own_calls_list(AppHandle& app, std::string tenant_id) {
  return on_road(app, std::move(tenant_id), [](const calls::OwnCallAuthority& authority, const std::string& bearer) {
    return own_call_request(authority, bearer, "GET", "/calls/connections", {}, std::nullopt);
  });
}

Async<Expected<OwnCallConnections, IpcError>> connector_own_calls_consent(
    AppHandle& app, std::string tenant_id, std::string source, std::string account_id, std::int32_t expected_revision,
    bool enabled, std::string consent_version, std::optional<std::string> destination_connection_id) {
  using R = Expected<OwnCallConnections, IpcError>;
  // Gathers the argument checks in one lambda so that TRY can leave early; the result is either
  // the finished path or the first error. Nothing has been sent or queued yet.
  auto checked = [&]() -> Expected<std::string, IpcError> {
    auto path_source = TRY(own_call_source(std::move(source)));
    auto account = TRY(connectors::connector_account_id(std::move(account_id)));
    if (expected_revision < 0) return std::unexpected(code_error(calls::kAuthorityUnavailable));
    if (consent_version != kHistoryConsentVersion && consent_version != kEventsConsentVersion)
      return std::unexpected(code_error(calls::kAuthorityUnavailable));
    // Turning consent on needs a destination; turning it off does not, so a withdrawal can't be
    // blocked by a missing one.
    if (enabled && (!destination_connection_id || destination_connection_id->empty()))
      return std::unexpected(code_error(calls::kAuthorityUnavailable));
    return "/calls/connections/" + path_source + "/" + account + "/consent";
  }();
  if (!checked) return Async<R>::ready(std::unexpected(std::move(checked).error()));
  // The destination key is written in either case, with null when none was given. Both branches
  // are made Json because the conditional needs one common type.
  Json body{{"expected_revision", expected_revision},
            {"enabled", enabled},
            {"consent_version", consent_version},
            {"destination_connection_id", destination_connection_id ? Json(*destination_connection_id) : Json(nullptr)}};
  return on_road(app, std::move(tenant_id),
                 [path = std::move(*checked), body = std::move(body)](const calls::OwnCallAuthority& authority,
                                                                      const std::string& bearer) {
                   return own_call_request(authority, bearer, "PUT", path, {}, body);
                 });
}

Async<Expected<connectors::ConnectorOAuthAuthorize, IpcError>> connector_own_calls_zoom(AppHandle& app,
                                                                                        std::string tenant_id,
                                                                                        std::string label) {
  using Authorize = connectors::ConnectorOAuthAuthorize;
  auto trimmed = link_label(std::move(label));
  if (!trimmed) return connectors::refused<Authorize>(std::move(trimmed).error());
  // Built before the tenant id is moved into the call below; after that move its content can no
  // longer be relied on.
  const std::string path = "/admin/adapters/" + tenant_id + "/zoom/oauth/authorize";
  return under_own_authority<Authorize>(
      app, std::move(tenant_id),
      [path, label = std::move(*trimmed)](const calls::OwnCallAuthority& authority,
                                          const std::string& bearer) -> Expected<Authorize, IpcError> {
        auto reply = TRY(own_call_response(call_wire::send(
            authority.base_url, bearer, "GET", path,
            {{"purpose", "own_calls"}, {"new_account", "true"}, {"account_label", label}}, std::nullopt)));
        // Uses reply_value directly and not own_call_request, because the answer is an
        // authorisation record and not a connections page.
        auto value = TRY(reply_value(reply));
        auto record = runtime::read_wire_record<Authorize>(value, "ConnectorOAuthAuthorize", Authorize::wire());
        // Both names must say Zoom, so a well-formed record meant for another service is refused.
        if (!record || record->source != "zoom" || record->provider != "zoom") return std::unexpected(unavailable());
        // A configured reply must bring a link that passes zoom_link. When configured is false, no
        // link is demanded, since there is nothing to open yet.
        if (record->configured && (!record->authorize_url || !zoom_link(*record->authorize_url)))
          return std::unexpected(unavailable());
        // Dropped so that the state value does not travel on with the answer; callers get only the
        // link.
        record->state.reset();
        return std::move(*record);
      });
}

Async<Expected<OwnCallConnections, IpcError>> connector_own_calls_granola(AppHandle& app, std::string tenant_id,
                                                                          std::string api_key, std::string label) {
  using R = Expected<OwnCallConnections, IpcError>;
  auto trimmed = link_label(std::move(label));
  // The key's size is counted in bytes, and one of exactly the maximum length is accepted.
  if (!trimmed || api_key.empty() || api_key.size() > kMaxGranolaKeyBytes) {
    // A refused key is cleared as well. OPENSSL_cleanse is used because a plain memset just before
    // the memory is released may be optimised away.
    OPENSSL_cleanse(api_key.data(), api_key.size());
    // The label's error wins when both are wrong: a blank label with an empty key reports the
    // label and not "key_rejected".
    return Async<R>::ready(std::unexpected(trimmed ? code_error("key_rejected") : std::move(trimmed).error()));
  }
  return on_road(app, std::move(tenant_id),
                 [key = std::move(api_key), label = std::move(*trimmed)](const calls::OwnCallAuthority& authority,
                                                                         const std::string& bearer) mutable {
                   // Makes a second copy of the key, so two strings have to be cleared afterwards.
                   Json body{{"api_key", key}, {"label", label}};
                   // The result is stored and not unwrapped with TRY, because an early return on
                   // failure would skip the clearing below.
                   auto page = own_call_request(authority, bearer, "POST", "/calls/connections/granola", {}, body);
                   // The key lives only as long as the one request that carries it.
                   auto& sent = body["api_key"].get_ref<std::string&>();
                   OPENSSL_cleanse(sent.data(), sent.size());
                   // Needs the lambda to be mutable, as captured values are otherwise const.
                   OPENSSL_cleanse(key.data(), key.size());
                   return page;
                 });
}

Async<Expected<OwnCallConnections, IpcError>> connector_own_calls_disconnect(AppHandle& app, std::string tenant_id,
                                                                             std::string source, std::string account_id,
                                                                             std::int32_t expected_revision) {
  using R = Expected<OwnCallConnections, IpcError>;
  // Same source, account and revision checks as for consent, run before anything is queued. The
  // path names the connection itself, with no "/consent" at the end.
  auto path = [&]() -> Expected<std::string, IpcError> {
    auto path_source = TRY(own_call_source(std::move(source)));
    auto account = TRY(connectors::connector_account_id(std::move(account_id)));
    if (expected_revision < 0) return std::unexpected(code_error(calls::kAuthorityUnavailable));
    return "/calls/connections/" + path_source + "/" + account;
  }();
  if (!path) return Async<R>::ready(std::unexpected(std::move(path).error()));
  // The revision is turned into text here because it travels as a query value; the DELETE carries
  // no body.
  return on_road(app, std::move(tenant_id),
                 [path = std::move(*path), revision = std::to_string(expected_revision)](
                     const calls::OwnCallAuthority& authority, const std::string& bearer) {
                   return own_call_request(authority, bearer, "DELETE", path, {{"expected_revision", revision}},
                                           std::nullopt);
                 });
}

// Stricter than own_call_source: "zoom" is refused here, as only Granola connections have rule
// paths. The account id must be exactly 32 hex digits in either case and the rule id a canonical
// version 4 UUID, so no part can contain a slash. Every refusal gives the same code and does not
// say which part was wrong.
Expected<std::string, IpcError> rule_path(std::string_view source, std::string_view account_id, std::string_view rule_id) {
  const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  if (source != "granola" || account_id.size() != 32 || !std::all_of(account_id.begin(), account_id.end(), hex) ||
      !call_wire::is_canonical_uuid4(rule_id))
    return std::unexpected(code_error(kAssociationUnavailable));
  return "/calls/connections/" + std::string(source) + "/" + std::string(account_id) + "/association-rules/" +
         std::string(rule_id);
}

Async<Expected<OwnCallConnections, IpcError>> call_association_rule_put(AppHandle& app, std::string tenant_id,
                                                                        std::string source, std::string account_id,
                                                                        std::string rule_id, CallRuleWrite body) {
  using R = Expected<OwnCallConnections, IpcError>;
  auto path = rule_path(source, account_id, rule_id);
  if (!path) return Async<R>::ready(std::unexpected(std::move(path).error()));
  // The event reference is optional and is checked only when present. A revision of 0 is valid;
  // only negative ones are refused.
  if (body.expected_consent_revision < 0 || !valid_client(body.client.id) || !valid_predicate(body.predicate) ||
      (body.event_ref && !valid_event(*body.event_ref)))
    return Async<R>::ready(std::unexpected(code_error(kAssociationUnavailable)));
  // The body is turned into JSON here, before the job is queued, so the job owns its data and
  // needs nothing from this call's arguments.
  return on_road(app, std::move(tenant_id),
                 [path = std::move(*path), body = write_json(body)](const calls::OwnCallAuthority& authority,
                                                                    const std::string& bearer) {
                   return own_call_request(authority, bearer, "PUT", path, {}, body);
                 });
}

Async<Expected<OwnCallConnections, IpcError>> call_association_rule_delete(AppHandle& app, std::string tenant_id,
                                                                           std::string source, std::string account_id,
                                                                           std::string rule_id,
                                                                           std::int32_t expected_consent_revision) {
  using R = Expected<OwnCallConnections, IpcError>;
  auto path = rule_path(source, account_id, rule_id);
  // The path's own error can be dropped because rule_path fails with this same code.
  if (!path || expected_consent_revision < 0)
    return Async<R>::ready(std::unexpected(code_error(kAssociationUnavailable)));
  return on_road(app, std::move(tenant_id),
                 [path = std::move(*path), revision = std::to_string(expected_consent_revision)](
                     const calls::OwnCallAuthority& authority, const std::string& bearer) {
                   return own_call_request(authority, bearer, "DELETE", path, {{"expected_consent_revision", revision}},
                                           std::nullopt);
                 });
}

// The names match the parameters after the app handle by position, so the two lists must change
// together: consent has seven names for its seven parameters. Reordering one list alone would
// attach values to the wrong argument, and two strings swapped that way would still compile.
void declare_own_call_commands(CommandTable& table) {
  table.add("connector_own_calls_list", &connector_own_calls_list, {"tenant_id"})
      .owner(16);
  table
      .add("connector_own_calls_consent", &connector_own_calls_consent,
           {"tenant_id", "source", "account_id", "expected_revision", "enabled", "consent_version",
            "destination_connection_id"})
      .owner(16);
  table.add("connector_own_calls_zoom", &connector_own_calls_zoom, {"tenant_id", "label"})
      .owner(16);
  table.add("connector_own_calls_granola", &connector_own_calls_granola, {"tenant_id", "api_key", "label"})
      .owner(16);
  table
      .add("connector_own_calls_disconnect", &connector_own_calls_disconnect,
           {"tenant_id", "source", "account_id", "expected_revision"})
      .owner(16);
  table
      .add("call_association_rule_put", &call_association_rule_put,
           {"tenant_id", "source", "account_id", "rule_id", "body"})
      .owner(16);
  table
      .add("call_association_rule_delete", &call_association_rule_delete,
           {"tenant_id", "source", "account_id", "rule_id", "expected_consent_revision"})
      .owner(16);
}

}  // namespace velmoria::commands
