// The meeting-notes service's authorization server, played at the stand-in's own origin: both
// metadata documents (so a test may point the MCP URL and the issuer at this one stand-in),
// dynamic registration of public clients, authorize (through the consent page, back to the
// loopback redirect with code, state and iss), and the token endpoint with single-use codes,
// the PKCE S256 and resource checks, refresh rotation (a rotated token used again ends its whole
// grant) and revocation.
#include <httplib.h>
#include <openssl/rand.h>

#include "core/text/base64.h"
#include "core/text/hex.h"
#include "core/text/sha256.h"
#include "core/text/url_encode.h"
#include "outside_providers.h"
#include "standins/common/standin_server.h"

namespace velmoria::standin::idp {
namespace {

// The 24 random bytes become 48 hex digits after the prefix, so a code from "gc_" is 51 characters
// long. Hex digits need no escaping, which lets granola_authorize put the code into a query string
// as it is.
std::string random_text(std::string_view prefix) {
  std::string raw(24, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(raw.size()));
  return std::string(prefix) + text::hex_encode(raw);
}

// The verifier's 32-byte digest encodes to 43 characters once the padding is dropped, the same
// form and length granola_authorize demands of code_challenge. Padding it would make every
// comparison in granola_token fail.
std::string s256(std::string_view verifier) {
  auto digest = text::sha256(verifier);
  return text::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()),
                                text::Base64Padding::without);
}

void oauth_refusal(httplib::Response& res, int status, std::string_view error, std::string_view description) {
  reply_json(res, status, Json{{"error", std::string(error)}, {"error_description", std::string(description)}});
}

bool loopback_redirect(std::string_view uri) {
  return uri.starts_with("http://127.0.0.1:") || uri.starts_with("http://[::1]:");
}

}  // namespace

// The address is kept as a function and asked for on each use. Several handlers call it with
// mutex_ held, so it must not call back into a method that takes that lock.
OutsideProviders::OutsideProviders(std::function<std::string()> base_url) : base_url_(std::move(base_url)) {}

// The handlers return nothing, so the comma operator supplies the true. A refusal such as a 400
// also counts as answered; false means only that no method and path pair matched, and the response
// is untouched.
bool OutsideProviders::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  if (req.method == "GET" && path == kConsentPath) return consent(req, res), true;
  if (req.method == "GET" && path == "/.well-known/oauth-authorization-server")
    return granola_metadata(req, res, false), true;
  if (req.method == "GET" && path == "/.well-known/oauth-protected-resource/mcp")
    return granola_metadata(req, res, true), true;
  if (req.method == "POST" && path == "/oauth2/register") return granola_register(req, res), true;
  if (req.method == "GET" && path == "/oauth2/authorize") return granola_authorize(req, res), true;
  if (req.method == "POST" && path == "/oauth2/token") return granola_token(req, res), true;
  if (req.method == "POST" && path == "/graphql") return linear_graphql(req, res), true;
  return false;
}

std::string OutsideProviders::granola_resource_locked() const {
  return granola_resource_ ? *granola_resource_ : base_url_() + "/mcp";
}

void OutsideProviders::granola_metadata(const httplib::Request&, httplib::Response& res, bool resource) {
  std::lock_guard lock(mutex_);
  std::string issuer = base_url_();
  if (resource) {
    return reply_json(res, 200,
                      Json{{"resource", granola_resource_locked()},
                           {"authorization_servers", Json::array({issuer})},
                           {"bearer_methods_supported", Json::array({"header"})},
                           {"scopes_supported", Json::array({"mcp"})}});
  }
  // The same flag decides whether granola_token hands out refresh tokens, so the advertised scope
  // and the token replies change together.
  Json scopes = granola_offline_ ? Json::array({"mcp", "offline_access"}) : Json::array({"mcp"});
  reply_json(res, 200,
             Json{{"issuer", issuer},
                  {"authorization_endpoint", issuer + "/oauth2/authorize"},
                  {"token_endpoint", issuer + "/oauth2/token"},
                  {"registration_endpoint", issuer + "/oauth2/register"},
                  {"code_challenge_methods_supported", Json::array({"S256"})},
                  {"token_endpoint_auth_methods_supported", Json::array({"none"})},
                  {"grant_types_supported", Json::array({"authorization_code", "refresh_token"})},
                  {"response_types_supported", Json::array({"code"})},
                  {"scopes_supported", scopes}});
}

void OutsideProviders::granola_register(const httplib::Request& req, httplib::Response& res) {
  auto body = parse_json(req.body);
  if (!body || !body->is_object()) return oauth_refusal(res, 400, "invalid_client_metadata", "a JSON body is required");
  const Json& j = *body;
  // The order matters: the key, the array type and the size are checked before element 0 is read,
  // because indexing a const Json by an absent key or position is undefined.
  if (!j.contains("redirect_uris") || !j["redirect_uris"].is_array() || j["redirect_uris"].size() != 1 ||
      !j["redirect_uris"][0].is_string() || !loopback_redirect(j["redirect_uris"][0].get<std::string>()))
    return oauth_refusal(res, 400, "invalid_redirect_uri", "one loopback redirect URI is required");
  // A missing field reads as the empty string and is refused too, so a client has to say "none"
  // explicitly.
  if (j.value("token_endpoint_auth_method", "") != "none")
    return oauth_refusal(res, 400, "invalid_client_metadata", "only public clients register here");
  std::string client_id = random_text("client_");
  std::string redirect = j["redirect_uris"][0].get<std::string>();
  {
    // Only the map write needs the lock. Each registration gets a new id, so registering the same
    // redirect twice yields two independent clients.
    std::lock_guard lock(mutex_);
    granola_clients_[client_id] = GranolaClient{redirect};
  }
  reply_json(res, 201,
             Json{{"client_id", client_id},
                  {"client_name", j.value("client_name", "")},
                  {"redirect_uris", Json::array({redirect})},
                  {"grant_types", Json::array({"authorization_code", "refresh_token"})},
                  {"response_types", Json::array({"code"})},
                  {"token_endpoint_auth_method", "none"}});
}

void OutsideProviders::granola_authorize(const httplib::Request& req, httplib::Response& res) {
  auto param = [&](const char* name) { return req.get_param_value(name); };
  std::string client_id = param("client_id"), redirect = param("redirect_uri"), state = param("state");
  // Held to the end, because the client iterator, the resource comparison and the new code all
  // depend on state this mutex guards.
  std::lock_guard lock(mutex_);
  // Problems with the request itself are shown here: the redirect is not trusted yet.
  auto client = granola_clients_.find(client_id);
  if (client == granola_clients_.end()) return oauth_refusal(res, 400, "invalid_client", "unknown client_id");
  // The whole string is compared, port included: a client registered with port 5000 cannot come
  // back with port 5001.
  if (redirect != client->second.redirect_uri)
    return oauth_refusal(res, 400, "invalid_request", "redirect_uri was not registered");
  if (param("response_type") != "code") return oauth_refusal(res, 400, "unsupported_response_type", "code only");
  if (state.empty()) return oauth_refusal(res, 400, "invalid_request", "state required");
  // An unpadded base64url SHA-256 digest is always 43 characters, since 256 bits at 6 per
  // character round up to 43.
  if (param("code_challenge_method") != "S256" || param("code_challenge").size() != 43)
    return oauth_refusal(res, 400, "invalid_request", "PKCE S256 required");
  if (param("resource") != granola_resource_locked())
    return oauth_refusal(res, 400, "invalid_target", "unknown resource");

  std::string code = random_text("gc_");
  // The code keeps the client, redirect and challenge that granola_token compares with later. It
  // is stored before the consent page answers, so a refused consent leaves an unused entry behind.
  granola_codes_[code] = GranolaCode{client_id, redirect, param("code_challenge"), param("resource"), false};
  std::string tail = "state=" + text::form_urlencode(state) + "&iss=" + text::form_urlencode(base_url_());
  std::string approve = redirect + "?code=" + code + "&" + tail;
  std::string deny = redirect + "?error=access_denied&" + tail;
  res.status = 302;
  // Each address is encoded whole, or its own "&" would end the consent page's parameter early.
  // The state is therefore encoded twice: "a&b" is "a%26b" in the approve address and "a%2526b"
  // inside continue.
  res.set_header("Location", std::string(kConsentPath) + "?continue=" + text::form_urlencode(approve) +
                                 "&deny=" + text::form_urlencode(deny));
}

void OutsideProviders::granola_token(const httplib::Request& req, httplib::Response& res) {
  // Only the start is compared, so a suffix such as "; charset=UTF-8" is accepted.
  if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0)
    return oauth_refusal(res, 400, "invalid_request", "a form body is required");
  auto param = [&](const char* name) { return req.get_param_value(name); };
  std::string grant = param("grant_type"), client_id = param("client_id");
  // One lock spans the check and the marking of a code or refresh token, so two simultaneous
  // requests with the same one cannot both succeed.
  std::lock_guard lock(mutex_);
  if (!granola_clients_.contains(client_id)) return oauth_refusal(res, 401, "invalid_client", "unknown client_id");
  // This comes before the grant is looked up, so a wrong resource or client does not spend the
  // code or refresh token.
  if (param("resource") != granola_resource_locked())
    return oauth_refusal(res, 400, "invalid_target", "the resource does not match");
  std::string family;
  if (grant == "authorization_code") {
    auto it = granola_codes_.find(param("code"));
    // Another client's code gets the same answer as an unknown one and stays unspent for its
    // owner.
    if (it == granola_codes_.end() || it->second.client_id != client_id)
      return oauth_refusal(res, 400, "invalid_grant", "unknown authorization code");
    if (it->second.used) return oauth_refusal(res, 400, "invalid_grant", "authorization code already used");
    // A code is spent by its first use, whether that use passes the checks or not.
    it->second.used = true;
    if (param("redirect_uri") != it->second.redirect_uri)
      return oauth_refusal(res, 400, "invalid_grant", "redirect_uri does not match");
    if (s256(param("code_verifier")) != it->second.challenge)
      return oauth_refusal(res, 400, "invalid_grant", "PKCE verification failed");
    // Each exchanged code starts a new family, and every refresh token rotated from it inherits
    // the name, so one entry in granola_revoked_families_ ends them all.
    family = random_text("grant_");
  } else if (grant == "refresh_token") {
    auto it = granola_refresh_.find(param("refresh_token"));
    if (it == granola_refresh_.end() || it->second.client_id != client_id)
      return oauth_refusal(res, 400, "invalid_grant", "unknown refresh token");
    family = it->second.family;
    if (granola_revoked_families_.contains(family))
      return oauth_refusal(res, 400, "invalid_grant", "the grant was revoked");
    // Suppose gr_A was exchanged for gr_B. Presenting gr_A again lands here and revokes the
    // family, after which gr_B, though never used, fails the check above.
    if (it->second.used) {
      granola_revoked_families_[family] = true;
      return oauth_refusal(res, 400, "invalid_grant", "refresh token reused; the grant is revoked");
    }
    // Marked rather than erased, because an erased token would look unknown and its reuse could
    // not end the grant.
    it->second.used = true;
  } else {
    return oauth_refusal(res, 400, "unsupported_grant_type", "authorization_code or refresh_token");
  }
  std::string access = random_text("ga_");
  Json reply{{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", 3600}};
  granola_tokens_.push_back(access);
  // With offline access off, a refresh still spends the old token but returns no successor, so
  // that chain ends with this access token.
  if (granola_offline_) {
    std::string refresh = random_text("gr_");
    granola_refresh_[refresh] = GranolaRefresh{client_id, family, false};
    granola_tokens_.push_back(refresh);
    reply["refresh_token"] = refresh;
  }
  reply["resource"] = granola_resource_locked();
  reply_json(res, 200, reply);
}

// Applies from the next request: codes and refresh tokens issued earlier can then be redeemed only
// by naming the new resource.
void OutsideProviders::set_granola_resource(std::string resource) {
  std::lock_guard lock(mutex_);
  granola_resource_ = std::move(resource);
}

// Turning this off stops new refresh tokens only; those already issued can still be exchanged
// once.
void OutsideProviders::set_granola_offline(bool offline) {
  std::lock_guard lock(mutex_);
  granola_offline_ = offline;
}

std::vector<std::string> OutsideProviders::granola_tokens() const {
  std::lock_guard lock(mutex_);
  return granola_tokens_;
}

// Families are found through the refresh tokens, used ones included. A code not yet exchanged is
// unaffected, as its family is created at exchange.
void OutsideProviders::revoke_granola_grants() {
  std::lock_guard lock(mutex_);
  for (const auto& [token, refresh] : granola_refresh_) granola_revoked_families_[refresh.family] = true;
}

// Takes no lock itself, since the methods it calls lock mutex_ on their own.
bool OutsideProviders::handle_control(std::string_view what, const Json& body, const httplib::Request& req,
                                      httplib::Response& res) {
  if (req.method != "POST" && !(req.method == "GET" && what == "granola/tokens")) return false;
  if (what == "consent/deny-next") return deny_next_consent(), reply_json(res, 200, Json::object()), true;
  if (what == "granola/revoke") return revoke_granola_grants(), reply_json(res, 200, Json::object()), true;
  if (what == "granola/tokens") return reply_json(res, 200, Json{{"tokens", granola_tokens()}}), true;
  if (what == "granola/settings" && body.is_object()) {
    // Each setting stands alone: one that is absent or of the wrong type is skipped, and the reply
    // is still 200.
    if (body.contains("resource") && body["resource"].is_string()) set_granola_resource(body["resource"].get<std::string>());
    if (body.contains("offline_access") && body["offline_access"].is_boolean())
      set_granola_offline(body["offline_access"].get<bool>());
    return reply_json(res, 200, Json::object()), true;
  }
  if (what == "linear/keys" && body.is_object() && body.contains("key") && body["key"].is_string()) {
    LinearKeySeed seed;
    seed.key = body["key"].get<std::string>();
    seed.workspace_name = body.value("workspace_name", "Velmoria Development");
    seed.url_key = body.value("url_key", "velmoria-dev");
    seed.page_size = body.value("page_size", std::size_t{100});
    // A page size of 0 is raised to 1, so a page has room for at least one entry.
    if (seed.page_size == 0) seed.page_size = 1;
    // Entries without a string key are dropped silently, and a name that is absent or not a string
    // leaves the team unnamed.
    if (body.contains("teams") && body["teams"].is_array())
      for (const auto& team : body["teams"])
        if (team.is_object() && team.contains("key") && team["key"].is_string())
          seed.teams.push_back({team["key"].get<std::string>(), team.contains("name") && team["name"].is_string()
                                                                    ? std::optional<std::string>(team["name"].get<std::string>())
                                                                    : std::nullopt});
    add_linear_key(std::move(seed));
    return reply_json(res, 200, Json::object()), true;
  }
  return false;
}

}  // namespace velmoria::standin::idp
