/*
 * Runs an OAuth authorization-code flow with PKCE against one fixed set of endpoints, and turns
 * the resulting credential into keychain JSON and back. begin_with_http checks the server's
 * metadata, registers a client and builds the authorize URL; the PendingAuth it returns carries
 * the verifier and state that finish_with_http needs to trade a code for tokens. refresh_with_http
 * renews them later, and both token paths end in credential_from_reply. Network calls go through
 * request, which refuses a URL outside the endpoint set before anything is sent. Failures come
 * back as RemoteOAuthError kinds, and buffers that held secrets are wiped along the way.
 */
#include "auth/remote_oauth.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "auth/pkce.h"
#include "auth/remote_wire.h"
#include "core/text/base64.h"
#include "core/text/unicode_text.h"
#include "core/text/url_encode.h"
#include "runtime/curl_url.h"
#include "runtime/http.h"
#include "runtime/wire_json.h"

namespace velmoria::auth {
namespace {

using Kind = RemoteOAuthErrorKind;
using runtime::WireValue;
namespace wire = remote_wire;

// std::unexpected converts to an OAuthResult of whatever value type the caller returns, so one
// helper serves them all.
std::unexpected<RemoteOAuthError> fail(Kind kind) { return std::unexpected(RemoteOAuthError::of(kind)); }

using runtime::CurlText;
using runtime::CurlUrl;

// A parsed value whose texts are wiped when it goes: reply bodies hold tokens.
struct WipedWire {
  WireValue value;
  ~WipedWire() { wire::wipe(value); }
};

std::optional<WipedWire> parse_body(std::string_view body) {
  auto parsed = runtime::parse_wire_json(body);
  if (!parsed) return std::nullopt;
  // WipedWire declares a destructor and so has no implicit move; building it inside the optional
  // avoids a temporary whose texts would have to be copied.
  std::optional<WipedWire> out(std::in_place);
  out->value = std::move(*parsed);
  return out;
}

// The match is exact and case-sensitive, and an empty list contains nothing, which is how an
// absent optional member fails a check.
bool contains(const std::vector<std::string>& list, std::string_view value) {
  for (const auto& item : list)
    if (item == value) return true;
  return false;
}

// Splits on ASCII whitespace and compares whole words, so "offline_access" is found in "mcp
// offline_access" but not in "mcp offline_access2".
bool has_word(std::string_view text, std::string_view word) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f'))
      ++i;
    std::size_t start = i;
    while (i < text.size() && !(text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                                text[i] == '\f'))
      ++i;
    // The start test skips the empty word left by trailing whitespace.
    if (i > start && text.substr(start, i - start) == word) return true;
  }
  return false;
}

// A plain == could stop at the first differing byte and so reveal by its timing how much of a
// guess was right. The early return gives away the length alone, which is no secret: a state from
// random_token is 86 characters long.
bool constant_time_same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// 64 random bytes become 86 base64url characters without padding, which need no escaping in a URL.
std::string random_token() {
  std::string bytes(64, '\0');
  // RAND_bytes answers 1 on success. Going on after a failure would leave the buffer as zero bytes
  // and make the state guessable, so the program stops instead.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(bytes.size())) != 1)
    fatal("the system's secure random generator failed");
  std::string out = text::base64url_encode(bytes, text::Base64Padding::without);
  wipe_text(bytes);
  return out;
}

}  // namespace

// Decodes form text: "a%2Fb+c" becomes "a/b c". A "%" without two hex digits after it is kept as
// it stands, so "100%" and "%zz" come through unchanged and decoding cannot fail.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
               hex(text[i + 2]) >= 0) {
      // The first digit is the high half: "%2F" gives 2 * 16 + 15 = 47, which is "/". The loop's
      // own step passes the third character of the escape.
      out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// ---- Secret and errors --------------------------------------------------------------------------

void wipe_text(std::string& text) {
  // The bytes are overwritten before clear, which by itself would only set the length to zero and
  // leave them in the buffer. OPENSSL_cleanse is used because a compiler may drop a plain memset
  // whose result is not read.
  if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  text.clear();
}

Secret& Secret::operator=(const Secret& other) {
  // On self-assignment the wipe below would destroy the very value about to be copied.
  if (this != &other) {
    // The old value is wiped first, as the assignment may free its buffer to get a larger one,
    // with the old bytes still in it.
    wipe();
    value_ = other.value_;
  }
  return *this;
}

Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    wipe();
    value_ = std::move(other.value_);
    // The standard leaves a moved-from string in an unspecified state; this makes sure that other
    // ends up empty.
    other.wipe();
  }
  return *this;
}

void Secret::wipe() { wipe_text(value_); }

std::string RemoteOAuthError::display() const {
  // There is no default label, so a compiler can warn when a new kind is not listed. The return
  // after the switch serves a value that is none of the enumerators.
  switch (kind) {
    case Kind::UnsupportedProvider: return "UnsupportedProvider";
    case Kind::InvalidUrl: return "InvalidUrl";
    case Kind::UntrustedServer: return "UntrustedServer";
    case Kind::RegistrationRefused: return "RegistrationRefused";
    case Kind::AuthorizationExpired: return "AuthorizationExpired";
    case Kind::StateMismatch: return "StateMismatch";
    case Kind::InvalidCode: return "InvalidCode";
    case Kind::Transport: return "Transport";
    case Kind::HttpStatus: return fmt::format("HttpStatus({})", status);
    case Kind::TooLarge: return "TooLarge";
    case Kind::InvalidCredential: return "InvalidCredential";
    case Kind::NoRefreshToken: return "NoRefreshToken";
    case Kind::Clock: return "Clock";
  }
  return "Transport";
}

// ---- the exchange ---------------------------------------------------------------------------------

OAuthResult<OAuthHttpResponse> NativeOAuthHttp::send(OAuthMethod method, std::string_view url,
                                                     std::optional<std::string_view> body,
                                                     std::optional<std::string_view> content_type) {
  runtime::HttpRequest request;
  request.url = std::string(url);
  request.timeout = std::chrono::seconds(30);
  request.connect_timeout = std::chrono::seconds(30);
  // One byte past the cap tells an over-long body from one of exactly the cap.
  request.body_limit = kMaxOAuthBody + 1;
  if (method == OAuthMethod::Post) {
    // A POST without a body or a content type is refused as Transport before the network is used.
    if (!body || !content_type) return fail(Kind::Transport);
    request.method = "POST";
    request.set_header("Content-Type", *content_type);
    request.body = std::string(*body);
  } else {
    request.method = "GET";
  }
  auto reply = request.send();
  // The request holds its own copy of the form, which may carry a code, verifier or refresh token.
  // It is wiped here, ahead of the outcome checks, so that each return below is covered.
  if (request.body) wipe_text(*request.body);
  if (!reply) {
    // A failed send can still carry a server's reply; its status is then reported as HttpStatus
    // rather than as a plain Transport failure.
    if (auto* refused = reply.error().reply()) {
      wipe_text(refused->body);
      return std::unexpected(RemoteOAuthError::http_status(refused->status));
    }
    return fail(Kind::Transport);
  }
  // Anything outside 2xx is a failure here, a redirect status included, and its body is dropped
  // unread.
  if (reply->status < 200 || reply->status > 299) {
    wipe_text(reply->body);
    return std::unexpected(RemoteOAuthError::http_status(reply->status));
  }
  // Both tests are needed: a body of exactly kMaxOAuthBody + 1 bytes fits the request's limit and
  // need not be marked as cut, yet it is too long.
  if (reply->body_cut || reply->body.size() > kMaxOAuthBody) {
    wipe_text(reply->body);
    return fail(Kind::TooLarge);
  }
  OAuthHttpResponse out(reply->status, std::move(reply->body));
  wipe_text(reply->body);
  return out;
}

RemoteOAuthSetting RemoteOAuthSetting::from(const Context& context) {
  // The pointer is made with the aliasing constructor from an empty owner, so it refers to the
  // context's clock without keeping it alive. The Context must outlive the setting and its copies.
  return RemoteOAuthSetting{granola_endpoints(context),
                            std::shared_ptr<const Clock>(std::shared_ptr<const Clock>{}, &context.clock())};
}

// ---- small rules ----------------------------------------------------------------------------------

bool valid_identifier(std::string_view text, std::size_t max) {
  // Accepts 1 to max characters, max included.
  if (text.empty() || text.size() > max) return false;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // The range runs from "!" to "~": spaces, control characters and non-ASCII bytes are refused,
    // so "a b" fails on its 0x20.
    if (byte < 0x21 || byte > 0x7E) return false;
  }
  return true;
}

OAuthResult<std::uint64_t> now(const Clock& clock) {
  auto since = clock.now().time_since_epoch();
  // A clock set before 1970 is an error; cast to unsigned, its negative count would become a huge
  // time.
  if (since.count() < 0) return fail(Kind::Clock);
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

OAuthResult<void> validate_redirect(std::string_view uri) {
  if (uri.size() > 2048) return fail(Kind::InvalidUrl);
  // The parser takes a C string, so an embedded NUL would hide whatever follows it from the checks
  // below.
  for (char c : uri)
    if (static_cast<unsigned char>(c) > 0x7F || c == '\0') return fail(Kind::InvalidUrl);
  CurlUrl parsed = runtime::new_curl_url();
  // Without the network library no authorisation can be sent: the network's failure.
  if (!parsed && !runtime::curl_library()) return fail(Kind::Transport);
  if (!parsed) fatal("out of memory parsing a URL");
  if (runtime::loaded_curl().url_set(parsed.get(), CURLUPART_URL, std::string(uri).c_str(), 0) != CURLUE_OK) return fail(Kind::InvalidUrl);
  CurlText scheme, host, port, path, whole;
  if (runtime::loaded_curl().url_get(parsed.get(), CURLUPART_SCHEME, &scheme.text, 0) != CURLUE_OK || !scheme.text ||
      std::string_view(scheme.text) != "http")
    return fail(Kind::InvalidUrl);
  if (runtime::loaded_curl().url_get(parsed.get(), CURLUPART_HOST, &host.text, 0) != CURLUE_OK || !host.text) return fail(Kind::InvalidUrl);
  std::string_view host_text(host.text);
  if (host_text != "127.0.0.1" && host_text != "[::1]") return fail(Kind::InvalidUrl);
  // No default-port flag is passed, so a URL that leaves its port out yields no port and is
  // refused.
  if (runtime::loaded_curl().url_get(parsed.get(), CURLUPART_PORT, &port.text, 0) != CURLUE_OK || !port.text)
    return fail(Kind::InvalidUrl);
  std::string_view port_text(port.text);
  unsigned long port_number = 0;
  for (char c : port_text) {
    // The size test comes before the multiplication and keeps a long digit run from overflowing:
    // "99999999" reaches 99999 after five digits and is refused at the sixth.
    if (c < '0' || c > '9' || port_number > 65535) return fail(Kind::InvalidUrl);
    port_number = port_number * 10 + static_cast<unsigned long>(c - '0');
  }
  if (port_text.empty() || port_number <= 1023 || port_number > 65535) return fail(Kind::InvalidUrl);
  // Here success is the bad case: a part that can be read is present, and a redirect may have no
  // credentials, query, fragment or options.
  for (auto part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_QUERY, CURLUPART_FRAGMENT, CURLUPART_OPTIONS}) {
    CurlText present;
    if (runtime::loaded_curl().url_get(parsed.get(), part, &present.text, 0) == CURLUE_OK) return fail(Kind::InvalidUrl);
  }
  if (runtime::loaded_curl().url_get(parsed.get(), CURLUPART_PATH, &path.text, 0) != CURLUE_OK || !path.text ||
      std::string_view(path.text) == "/")
    return fail(Kind::InvalidUrl);
  if (runtime::loaded_curl().url_get(parsed.get(), CURLUPART_URL, &whole.text, 0) != CURLUE_OK || !whole.text ||
      std::string_view(whole.text) != uri)
    return fail(Kind::InvalidUrl);
  return {};
}

// GET may reach the two metadata documents, and POST the token and registration endpoints. The
// authorization endpoint is in neither list because it is not requested here; it goes into
// authorize_url instead. The match is on whole texts, so even an added "/" is refused.
OAuthResult<void> validate_destination(const GranolaEndpoints& endpoints, OAuthMethod method, std::string_view url) {
  bool allowed = method == OAuthMethod::Get
                     ? (url == endpoints.resource_metadata_url || url == endpoints.server_metadata_url)
                     : (url == endpoints.token_endpoint || url == endpoints.registration_endpoint);
  if (!allowed) return fail(Kind::UntrustedServer);
  return {};
}

OAuthResult<OAuthHttpResponse> request(OAuthHttp& http, const GranolaEndpoints& endpoints, OAuthMethod method,
                                       std::string_view url, std::optional<std::string_view> body,
                                       std::optional<std::string_view> content_type) {
  // This must stay ahead of send, since the body may hold a code or a token.
  TRY_VOID(validate_destination(endpoints, method, url));
  return http.send(method, url, body, content_type);
}

void append_form_component(std::string& out, std::string_view text) { out += text::form_urlencode(text); }

// Joins pairs in the order given, as in "code=abc&state=xyz".
std::string encoded_form(const std::vector<std::pair<std::string_view, std::string_view>>& pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out.push_back('&');
    append_form_component(out, name);
    out.push_back('=');
    // The value is encoded into a named string, not through append_form_component, so that this
    // extra copy can be wiped. The returned form still holds the secrets, and wiping it is up to
    // the caller.
    std::string encoded = text::form_urlencode(value);
    out += encoded;
    wipe_text(encoded);
  }
  return out;
}

// ---- discovery and registration -------------------------------------------------------------------

namespace {

OAuthResult<void> check_resource_metadata(const OAuthHttpResponse& reply, const GranolaEndpoints& endpoints) {
  auto parsed = parse_body(reply.body);
  if (!parsed) return fail(Kind::UntrustedServer);
  std::string resource;
  std::vector<std::string> servers, bearer_methods, scopes;
  bool read = wire::read_object(parsed->value,
                                {{"resource", true, [&](const WireValue& v) { return wire::read_text(v, resource); }},
                                 {"authorization_servers", true,
                                  [&](const WireValue& v) { return wire::read_texts(v, servers); }},
                                 {"bearer_methods_supported", true,
                                  [&](const WireValue& v) { return wire::read_texts(v, bearer_methods); }},
                                 {"scopes_supported", false,
                                  [&](const WireValue& v) { return wire::read_texts(v, scopes); }}},
                                wire::Unknown::Ignore);
  // The document must name our resource and our issuer as its single authorization server, and
  // allow bearer tokens in the header. scopes_supported may be absent as far as the reader is
  // concerned, but the list is then empty and the "mcp" test fails.
  if (!read || resource != endpoints.resource_url || servers.size() != 1 || servers[0] != endpoints.issuer ||
      !contains(bearer_methods, "header") || !contains(scopes, "mcp"))
    return fail(Kind::UntrustedServer);
  return {};
}

// Answers the chosen scope.
OAuthResult<std::string> check_server_metadata(const OAuthHttpResponse& reply, const GranolaEndpoints& endpoints) {
  auto parsed = parse_body(reply.body);
  if (!parsed) return fail(Kind::UntrustedServer);
  std::string issuer, authorization, token, registration;
  std::vector<std::string> challenges, auth_methods, grants, responses, scopes;
  // These helpers build readers that write straight into the named variable: out is itself a
  // reference, so the capture stays bound to that variable after the helper returns.
  auto text = [](std::string& out) { return [&out](const WireValue& v) { return wire::read_text(v, out); }; };
  auto texts = [](std::vector<std::string>& out) {
    return [&out](const WireValue& v) { return wire::read_texts(v, out); };
  };
  bool read = wire::read_object(parsed->value,
                                {{"issuer", true, text(issuer)},
                                 {"authorization_endpoint", true, text(authorization)},
                                 {"token_endpoint", true, text(token)},
                                 {"registration_endpoint", true, text(registration)},
                                 {"code_challenge_methods_supported", true, texts(challenges)},
                                 {"token_endpoint_auth_methods_supported", true, texts(auth_methods)},
                                 {"grant_types_supported", true, texts(grants)},
                                 {"response_types_supported", true, texts(responses)},
                                 {"scopes_supported", false, texts(scopes)}},
                                wire::Unknown::Ignore);
  // The reported endpoints must equal the ones already derived from the issuer, so this document
  // can confirm an address but not change it. S256 and "none" are required because the client
  // proves itself by PKCE and holds no secret; refresh_token is required for refresh_with_http.
  if (!read || issuer != endpoints.issuer || authorization != endpoints.authorization_endpoint ||
      token != endpoints.token_endpoint || registration != endpoints.registration_endpoint ||
      !contains(challenges, "S256") || !contains(auth_methods, "none") || !contains(grants, "authorization_code") ||
      !contains(grants, "refresh_token") || !contains(responses, "code"))
    return fail(Kind::UntrustedServer);
  // offline_access is optional: a server that does not list it gets the scope "mcp" alone.
  return std::string(contains(scopes, "offline_access") ? "mcp offline_access" : "mcp");
}

// The fixed parts are written as raw JSON, while the two variable texts go through append_string,
// which supplies their quotes. The grant types, response type and auth method match what
// check_server_metadata demanded.
std::string registration_body(std::string_view redirect_uri, std::string_view scope) {
  std::string out = R"({"client_name":"Velmoria Studio","grant_types":["authorization_code","refresh_token"],)";
  out += R"("redirect_uris":[)";
  wire::append_string(out, redirect_uri);
  out += R"(],"response_types":["code"],"scope":)";
  wire::append_string(out, scope);
  out += R"(,"token_endpoint_auth_method":"none"})";
  return out;
}

OAuthResult<std::string> check_registration(const OAuthHttpResponse& reply, std::string_view redirect_uri) {
  auto parsed = parse_body(reply.body);
  if (!parsed) return fail(Kind::RegistrationRefused);
  std::string client_id, auth_method;
  std::vector<std::string> redirects;
  // A secret is read only to be dropped: a public client has no use for one.
  std::string client_secret;
  bool read = wire::read_object(
      parsed->value,
      {{"client_id", true, [&](const WireValue& v) { return wire::read_text(v, client_id); }},
       {"client_secret", false,
        [&](const WireValue& v) { return v.kind == WireValue::Kind::Null || wire::read_text(v, client_secret); }},
       {"redirect_uris", true, [&](const WireValue& v) { return wire::read_texts(v, redirects); }},
       {"token_endpoint_auth_method", true, [&](const WireValue& v) { return wire::read_text(v, auth_method); }}},
      wire::Unknown::Ignore);
  // Wiped before the verdict, so it is gone on the refusal path as well.
  wipe_text(client_secret);
  // The server must echo exactly the one redirect that was sent. The limit of 512 is the same as
  // in from_keychain_json; a longer id accepted here could be saved but not loaded again.
  if (!read || !valid_identifier(client_id, 512) || redirects.size() != 1 || redirects[0] != redirect_uri ||
      auth_method != "none")
    return fail(Kind::RegistrationRefused);
  return client_id;
}


}  // namespace

OAuthResult<PendingAuth> begin_with_http(OAuthHttp& http, const RemoteOAuthSetting& setting,
                                         std::string_view redirect_uri) {
  const auto& endpoints = setting.endpoints;
  // The steps run from cheap to lasting: the redirect is checked before any traffic, and both
  // metadata documents are accepted before a client is registered. The first failure ends the
  // sequence.
  TRY_VOID(validate_redirect(redirect_uri));
  auto resource_reply =
      TRY(request(http, endpoints, OAuthMethod::Get, endpoints.resource_metadata_url, std::nullopt, std::nullopt));
  TRY_VOID(check_resource_metadata(resource_reply, endpoints));
  auto server_reply =
      TRY(request(http, endpoints, OAuthMethod::Get, endpoints.server_metadata_url, std::nullopt, std::nullopt));
  std::string scope = TRY(check_server_metadata(server_reply, endpoints));

  std::string body = registration_body(redirect_uri, scope);
  auto registered = request(http, endpoints, OAuthMethod::Post, endpoints.registration_endpoint, body,
                            std::string_view("application/json"));
  if (!registered) return std::unexpected(registered.error());
  std::string client_id = TRY(check_registration(*registered, redirect_uri));

  PendingAuth pending;
  // The pair is split: the verifier stays in PendingAuth until the token request, and the
  // authorize URL carries just the challenge derived from it.
  PkcePair pkce = generate_pkce_pair();
  pending.code_verifier = Secret(std::move(pkce.verifier));
  pending.state = Secret(random_token());

  std::string url = endpoints.authorization_endpoint;
  url += '?';
  url += encoded_form({{"response_type", "code"},
                       {"client_id", client_id},
                       {"redirect_uri", redirect_uri},
                       {"state", pending.state.view()},
                       {"code_challenge", pkce.challenge},
                       {"code_challenge_method", "S256"},
                       {"resource", endpoints.resource_url},
                       {"scope", scope}});
  // Consent is asked for when the scope includes offline_access. request_account_selection
  // recognises this parameter later and folds it into its own prompt.
  if (has_word(scope, "offline_access")) url += "&prompt=consent";
  pending.authorize_url = std::move(url);
  pending.client_id = std::move(client_id);
  pending.redirect_uri = std::string(redirect_uri);
  // Taken after the network calls, so that slow replies do not use up the time finish_with_http
  // allows.
  pending.created_at = TRY(now(*setting.clock));
  return pending;
}

OAuthResult<void> PendingAuth::request_account_selection() {
  CurlUrl parsed = runtime::new_curl_url();
  // Without the network library no authorisation can be sent: the network's failure.
  if (!parsed && !runtime::curl_library()) return fail(Kind::Transport);
  if (!parsed) fatal("out of memory parsing a URL");
  // The parse serves as a validity check; its result is not read further.
  if (runtime::loaded_curl().url_set(parsed.get(), CURLUPART_URL, authorize_url.c_str(), 0) != CURLUE_OK) return fail(Kind::InvalidUrl);
  // The URL is rebuilt as text: the parser's own serialisation would re-case the percent escapes.
  auto query_start = authorize_url.find('?');
  auto fragment_start = authorize_url.find('#');
  // npos is the largest value, so min picks whichever mark comes first, and substr takes the whole
  // text when there is neither.
  std::string base = authorize_url.substr(0, std::min(query_start, fragment_start));
  std::string query_text;
  if (query_start != std::string::npos && (fragment_start == std::string::npos || query_start < fragment_start))
    query_text = authorize_url.substr(query_start + 1, fragment_start == std::string::npos
                                                           ? std::string::npos
                                                           : fragment_start - query_start - 1);
  std::vector<std::pair<std::string, std::string>> kept;
  bool consent = false;
  std::size_t i = 0;
  // The last piece sets i to size + 1, which ends the loop. With a trailing "&", i equals size
  // once, and the empty piece found there is skipped.
  while (i <= query_text.size() && !query_text.empty()) {
    std::size_t end = query_text.find('&', i);
    if (end == std::string::npos) end = query_text.size();
    std::string_view piece(query_text.data() + i, end - i);
    if (!piece.empty()) {
      auto eq = piece.find('=');
      std::string name = form_decode(piece.substr(0, eq));
      std::string value = eq == std::string_view::npos ? std::string() : form_decode(piece.substr(eq + 1));
      // Existing prompts are taken out and only their consent word is remembered, so the rebuilt
      // URL has a single prompt. "prompt=consent" becomes "select_account consent", and a second
      // call gives the same value again.
      if (name == "prompt") {
        if (has_word(value, "consent")) consent = true;
      } else {
        kept.emplace_back(std::move(name), std::move(value));
      }
    }
    i = end + 1;
  }
  // These are views into kept, so kept must not be changed or wiped until encoded_form has run.
  std::vector<std::pair<std::string_view, std::string_view>> pairs;
  for (const auto& [name, value] : kept) pairs.emplace_back(name, value);
  pairs.emplace_back("prompt", consent ? "select_account consent" : "select_account");
  // The query is rebuilt from decoded pairs in their former order, with prompt last; a fragment is
  // not carried over.
  authorize_url = base + "?" + encoded_form(pairs);
  for (auto& [name, value] : kept) wipe_text(value);
  wipe_text(query_text);
  return {};
}

// ---- tokens ---------------------------------------------------------------------------------------

OAuthResult<OAuthCredential> credential_from_reply(const OAuthHttpResponse& reply, std::string client_id,
                                                   std::optional<Secret> previous_refresh,
                                                   const RemoteOAuthSetting& setting) {
  // Serves both the code exchange and the refresh. The client id and any earlier refresh token
  // come from the caller, as they are not read from the reply.
  auto parsed = parse_body(reply.body);
  if (!parsed) return fail(Kind::InvalidCredential);
  std::string access, token_type, refresh, resource;
  bool has_refresh = false, has_resource = false;
  std::uint64_t expires_in = 0;
  bool read = wire::read_object(
      parsed->value,
      {{"access_token", true, [&](const WireValue& v) { return wire::read_text(v, access); }},
       {"token_type", true, [&](const WireValue& v) { return wire::read_text(v, token_type); }},
       {"expires_in", true, [&](const WireValue& v) { return wire::read_u64(v, expires_in); }},
       {"refresh_token", false,
        [&](const WireValue& v) {
          // An explicit null counts as absent, so has_refresh stays false and the earlier token is
          // kept below.
          if (v.kind == WireValue::Kind::Null) return true;
          has_refresh = true;
          return wire::read_text(v, refresh);
        }},
       {"resource", false,
        [&](const WireValue& v) {
          if (v.kind == WireValue::Kind::Null) return true;
          has_resource = true;
          return wire::read_text(v, resource);
        }}},
      wire::Unknown::Ignore);
  Secret access_secret(std::move(access)), refresh_secret(std::move(refresh));
  wipe_text(access);
  wipe_text(refresh);
  // The token type is compared without regard to case, so "bearer" passes. The lifetime must lie
  // between 1 and kMaxTokenLifetime, and a resource is compared only if the server sent one.
  if (!read || !text::ascii_iequals(token_type, "Bearer") || !valid_identifier(access_secret.view(), 8192) ||
      (has_refresh && !valid_identifier(refresh_secret.view(), 8192)) || expires_in < 1 ||
      expires_in > kMaxTokenLifetime || (has_resource && resource != setting.endpoints.resource_url))
    return fail(Kind::InvalidCredential);
  std::uint64_t at = TRY(now(*setting.clock));
  // Tests for overflow by subtraction, since the sum at + expires_in would already have wrapped
  // and looked like a time long past.
  if (at > std::numeric_limits<std::uint64_t>::max() - expires_in) return fail(Kind::InvalidCredential);
  OAuthCredential out;
  out.client_id = std::move(client_id);
  out.access_token = std::move(access_secret);
  // A server may leave out the refresh token when it renews, and the old one then stays in use.
  // After a code exchange there is no old one, so the credential has none and refresh_with_http
  // answers NoRefreshToken.
  if (has_refresh) out.refresh_token = std::move(refresh_secret);
  else out.refresh_token = std::move(previous_refresh);
  // The reply's lifetime is relative; the stored value is absolute seconds since 1970, so a
  // lifetime of 3600 received at 1000 is stored as 4600.
  out.expires_at = at + expires_in;
  return out;
}

OAuthResult<OAuthCredential> finish_with_http(OAuthHttp& http, const RemoteOAuthSetting& setting,
                                              PendingAuth pending, std::string_view code, std::string_view state) {
  std::uint64_t at = TRY(now(*setting.clock));
  // The first test guards the unsigned subtraction: a clock set back since begin_with_http would
  // otherwise wrap to a huge age. An age of exactly kAuthorizationLifetime is still accepted.
  if (at < pending.created_at || at - pending.created_at > kAuthorizationLifetime) return fail(Kind::AuthorizationExpired);
  // The state ties this answer to the request begun earlier, so it is compared before the code is
  // looked at or sent.
  if (!constant_time_same(state, pending.state.view())) return fail(Kind::StateMismatch);
  if (!valid_identifier(code, 4096)) return fail(Kind::InvalidCode);
  TRY_VOID(validate_redirect(pending.redirect_uri));
  const auto& endpoints = setting.endpoints;
  // The redirect must be the same text as in the authorize URL, and the verifier must match the
  // challenge sent there, or the server refuses the code.
  std::string body = encoded_form({{"grant_type", "authorization_code"},
                                   {"code", code},
                                   {"client_id", pending.client_id},
                                   {"redirect_uri", pending.redirect_uri},
                                   {"code_verifier", pending.code_verifier.view()},
                                   {"resource", endpoints.resource_url}});
  auto reply = request(http, endpoints, OAuthMethod::Post, endpoints.token_endpoint, body,
                       std::string_view("application/x-www-form-urlencoded"));
  // Wiped before the reply is examined, so that the failure return is covered too.
  wipe_text(body);
  if (!reply) return std::unexpected(reply.error());
  return credential_from_reply(*reply, pending.client_id, std::nullopt, setting);
}

OAuthResult<OAuthCredential> refresh_with_http(OAuthHttp& http, const RemoteOAuthSetting& setting,
                                               const OAuthCredential& credential) {
  if (!credential.refresh_token) return fail(Kind::NoRefreshToken);
  const auto& endpoints = setting.endpoints;
  std::string body = encoded_form({{"grant_type", "refresh_token"},
                                   {"refresh_token", credential.refresh_token->view()},
                                   {"client_id", credential.client_id},
                                   {"resource", endpoints.resource_url}});
  auto reply = request(http, endpoints, OAuthMethod::Post, endpoints.token_endpoint, body,
                       std::string_view("application/x-www-form-urlencoded"));
  wipe_text(body);
  if (!reply) return std::unexpected(reply.error());
  // Passes the current refresh token as the fallback. The credential given is left unchanged, so
  // after a failure the caller still has the old one.
  return credential_from_reply(*reply, credential.client_id, credential.refresh_token, setting);
}

// ---- keychain form --------------------------------------------------------------------------------

OAuthResult<OAuthCredential> OAuthCredential::from_keychain_json(std::string_view text, const Clock& clock) {
  if (text.size() > kMaxOAuthBody) return fail(Kind::TooLarge);
  auto parsed = parse_body(text);
  if (!parsed) return fail(Kind::InvalidCredential);
  std::uint64_t version = 0, expires_at = 0;
  std::string provider, client_id, access, refresh;
  bool has_refresh = false;
  // Unknown members are refused here, though ignored in server replies: the expected layout is the
  // one to_keychain_json writes. A member added there must be added here too, or saved credentials
  // stop loading.
  bool read = wire::read_object(
      parsed->value,
      {{"version", true, [&](const WireValue& v) { return wire::read_u64(v, version); }},
       {"provider", true, [&](const WireValue& v) { return wire::read_text(v, provider); }},
       {"client_id", true, [&](const WireValue& v) { return wire::read_text(v, client_id); }},
       {"expires_at", true, [&](const WireValue& v) { return wire::read_u64(v, expires_at); }},
       {"access_token", true, [&](const WireValue& v) { return wire::read_text(v, access); }},
       {"refresh_token", false,
        [&](const WireValue& v) {
          // to_keychain_json writes null when there is no refresh token.
          if (v.kind == WireValue::Kind::Null) return true;
          has_refresh = true;
          return wire::read_text(v, refresh);
        }}},
      wire::Unknown::Refuse);
  Secret access_secret(std::move(access)), refresh_secret(std::move(refresh));
  wipe_text(access);
  wipe_text(refresh);
  if (!read || version != 1 || !valid_identifier(client_id, 512) || expires_at == 0) return fail(Kind::InvalidCredential);
  std::uint64_t at = TRY(now(clock));
  // The upper limit sticks at the largest value instead of wrapping, which would make it tiny and
  // refuse valid credentials.
  std::uint64_t latest = at > std::numeric_limits<std::uint64_t>::max() - kMaxTokenLifetime
                             ? std::numeric_limits<std::uint64_t>::max()
                             : at + kMaxTokenLifetime;
  // Only an expiry too far ahead is refused. One already past still loads, so its refresh token
  // can be used to renew it.
  if (expires_at > latest || !valid_identifier(access_secret.view(), 8192) ||
      (has_refresh && !valid_identifier(refresh_secret.view(), 8192)))
    return fail(Kind::InvalidCredential);
  // Tested last, so a record for another provider gives UnsupportedProvider only when it is
  // otherwise well formed; a malformed one gives InvalidCredential.
  if (provider != "granola") return fail(Kind::UnsupportedProvider);
  OAuthCredential out;
  out.client_id = std::move(client_id);
  out.access_token = std::move(access_secret);
  if (has_refresh) out.refresh_token = std::move(refresh_secret);
  out.expires_at = expires_at;
  return out;
}

// The version, provider and member names must stay in step with what from_keychain_json accepts.
// The result is a plain string with the tokens in clear text, so wiping it after use falls to the
// caller.
std::string OAuthCredential::to_keychain_json() const {
  std::string out = R"({"version":1,"provider":"granola","client_id":)";
  wire::append_string(out, client_id);
  out += fmt::format(R"(,"expires_at":{},"access_token":)", expires_at);
  wire::append_string(out, access_token.view());
  out += R"(,"refresh_token":)";
  if (refresh_token) wire::append_string(out, refresh_token->view());
  else out += "null";
  out += '}';
  return out;
}

}  // namespace velmoria::auth
