/*
 * Plays an OAuth sign-in service: authorize hands out a code tied to a PKCE challenge,
 * authenticate trades a code or a refresh token for a signed access token and a new refresh token,
 * and logout ends the session named in the access token. The session id links these steps, as
 * refresh tokens and access tokens both carry it. Setters, also reachable through control routes,
 * choose who signs in next and how tokens or failures look. They share their state with the routes
 * under mutex_, while the signing key is fixed before serving starts and is read without it.
 */
#include "idp_standin.h"

#include <algorithm>

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "core/text/base64.h"
#include "core/text/hex.h"
#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "core/text/url_encode.h"

namespace velmoria::standin::idp {
namespace {

// The check is a strict greater-than, so a code exactly this old is still accepted.
constexpr std::chrono::minutes kCodeLifetime{10};

// Gives two characters for each byte, so 16 bytes become a 32-character string that needs no
// escaping in a URL.
std::string random_hex(std::size_t bytes) {
  std::string raw(bytes, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(raw.data()), static_cast<int>(bytes));
  return text::hex_encode(raw);
}

std::string b64url(std::string_view bytes) { return text::base64url_encode(bytes, text::Base64Padding::without); }

// The PKCE S256 challenge of a verifier: base64url SHA-256 of its text. Computed here from the core
// helpers rather than the client's own, so the stand-in checks the client instead of sharing its code.
std::string s256_challenge(std::string_view verifier) {
  // The digest is 32 bytes, which is 43 characters of base64url without padding. That is the
  // length authorize demands of a challenge.
  auto digest = text::sha256(verifier);
  return b64url(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

// The OAuth error shape of the user-management API.
void oauth_error(httplib::Response& res, int status, std::string_view error, std::string_view description) {
  reply_json(res, status, Json{{"error", std::string(error)}, {"error_description", std::string(description)}});
}

// Lets a unique_ptr release the key through OpenSSL, which must free what it allocated.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Returns a key number as big-endian bytes without leading zeros, the form a JWK needs before
// base64url. For example, the exponent 65537 becomes the three bytes 01 00 01. The result is empty
// if the key has no such parameter.
std::string bn_param(EVP_PKEY* key, const char* name) {
  // Starts as null so that OpenSSL allocates the number, which is then ours to free.
  BIGNUM* bn = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &bn)) return {};
  std::string out(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  BN_free(bn);
  return out;
}

}  // namespace

// Holds the signing key and the sign-in records. Its methods take no lock: access_token and
// new_refresh_token change shared state, so their caller must hold mutex_, while sign and
// verify_signature read nothing that changes apart from their arguments.
struct IdpStandin::Impl {
  // What the authorization request stated, kept so that the exchange can be compared with it. A
  // spent code stays in the map, so a second use is told apart from a code that was never issued.
  struct Code {
    std::string redirect_uri;
    std::string challenge;
    std::string user_id;
    std::optional<std::string> org_id;
    // Taken from the steady clock, so a change of the system time neither expires a code nor
    // prolongs it.
    std::chrono::steady_clock::time_point created;
    bool used = false;
  };
  // Outlives the tokens made for it. A revoked session is kept rather than erased, so that a
  // refresh can be told the session has ended and revoked_sessions can list it.
  struct Session {
    std::string user_id;
    std::optional<std::string> org_id;
    bool revoked = false;
  };
  // Points to its session by id, since one session gets a new refresh token with each exchange.
  struct Refresh {
    std::string sid;
    bool used = false;
  };

  std::unique_ptr<EVP_PKEY, PkeyFree> key;
  std::string kid;
  std::map<std::string, Code> codes;
  std::map<std::string, Session> sessions;
  std::map<std::string, Refresh> refresh_tokens;
  // Not cleared by a sign-in: it stays in force until another id is set.
  std::optional<std::string> next_user;
  // Error and description for one authorize request, which clears them when it sends them.
  std::optional<std::pair<std::string, std::string>> next_authorize_error;
  TokenSettings tokens;
  // Access and refresh tokens together, in the order they were made.
  std::vector<std::string> issued;

  std::string sign(std::string_view input, bool bad) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    std::size_t length = 0;
    EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get());
    // Without an output buffer this call only reports the largest size the signature can take. The
    // second call writes it and sets the true length, to which the string is then cut.
    EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(input.data()), input.size());
    std::string signature(length, '\0');
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(input.data()), input.size());
    signature.resize(length);
    // Flips bits in one middle byte. The mask is not zero, so the byte always changes: the token
    // keeps its shape and length but its signature no longer verifies.
    if (bad && !signature.empty()) signature[signature.size() / 2] ^= 0x5a;
    return signature;
  }

  bool verify_signature(std::string_view input, std::string_view signature) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // OpenSSL returns 1 for a match, 0 for a mismatch and possibly a negative value for an error,
    // so anything but 1 must count as a failure.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(input.data()), input.size()) == 1;
  }

  // Builds a JWT for the session, using the token settings in force at this moment, and adds it to
  // the issued list.
  std::string access_token(const std::string& issuer, const std::string& sid, const Session& session) {
    auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                   .count();
    // An expired token ended an hour ago whatever the lifetime says, although its iat below is
    // still the present time. Otherwise a lifetime of 300 puts exp 300 seconds after iat.
    std::int64_t exp = tokens.expired ? now - 3600 : now + static_cast<std::int64_t>(tokens.lifetime_seconds);
    Json header{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", kid}};
    Json claims = Json::object();
    claims["iss"] = issuer;
    claims["sub"] = session.user_id;
    claims["sid"] = sid;
    if (session.org_id) claims["org_id"] = *session.org_id;
    claims["iat"] = now;
    claims["exp"] = exp;
    // Random, so two tokens made for one session within the same second still differ.
    claims["jti"] = random_hex(8);
    // The signature covers this exact text, so the header and claims must not be serialized again
    // after signing.
    std::string input = b64url(header.dump()) + "." + b64url(claims.dump());
    std::string token = input + "." + b64url(sign(input, tokens.bad_signature));
    issued.push_back(token);
    return token;
  }

  // Does not spend the token it replaces; authenticate does that before calling here.
  std::string new_refresh_token(const std::string& sid) {
    std::string token = "rt_" + random_hex(24);
    refresh_tokens[token] = Refresh{sid, false};
    issued.push_back(token);
    return token;
  }
};

// ---- the server ----------------------------------------------------------------------------------

IdpStandin::IdpStandin(Seed seed)
    : seed_(std::move(seed)),
      impl_(std::make_unique<Impl>()),
      outside_(std::make_unique<OutsideProviders>([this] { return base_url(); })) {
  // Present from the start and also reported by the seed control route, so a test can use it
  // without registering a key first.
  outside_->add_linear_key(LinearKeySeed{std::string(kSeededLinearKey), "Velmoria Development", "velmoria-dev",
                                         {{"ENG", "Engineering"}, {"OPS", "Operations"}}});
}

Expected<std::unique_ptr<IdpStandin>, std::string> IdpStandin::start(StandinOptions options) {
  std::unique_ptr<IdpStandin> s(new IdpStandin(std::move(options.seed)));
  s->impl_->key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048)));
  if (!s->impl_->key) return std::unexpected("cannot make a signing key");
  // The key id is taken from a hash of the modulus, so it changes along with the key. The first 26
  // of the hash's 64 hex digits are used.
  s->impl_->kid = "sso_oidc_key_pair_" + text::sha256_hex(bn_param(s->impl_->key.get(), OSSL_PKEY_PARAM_RSA_N)).substr(0, 26);
  // Has to follow the key and its id, because workers read both without a lock as soon as requests
  // can arrive.
  TRY_VOID(s->serve(ServeOptions{.port = options.port}));
  return s;
}

IdpStandin::~IdpStandin() { stop(); }

void IdpStandin::refuse_control(httplib::Response& res, std::string_view why) {
  oauth_error(res, 400, "invalid_request", why);
}

// The exception's text is left out, so a client gets the same body whatever went wrong.
void IdpStandin::answer_failure(httplib::Response& res, std::string_view) {
  oauth_error(res, 500, "server_error", "stand-in failure");
}

// Returns a copy, which the caller can walk without the lock while users are being added.
Seed IdpStandin::seed() const {
  std::lock_guard lock(mutex_);
  return seed_;
}

void IdpStandin::sign_in_next_as(std::string user_id) {
  std::lock_guard lock(mutex_);
  impl_->next_user = std::move(user_id);
}

// Replaces a user with the same id and puts the new entry last. This can change the default
// sign-in, which is the first user: adding the first of two again makes the other one the default.
void IdpStandin::add_user(User user) {
  std::lock_guard lock(mutex_);
  std::erase_if(seed_.users, [&](const User& u) { return u.id == user.id; });
  seed_.users.push_back(std::move(user));
}

void IdpStandin::add_organization(Organization org) {
  std::lock_guard lock(mutex_);
  seed_.organizations.push_back(std::move(org));
}

// Applies to tokens made from now on. Those already issued keep the claims and signature they
// have.
void IdpStandin::set_tokens(TokenSettings settings) {
  std::lock_guard lock(mutex_);
  impl_->tokens = settings;
}

// Used up by the next authorize request that passes the parameter checks. One refused earlier for
// a bad parameter leaves it waiting.
void IdpStandin::fail_next_authorize(std::string error, std::string description) {
  std::lock_guard lock(mutex_);
  impl_->next_authorize_error = std::pair{std::move(error), std::move(description)};
}

// Ordered by session id, as the map is, and not by the time of logout.
std::vector<std::string> IdpStandin::revoked_sessions() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [sid, session] : impl_->sessions)
    if (session.revoked) out.push_back(sid);
  return out;
}

std::vector<std::string> IdpStandin::issued_tokens() const {
  std::lock_guard lock(mutex_);
  return impl_->issued;
}

std::optional<Json> IdpStandin::verify(std::string_view token) const {
  auto first = token.find('.');
  auto second = token.rfind('.');
  // Without a dot, first is npos; with a single dot, both searches find the same one. For "a.b.c"
  // they give 1 and 3, so the signed text is "a.b", the claims are "b" and the signature is "c".
  if (first == std::string_view::npos || second == first) return std::nullopt;
  auto signature = text::base64url_decode(token.substr(second + 1), text::Base64Mode::lenient);
  if (!signature || !impl_->verify_signature(token.substr(0, second), *signature)) return std::nullopt;
  auto claims = text::base64url_decode(token.substr(first + 1, second - first - 1), text::Base64Mode::lenient);
  if (!claims) return std::nullopt;
  auto parsed = parse_json(*claims);
  if (!parsed) return std::nullopt;
  return *parsed;
}

// Publishes only the public half of the key. The kid equals the one in each token's header, which
// is how a client finds the key to check with.
Json IdpStandin::jwks() const {
  Json key{{"alg", "RS256"},
           {"kty", "RSA"},
           {"use", "sig"},
           {"kid", impl_->kid},
           {"n", b64url(bn_param(impl_->key.get(), OSSL_PKEY_PARAM_RSA_N))},
           {"e", b64url(bn_param(impl_->key.get(), OSSL_PKEY_PARAM_RSA_E))}};
  return Json{{"keys", Json::array({key})}};
}

void IdpStandin::handle_route(const httplib::Request& req, httplib::Response& res) {
  // Asked first, so a path it handles does not reach the routes below.
  if (outside_->handle(req, res)) return;
  if (req.method == "GET" && req.path == "/user_management/authorize") return authorize(req, res);
  if (req.method == "POST" && req.path == "/user_management/authenticate") return authenticate(req, res);
  if (req.method == "POST" && req.path == "/user_management/sessions/logout") return logout(req, res);
  if (req.method == "GET" && req.path.starts_with("/sso/jwks/")) {
    // The prefix "/sso/jwks/" is 10 characters long, so what remains is the client id.
    if (req.path.substr(10) != seed_.client_id) return oauth_error(res, 404, "not_found", "unknown client");
    return reply_json(res, 200, jwks());
  }
  oauth_error(res, 404, "not_found", "Not Found");
}

// Signs a member in without showing a page and redirects back with a code. Once the parameters
// have passed, an injected error or a refused organization also travels by redirect, with the
// state returned so the client can match it to its request.
void IdpStandin::authorize(const httplib::Request& req, httplib::Response& res) {
  auto param = [&](const char* name) { return req.get_param_value(name); };
  std::string redirect = param("redirect_uri");
  std::string state = param("state");
  // Held to the end, because user below points into seed_.users and add_user could move or erase
  // that element.
  std::lock_guard lock(mutex_);
  // Problems with the request itself are shown on the page: the redirect target is not trusted yet.
  if (param("client_id") != seed_.client_id) return oauth_error(res, 400, "invalid_client", "unknown client_id");
  if (redirect.empty() || redirect.find("://") == std::string::npos)
    return oauth_error(res, 400, "invalid_request", "redirect_uri required");
  if (param("response_type") != "code") return oauth_error(res, 400, "unsupported_response_type", "code only");
  if (state.empty()) return oauth_error(res, 400, "invalid_request", "state required");
  if (param("code_challenge_method") != "S256" || param("code_challenge").size() != 43)
    return oauth_error(res, 400, "invalid_request", "PKCE S256 with a 43-character challenge required");

  // A target ending in "/cb" continues with "?code=", while one ending in "/cb?x=1" already has a
  // query and continues with "&code=".
  std::string separator = redirect.find('?') == std::string::npos ? "?" : "&";
  if (impl_->next_authorize_error) {
    // The exchange empties the setting as it reads it, so the client's next attempt goes through
    // normally.
    auto [error, description] = *std::exchange(impl_->next_authorize_error, std::nullopt);
    res.status = 302;
    res.set_header("Location", redirect + separator + "error=" + text::percent_encode(error) +
                                   "&error_description=" + text::percent_encode(description) + "&state=" + text::percent_encode(state));
    return;
  }
  const User* user = nullptr;
  // The member is chosen by login hint, then by the id set for the next sign-in, then as the first
  // in the seed. A hint or id that matches nobody falls through to the next choice instead of
  // failing. Emails are compared without regard to ASCII case.
  std::string hint = text::ascii_lower(param("login_hint"));
  for (const auto& u : seed_.users)
    if (!hint.empty() && text::ascii_lower(u.email) == hint) user = &u;
  if (!user && impl_->next_user)
    for (const auto& u : seed_.users)
      if (u.id == *impl_->next_user) user = &u;
  if (!user && !seed_.users.empty()) user = &seed_.users.front();
  if (!user) return oauth_error(res, 400, "invalid_request", "no member to sign in");

  std::optional<std::string> org;
  // The organization is taken from the request alone. Without one, the session has no organization
  // and its tokens carry no org_id, even if the member belongs to some.
  if (std::string wanted = param("organization_id"); !wanted.empty()) {
    if (std::find(user->organizations.begin(), user->organizations.end(), wanted) == user->organizations.end()) {
      res.status = 302;
      res.set_header("Location", redirect + separator + "error=access_denied&error_description=" +
                                     text::percent_encode("the member does not belong to that organization") +
                                     "&state=" + text::percent_encode(state));
      return;
    }
    org = wanted;
  }
  std::string code = random_hex(16);
  // Stores the redirect target and the challenge exactly as received, since the exchange compares
  // them as plain text.
  impl_->codes[code] =
      Impl::Code{redirect, param("code_challenge"), user->id, org, std::chrono::steady_clock::now(), false};
  res.status = 302;
  res.set_header("Location", redirect + separator + "code=" + code + "&state=" + text::percent_encode(state));
}

// Both grants come down to a session id, and the part after them builds the reply from that
// session in the same way. A refused code or refresh token returns before anything is marked as
// used.
void IdpStandin::authenticate(const httplib::Request& req, httplib::Response& res) {
  auto parsed = parse_json(req.body);
  if (!parsed || !parsed->is_object()) return oauth_error(res, 400, "invalid_request", "a JSON body is required");
  const Json& body = *parsed;
  // A field that is missing or not a string reads as empty, so it meets the same refusal as a
  // wrong value and does not throw.
  auto text_of = [&](const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  // Covers the checks and the marking as one step, so two simultaneous requests with the same code
  // or refresh token cannot both succeed.
  std::lock_guard lock(mutex_);
  if (text_of("client_id") != seed_.client_id) return oauth_error(res, 401, "invalid_client", "unknown client_id");
  std::string grant = text_of("grant_type");
  std::string sid;
  if (grant == "authorization_code") {
    auto it = impl_->codes.find(text_of("code"));
    if (it == impl_->codes.end()) return oauth_error(res, 400, "invalid_grant", "unknown authorization code");
    Impl::Code& code = it->second;
    if (code.used) return oauth_error(res, 400, "invalid_grant", "authorization code already used");
    if (std::chrono::steady_clock::now() - code.created > kCodeLifetime)
      return oauth_error(res, 400, "invalid_grant", "authorization code expired");
    if (text_of("redirect_uri") != code.redirect_uri)
      return oauth_error(res, 400, "invalid_grant", "redirect_uri does not match the authorization request");
    if (s256_challenge(text_of("code_verifier")) != code.challenge) return oauth_error(res, 400, "invalid_grant", "PKCE verification failed");
    // Set only after all the checks, so an attempt with the wrong verifier or redirect target does
    // not spend the code.
    code.used = true;
    sid = "session_" + random_hex(12);
    impl_->sessions[sid] = Impl::Session{code.user_id, code.org_id, false};
  } else if (grant == "refresh_token") {
    auto it = impl_->refresh_tokens.find(text_of("refresh_token"));
    if (it == impl_->refresh_tokens.end() || it->second.used)
      return oauth_error(res, 400, "invalid_grant", "refresh token is invalid or was already used");
    // The entry exists already: refresh tokens are made only for sessions stored here, and
    // sessions are not erased.
    Impl::Session& session = impl_->sessions[it->second.sid];
    if (session.revoked) return oauth_error(res, 400, "invalid_grant", "session has ended");
    if (std::string wanted = text_of("organization_id"); !wanted.empty()) {
      const User* user = nullptr;
      for (const auto& u : seed_.users)
        if (u.id == session.user_id) user = &u;
      if (!user || std::find(user->organizations.begin(), user->organizations.end(), wanted) == user->organizations.end())
        return oauth_error(res, 403, "organization_membership_required", "the member does not belong to that organization");
      // Switches the session itself, so later refreshes that name no organization stay in this
      // one. A refused switch has returned by now, with the refresh token still unused.
      session.org_id = wanted;
    }
    // Each refresh token works once. If R1 is traded for R2, sending R1 again gets invalid_grant,
    // while R2 continues the same session.
    it->second.used = true;
    sid = it->second.sid;
  } else {
    return oauth_error(res, 400, "unsupported_grant_type", "authorization_code or refresh_token");
  }

  const Impl::Session& session = impl_->sessions[sid];
  const User* user = nullptr;
  for (const auto& u : seed_.users)
    if (u.id == session.user_id) user = &u;
  if (!user) return oauth_error(res, 400, "invalid_grant", "the member no longer exists");
  Json reply = Json::object();
  Json user_json{{"object", "user"}, {"id", user->id}, {"email", user->email}, {"email_verified", true}};
  // Sent as null when there is no first name, so the field is present either way.
  user_json["first_name"] = user->first_name ? Json(*user->first_name) : Json(nullptr);
  reply["user"] = std::move(user_json);
  if (session.org_id) reply["organization_id"] = *session.org_id;
  reply["access_token"] = impl_->access_token(base_url(), sid, session);
  reply["refresh_token"] = impl_->new_refresh_token(sid);
  // Reports the configured lifetime even when the token was made as already expired, so the two
  // can disagree.
  if (impl_->tokens.include_expires_in) reply["expires_in"] = impl_->tokens.lifetime_seconds;
  reply["authentication_method"] = grant == "refresh_token" ? "RefreshToken" : "Password";
  reply_json(res, 200, reply);
}

// Ends the session named by the bearer token. Later refreshes for it are refused, but access
// tokens already issued still pass verify, so repeating a logout gets the same 200 answer.
void IdpStandin::logout(const httplib::Request& req, httplib::Response& res) {
  std::string authorization = req.get_header_value("Authorization");
  if (!authorization.starts_with("Bearer ")) return oauth_error(res, 401, "invalid_token", "bearer token required");
  // Skips the 7 characters of "Bearer ", the space included.
  auto claims = verify(std::string_view(authorization).substr(7));
  if (!claims || !claims->contains("sid")) return oauth_error(res, 401, "invalid_token", "token does not verify");
  std::lock_guard lock(mutex_);
  auto it = impl_->sessions.find((*claims)["sid"].get<std::string>());
  if (it == impl_->sessions.end()) return oauth_error(res, 401, "invalid_token", "unknown session");
  it->second.revoked = true;
  reply_json(res, 200, Json::object());
}

// Each route tests its body along with its name, so a known route with an unusable body drops
// through to the 404 at the end.
void IdpStandin::handle_own_control(std::string_view what, const Json& body, const httplib::Request& req,
                                    httplib::Response& res) {
  if (outside_->handle_control(what, body, req, res)) return;
  if (what == "next-user" && req.method == "POST" && body.contains("user_id") && body["user_id"].is_string()) {
    sign_in_next_as(body["user_id"].get<std::string>());
    return reply_ok(res);
  }
  // A person of the organisations named, such as an invitee who accepted a seat.
  if (what == "users" && req.method == "POST" && body.is_object() && body.contains("id") && body["id"].is_string() &&
      body.contains("email") && body["email"].is_string()) {
    User user{body["id"].get<std::string>(), body["email"].get<std::string>(), std::nullopt, {}};
    if (body.contains("first_name") && body["first_name"].is_string()) user.first_name = body["first_name"].get<std::string>();
    // Entries that are not strings are skipped, and a missing list leaves the user without
    // organizations.
    for (const auto& org : body.value("organizations", Json::array()))
      if (org.is_string()) user.organizations.push_back(org.get<std::string>());
    add_user(std::move(user));
    return reply_ok(res);
  }
  if (what == "tokens" && req.method == "POST" && body.is_object()) {
    // A field left out goes back to the value given here instead of keeping its earlier setting.
    // Posting {"expired": true} therefore also returns the lifetime to 300 seconds, and an empty
    // object undoes all four settings.
    TokenSettings settings;
    settings.lifetime_seconds = body.value("lifetime_seconds", std::uint64_t{300});
    settings.expired = body.value("expired", false);
    settings.bad_signature = body.value("bad_signature", false);
    settings.include_expires_in = body.value("include_expires_in", false);
    set_tokens(settings);
    return reply_ok(res);
  }
  if (what == "authorize-error" && req.method == "POST" && body.contains("error") && body["error"].is_string()) {
    fail_next_authorize(body["error"].get<std::string>(), body.value("error_description", ""));
    return reply_ok(res);
  }
  if (what == "seed" && req.method == "GET") {
    // Includes users and organizations added since the start, because add_user and
    // add_organization write to the same seed.
    Seed s = seed();
    Json orgs = Json::array(), users = Json::array();
    for (const auto& o : s.organizations) orgs.push_back(Json{{"id", o.id}, {"name", o.name}});
    for (const auto& u : s.users)
      users.push_back(Json{{"id", u.id}, {"email", u.email}, {"organizations", u.organizations}});
    return reply_json(res, 200,
                      Json{{"client_id", s.client_id},
                           {"organizations", orgs},
                           {"users", users},
                           {"linear_key", std::string(kSeededLinearKey)}});
  }
  oauth_error(res, 404, "not_found", "unknown control route");
}

}  // namespace velmoria::standin::idp
