// The remote OAuth client: the loopback redirect rule, pinned discovery, registration, the
// authorization URL, the code exchange, the refresh and the keychain form of a credential.
#include <gtest/gtest.h>

#include <functional>

#include "auth/pkce.h"
#include "core/json.h"
#include "remote_oauth_fixture.h"
#include "runtime/http.h"
#include "standins/idp/idp_standin.h"

namespace velmoria::auth {
namespace {

using namespace std::chrono_literals;
using test::kIssuer;
using test::kMcp;
using test::kStart;
using test::OAuthWorld;
using K = RemoteOAuthErrorKind;

// A redirect that fulfils the loopback rule. Nothing has to listen there, because the tests only
// read it from a Location header.
constexpr std::string_view kRedirect = "http://127.0.0.1:4567/oauth/callback";

// Metadata that passes discovery as it stands, so a test can spoil a single member and know what
// caused the refusal.
Json resource_metadata() {
  return Json{{"resource", kMcp},
              {"authorization_servers", Json::array({kIssuer})},
              {"bearer_methods_supported", Json::array({"header"})},
              {"scopes_supported", Json::array({"mcp"})}};
}

// Server metadata with the endpoints at their pinned paths. offline decides only whether
// offline_access is among the scopes, which in turn changes the requested scope and the prompt.
Json server_metadata(bool offline = true) {
  std::string issuer(kIssuer);
  Json scopes = offline ? Json::array({"mcp", "offline_access"}) : Json::array({"mcp"});
  return Json{{"issuer", issuer},
              {"authorization_endpoint", issuer + "/oauth2/authorize"},
              {"token_endpoint", issuer + "/oauth2/token"},
              {"registration_endpoint", issuer + "/oauth2/register"},
              {"code_challenge_methods_supported", Json::array({"S256"})},
              {"token_endpoint_auth_methods_supported", Json::array({"none"})},
              {"grant_types_supported", Json::array({"authorization_code", "refresh_token"})},
              {"response_types_supported", Json::array({"code"})},
              {"scopes_supported", scopes}};
}

// Repeats the one redirect that was sent and names a public client, which is what begin requires
// of a registration.
Json registration_reply() {
  return Json{{"client_id", "client-1"},
              {"redirect_uris", Json::array({kRedirect})},
              {"token_endpoint_auth_method", "none"}};
}

// Queues one reply for each of the three requests of a begin. If the begin stops early, the rest
// stay in their queues.
void script_discovery(OAuthWorld& w, const Json& resource, const Json& server, const Json& registration) {
  w.http.answer_json(w.setting.endpoints.resource_metadata_url, resource.dump());
  w.http.answer_json(w.setting.endpoints.server_metadata_url, server.dump());
  w.http.answer_json(w.setting.endpoints.registration_endpoint, registration.dump());
}

// Runs a successful begin and then clears the sent requests, so the calling test counts only its
// own.
PendingAuth begun(OAuthWorld& w) {
  script_discovery(w, resource_metadata(), server_metadata(), registration_reply());
  auto pending = begin_with_http(w.http, w.setting, kRedirect);
  // ADD_FAILURE is used because ASSERT_TRUE can't leave a function that returns a value. The
  // caller gets an empty PendingAuth and the test is marked as failed.
  if (!pending) ADD_FAILURE() << pending.error().display();
  w.http.sent.clear();
  return pending ? std::move(*pending) : PendingAuth{};
}

// With refresh set to nullopt the member is left out altogether, as in a reply from a server that
// does not rotate the token.
std::string token_reply(std::string_view access = "access-1", std::optional<std::string_view> refresh = "refresh-1",
                        std::uint64_t expires_in = 3600) {
  Json j{{"access_token", access}, {"token_type", "Bearer"}, {"expires_in", expires_in}};
  if (refresh) j["refresh_token"] = *refresh;
  return j.dump();
}

// Splits "a=1&b=2" into its raw pairs.
std::vector<std::pair<std::string, std::string>> raw_pairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t i = 0;
  while (i <= query.size()) {
    auto end = query.find('&', i);
    // The last pair has no "&" after it and ends with the query. Names and values stay
    // percent-encoded, so the tests can compare the encoding itself.
    if (end == std::string_view::npos) end = query.size();
    auto piece = query.substr(i, end - i);
    auto eq = piece.find('=');
    out.emplace_back(std::string(piece.substr(0, eq)), std::string(piece.substr(eq + 1)));
    i = end + 1;
  }
  return out;
}

// ---- the loopback redirect rule --------------------------------------------------------------------

TEST(RemoteOAuthRedirect, AcceptsOnlyCanonicalLoopbackHttpWithAHighPortAndAPath) {
  std::string long_ok = "http://127.0.0.1:1024/";
  // The start is 22 characters long, so 2026 letters bring the URI to 2048, the longest accepted
  // length. The table adds one more letter to exceed it.
  long_ok += std::string(2048 - long_ok.size(), 'a');
  ASSERT_EQ(long_ok.size(), 2048u);
  // Besides the length, the rows fix the lowest port at 1024 and demand a path beyond "/" and a
  // literal loopback address. A spelling that a URL parser would tidy up, such as an upper-case
  // scheme or "/a/../oauth", is refused and not corrected.
  struct Case {
    std::string uri;
    bool accepted;
  } cases[] = {
      {"http://127.0.0.1:1024/oauth/callback", true},
      {"http://[::1]:50000/cb", true},
      {long_ok, true},
      {long_ok + "a", false},
      {"http://127.0.0.1:1023/oauth/callback", false},
      {"http://127.0.0.1:80/oauth/callback", false},
      {"http://127.0.0.1/oauth/callback", false},
      {"https://127.0.0.1:1024/oauth/callback", false},
      {"http://localhost:1024/oauth/callback", false},
      {"http://127.0.0.1:1024/oauth/callback?x=1", false},
      {"http://127.0.0.1:1024/oauth/callback#frag", false},
      {"http://user@127.0.0.1:1024/oauth/callback", false},
      {"http://user:pw@127.0.0.1:1024/oauth/callback", false},
      {"http://127.0.0.1:1024/", false},
      {"HTTP://127.0.0.1:1024/oauth/callback", false},
      {"http://127.0.0.1:1024", false},
      {"http://127.0.0.1:1024/a/../oauth", false},  // not in canonical form
      {"http://127.0.0.1:1024/caf\xc3\xa9", false},
      {"http://127.0.0.2:1024/cb", false},
      {"http://127.0.0.1:99999/cb", false},
      {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) {
    auto result = validate_redirect(c.uri);
    EXPECT_EQ(result.has_value(), c.accepted) << c.uri.substr(0, 80);
    // The second test on result keeps error() from being called on a value when a URI is accepted
    // against expectation.
    if (!c.accepted && !result) { EXPECT_EQ(result.error().kind, K::InvalidUrl) << c.uri.substr(0, 80); }
  }
}

// ---- begin -------------------------------------------------------------------------------------------

TEST(RemoteOAuthBegin, DiscoversRegistersAndBuildsTheAuthorizationUrlInOrder) {
  for (bool offline : {true, false}) {
    SCOPED_TRACE(offline ? "offline_access offered" : "no offline_access");
    OAuthWorld w;
    script_discovery(w, resource_metadata(), server_metadata(offline), registration_reply());
    // Moves the time on between making the world and the begin, so created_at shows that the clock
    // is read during begin.
    w.clock->advance(5s);
    auto pending = begin_with_http(w.http, w.setting, kRedirect);
    ASSERT_TRUE(pending) << pending.error().display();
    std::string scope = offline ? "mcp offline_access" : "mcp";

    // Resource metadata, server metadata, registration: each step depends on the one before having
    // been accepted.
    ASSERT_EQ(w.http.sent.size(), 3u);
    EXPECT_EQ(w.http.sent[0].method, OAuthMethod::Get);
    EXPECT_EQ(w.http.sent[0].url, "https://mcp.notes.test/.well-known/oauth-protected-resource/mcp");
    EXPECT_EQ(w.http.sent[1].url, "https://auth.notes.test/.well-known/oauth-authorization-server");
    EXPECT_EQ(w.http.sent[2].method, OAuthMethod::Post);
    EXPECT_EQ(w.http.sent[2].url, "https://auth.notes.test/oauth2/register");
    EXPECT_EQ(w.http.sent[2].content_type, "application/json");
    // Compares the whole body as text, so members, their order and the scope are all fixed. The
    // scope asks for offline_access only if the server offered it.
    EXPECT_EQ(w.http.sent[2].body,
              R"({"client_name":"Velmoria Studio","grant_types":["authorization_code","refresh_token"],)"
              R"("redirect_uris":["http://127.0.0.1:4567/oauth/callback"],"response_types":["code"],"scope":")" +
                  scope + R"(","token_endpoint_auth_method":"none"})");

    EXPECT_EQ(pending->client_id, "client-1");
    EXPECT_EQ(pending->redirect_uri, kRedirect);
    EXPECT_EQ(pending->created_at, kStart + 5);
    // PKCE allows a verifier of 43 to 128 characters, and 86 lies within that.
    EXPECT_EQ(pending->state.size(), 86u);
    EXPECT_EQ(pending->code_verifier.size(), 86u);
    // The state travels in the browser's URL while the verifier must not, so the two have to be
    // separate values.
    EXPECT_NE(pending->state.view(), pending->code_verifier.view());

    std::string prefix = "https://auth.notes.test/oauth2/authorize?";
    ASSERT_TRUE(pending->authorize_url.starts_with(prefix));
    auto pairs = raw_pairs(std::string_view(pending->authorize_url).substr(prefix.size()));
    // The pairs are compared in order and still encoded: ":" and "/" appear as %3A and %2F, and
    // the space between two scopes as "+". The URL carries the challenge computed from the
    // verifier, not the verifier itself.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"response_type", "code"},
        {"client_id", "client-1"},
        {"redirect_uri", "http%3A%2F%2F127.0.0.1%3A4567%2Foauth%2Fcallback"},
        {"state", std::string(pending->state.view())},
        {"code_challenge", pkce_challenge(pending->code_verifier.view())},
        {"code_challenge_method", "S256"},
        {"resource", "https%3A%2F%2Fmcp.notes.test%2Fmcp"},
        {"scope", offline ? "mcp+offline_access" : "mcp"},
    };
    // Consent is asked for only together with offline access; otherwise the URL has no prompt at
    // all.
    if (offline) expected.emplace_back("prompt", "consent");
    EXPECT_EQ(pairs, expected);
  }
}

TEST(RemoteOAuthBegin, EveryBeginDrawsANewStateAndVerifier) {
  OAuthWorld w;
  PendingAuth first = begun(w);
  // begun queues new replies each time, so the same world can go through a second complete begin.
  PendingAuth second = begun(w);
  EXPECT_NE(first.state.view(), second.state.view());
  EXPECT_NE(first.code_verifier.view(), second.code_verifier.view());
}

TEST(RemoteOAuthBegin, ARefusedRedirectSendsNothing) {
  OAuthWorld w;
  // All replies are ready, so nothing but the redirect, which uses a host name instead of an
  // address, can stop this begin.
  script_discovery(w, resource_metadata(), server_metadata(), registration_reply());
  auto pending = begin_with_http(w.http, w.setting, "http://localhost:4567/cb");
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().kind, K::InvalidUrl);
  // The redirect is checked before the first request, so no client is registered for one that
  // would be refused anyway.
  EXPECT_TRUE(w.http.sent.empty());
}

TEST(RemoteOAuthBegin, DiscoveryThatDiffersFromThePinnedValuesIsUntrusted) {
  using Edit = std::function<void(Json& resource, Json& server)>;
  // A count of 1 means the resource metadata was refused, and 2 the server metadata, so
  // registration is never reached. Values are compared as exact text: even a trailing slash on the
  // resource or issuer is a difference. A null edit marks the case that needs hand-made text.
  struct Case {
    std::string name;
    Edit edit;
    std::size_t requests;  // how far the begin got
  } cases[] = {
      {"two authorization servers",
       [](Json& r, Json&) { r["authorization_servers"].push_back("https://other.test"); }, 1},
      {"resource with a trailing slash", [](Json& r, Json&) { r["resource"] = std::string(kMcp) + "/"; }, 1},
      {"no scopes_supported", [](Json& r, Json&) { r.erase("scopes_supported"); }, 1},
      {"no header bearer method", [](Json& r, Json&) { r["bearer_methods_supported"] = Json::array({"body"}); }, 1},
      {"resource not an object", [](Json& r, Json&) { r = Json::array(); }, 1},
      {"resource member repeated", nullptr, 1},
      {"token endpoint on another path",
       [](Json&, Json& s) { s["token_endpoint"] = std::string(kIssuer) + "/token"; }, 2},
      {"issuer differs", [](Json&, Json& s) { s["issuer"] = std::string(kIssuer) + "/"; }, 2},
      {"registration endpoint missing", [](Json&, Json& s) { s.erase("registration_endpoint"); }, 2},
      {"no S256", [](Json&, Json& s) { s["code_challenge_methods_supported"] = Json::array({"plain"}); }, 2},
      {"no public clients",
       [](Json&, Json& s) { s["token_endpoint_auth_methods_supported"] = Json::array({"client_secret_basic"}); }, 2},
      {"no refresh grant", [](Json&, Json& s) { s["grant_types_supported"] = Json::array({"authorization_code"}); },
       2},
      {"no code response", [](Json&, Json& s) { s["response_types_supported"] = Json::array({"token"}); }, 2},
      {"a list holding a number", [](Json&, Json& s) { s["response_types_supported"] = Json::array({"code", 1}); },
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OAuthWorld w;
    Json resource = resource_metadata(), server = server_metadata();
    if (c.edit) {
      c.edit(resource, server);
      script_discovery(w, resource, server, registration_reply());
    } else {
      std::string repeated = resource.dump();
      // A Json object can't hold the same member twice, so the repeated one is inserted into the
      // text, right after the opening brace.
      repeated.insert(1, R"("resource":"https://mcp.notes.test/mcp",)");
      script_discovery(w, Json::object(), server, registration_reply());
      // Starting with a new ScriptedHttp drops the replies queued above. Otherwise the text with
      // the repeated member would be second in its queue and never be read.
      w.http = test::ScriptedHttp();
      w.http.answer_json(w.setting.endpoints.resource_metadata_url, repeated);
    }
    auto pending = begin_with_http(w.http, w.setting, kRedirect);
    ASSERT_FALSE(pending);
    EXPECT_EQ(pending.error().kind, K::UntrustedServer);
    EXPECT_EQ(w.http.sent.size(), c.requests) << "no request after the refused step";
  }
}

TEST(RemoteOAuthBegin, UnknownMetadataMembersAreIgnored) {
  OAuthWorld w;
  Json resource = resource_metadata(), server = server_metadata();
  resource["resource_name"] = "Notes";
  // The extra URL points to another host and is still accepted, because only the members the
  // client uses are compared. The keychain form is stricter and refuses unknown members.
  server["jwks_uri"] = "https://elsewhere.test/jwks";
  script_discovery(w, resource, server, registration_reply());
  EXPECT_TRUE(begin_with_http(w.http, w.setting, kRedirect));
}

TEST(RemoteOAuthBegin, RegistrationRepliesAreChecked) {
  using Edit = std::function<void(Json&)>;
  // No error means the registration is accepted. The redirect list has to hold exactly the one
  // that was sent, so even an additional entry leads to refusal.
  struct Case {
    std::string name;
    Edit edit;
    std::optional<K> error;
  } cases[] = {
      {"a client secret is dropped", [](Json& r) { r["client_secret"] = "s3cret"; }, std::nullopt},
      {"two redirect URIs", [](Json& r) { r["redirect_uris"].push_back("http://127.0.0.1:4567/other"); },
       K::RegistrationRefused},
      {"another redirect URI", [](Json& r) { r["redirect_uris"] = Json::array({"http://127.0.0.1:4568/cb"}); },
       K::RegistrationRefused},
      {"a confidential client", [](Json& r) { r["token_endpoint_auth_method"] = "client_secret_post"; },
       K::RegistrationRefused},
      {"a client id with a space", [](Json& r) { r["client_id"] = "client 1"; }, K::RegistrationRefused},
      {"a client id of 513 bytes", [](Json& r) { r["client_id"] = std::string(513, 'c'); }, K::RegistrationRefused},
      {"no client id", [](Json& r) { r.erase("client_id"); }, K::RegistrationRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OAuthWorld w;
    Json registration = registration_reply();
    c.edit(registration);
    script_discovery(w, resource_metadata(), server_metadata(), registration);
    auto pending = begin_with_http(w.http, w.setting, kRedirect);
    if (!c.error) {
      ASSERT_TRUE(pending);
      // An unasked client secret does not spoil the registration, but it must not find its way
      // into the URL that the browser opens.
      EXPECT_EQ(pending->authorize_url.find("s3cret"), std::string::npos);
    } else {
      ASSERT_FALSE(pending);
      EXPECT_EQ(pending.error().kind, *c.error);
    }
  }
}

TEST(RemoteOAuthBegin, ExchangeErrorsComeBackUnchanged) {
  OAuthWorld w;
  // Only the first request has an answer, a 503. It has to come back with its status and not be
  // turned into UntrustedServer, so a caller can tell an outage from a mismatch.
  w.http.answer(w.setting.endpoints.resource_metadata_url, std::unexpected(RemoteOAuthError::http_status(503)));
  auto pending = begin_with_http(w.http, w.setting, kRedirect);
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error(), RemoteOAuthError::http_status(503));
}

// ---- account selection ------------------------------------------------------------------------------

TEST(RemoteOAuthAccountSelection, LeavesOnePromptPairLastAndIsIdempotent) {
  // Both forms are needed: with offline access there is already a prompt to replace, without it
  // one has to be added.
  for (bool offline : {true, false}) {
    OAuthWorld w;
    script_discovery(w, resource_metadata(), server_metadata(offline), registration_reply());
    auto pending = begin_with_http(w.http, w.setting, kRedirect);
    ASSERT_TRUE(pending);
    std::string before = pending->authorize_url;
    ASSERT_TRUE(pending->request_account_selection());
    std::string once = pending->authorize_url;
    // select_account comes before consent, in a single prompt value joined by "+", and not as two
    // prompt parameters.
    std::string expected_tail = offline ? "&prompt=select_account+consent" : "&prompt=select_account";
    EXPECT_TRUE(once.ends_with(expected_tail)) << once;
    // Without a prompt, find answers npos and substr then keeps the whole URL, so the comparison
    // below works in both rounds.
    std::string without_prompt = before.substr(0, before.find("&prompt="));
    EXPECT_EQ(once, without_prompt + expected_tail);
    // The second call finds its own prompt in place and must not add select_account again.
    ASSERT_TRUE(pending->request_account_selection());
    EXPECT_EQ(pending->authorize_url, once);
  }
}

TEST(RemoteOAuthAccountSelection, AnUnparsableUrlIsLeftAsItWas) {
  PendingAuth pending;
  pending.authorize_url = "not a url";
  auto result = pending.request_account_selection();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, K::InvalidUrl);
  // The URL changes only once it could be parsed, so a failed call leaves nothing half edited.
  EXPECT_EQ(pending.authorize_url, "not a url");
}

// ---- finish -------------------------------------------------------------------------------------------

TEST(RemoteOAuthFinish, ExchangesTheCodeWithTheVerifierAndResource) {
  OAuthWorld w;
  PendingAuth pending = begun(w);
  // Copied out beforehand, because pending is moved into finish_with_http and views into it could
  // no longer be used.
  std::string state(pending.state.view()), verifier(pending.code_verifier.view());
  w.http.answer_json(w.setting.endpoints.token_endpoint, token_reply());
  // 600 seconds is the oldest age still accepted; the table in the next test shows 601 being
  // refused.
  w.clock->advance(600s);
  auto credential = finish_with_http(w.http, w.setting, std::move(pending), "code-1", state);
  ASSERT_TRUE(credential) << credential.error().display();
  ASSERT_EQ(w.http.sent.size(), 1u);
  EXPECT_EQ(w.http.sent[0].url, "https://auth.notes.test/oauth2/token");
  EXPECT_EQ(w.http.sent[0].content_type, "application/x-www-form-urlencoded");
  // The body is compared whole, including field order and encoding. The redirect has to be the
  // same as in the authorization URL, and the verifier belongs to the challenge sent there.
  EXPECT_EQ(w.http.sent[0].body, "grant_type=authorization_code&code=code-1&client_id=client-1&redirect_uri=http%3A%2F%2F"
                                 "127.0.0.1%3A4567%2Foauth%2Fcallback&code_verifier=" +
                                     verifier + "&resource=https%3A%2F%2Fmcp.notes.test%2Fmcp");
  EXPECT_EQ(credential->client_id, "client-1");
  EXPECT_EQ(credential->access_token.view(), "access-1");
  ASSERT_TRUE(credential->refresh_token);
  EXPECT_EQ(credential->refresh_token->view(), "refresh-1");
  // The lifetime counts from the exchange and not from the begin: 1700000000 + 600 + 3600 =
  // 1700004200.
  EXPECT_EQ(credential->expires_at, kStart + 600 + 3600);
}

TEST(RemoteOAuthFinish, RefusesBeforeSendingAnything) {
  using Tamper = std::function<void(OAuthWorld&, PendingAuth&, std::string& code, std::string& state)>;
  // Each tamper changes one thing in an otherwise valid exchange. A clock one second behind
  // created_at counts as expired too, since the age can't be worked out.
  struct Case {
    std::string name;
    Tamper tamper;
    K error;
  } cases[] = {
      {"601 seconds later", [](OAuthWorld& w, PendingAuth&, std::string&, std::string&) { w.clock->advance(601s); },
       K::AuthorizationExpired},
      {"a clock gone back", [](OAuthWorld& w, PendingAuth&, std::string&, std::string&) { w.clock->advance(-1s); },
       K::AuthorizationExpired},
      {"a state differing in its last byte",
       [](OAuthWorld&, PendingAuth&, std::string&, std::string& s) { s.back() = s.back() == 'A' ? 'B' : 'A'; },
       K::StateMismatch},
      {"a state one byte shorter", [](OAuthWorld&, PendingAuth&, std::string&, std::string& s) { s.pop_back(); },
       K::StateMismatch},
      {"an empty code", [](OAuthWorld&, PendingAuth&, std::string& c, std::string&) { c.clear(); }, K::InvalidCode},
      {"a code with a space", [](OAuthWorld&, PendingAuth&, std::string& c, std::string&) { c = "a b"; },
       K::InvalidCode},
      {"a code of 4097 bytes",
       [](OAuthWorld&, PendingAuth&, std::string& c, std::string&) { c = std::string(4097, 'c'); }, K::InvalidCode},
      {"a pending redirect that breaks the rule",
       [](OAuthWorld&, PendingAuth& p, std::string&, std::string&) { p.redirect_uri = "http://127.0.0.1:80/cb"; },
       K::InvalidUrl},
      {"a clock before the epoch",
       [](OAuthWorld& w, PendingAuth&, std::string&, std::string&) {
         // Ten seconds before the epoch can't be given as an unsigned number of seconds, so the
         // answer is Clock and not AuthorizationExpired.
         w.clock->set(std::chrono::system_clock::time_point(-10s));
       },
       K::Clock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OAuthWorld w;
    PendingAuth pending = begun(w);
    // The code and state stand for what the browser brings back. They are copies, so a tamper can
    // make them differ from the pending values.
    std::string code = "code-1", state(pending.state.view());
    // A good token reply is waiting, so only the client's own checks can make the call fail.
    w.http.answer_json(w.setting.endpoints.token_endpoint, token_reply());
    c.tamper(w, pending, code, state);
    auto credential = finish_with_http(w.http, w.setting, std::move(pending), code, state);
    ASSERT_FALSE(credential);
    EXPECT_EQ(credential.error().kind, c.error);
    // Refusing before the request matters because the server would otherwise receive a code that
    // this client already knows it must not redeem.
    EXPECT_TRUE(w.http.sent.empty());
  }
}

TEST(RemoteOAuthFinish, AFourHundredFromTheTokenEndpointKeepsItsStatus) {
  OAuthWorld w;
  PendingAuth pending = begun(w);
  std::string state(pending.state.view());
  w.http.answer(w.setting.endpoints.token_endpoint, std::unexpected(RemoteOAuthError::http_status(400)));
  auto credential = finish_with_http(w.http, w.setting, std::move(pending), "code-1", state);
  ASSERT_FALSE(credential);
  // The status survives, so a caller can see that the server refused the code and that it was no
  // transport failure.
  EXPECT_EQ(credential.error(), RemoteOAuthError::http_status(400));
}

// ---- token replies -----------------------------------------------------------------------------------

TEST(RemoteOAuthTokenReply, ChecksTypeTokensLifetimeAndResource) {
  // The longest lifetime is 366 days, 366 * 86400 = 31622400 seconds, and one more is refused. The
  // type ignores case, and the resource may be missing but must match if present. A null refresh
  // token counts as absent while an empty one is an error.
  struct Case {
    std::string name;
    Json reply;
    bool accepted;
  } cases[] = {
      {"bearer in lower case", {{"access_token", "a"}, {"token_type", "bearer"}, {"expires_in", 60}}, true},
      {"another token type", {{"access_token", "a"}, {"token_type", "mac"}, {"expires_in", 60}}, false},
      {"zero lifetime", {{"access_token", "a"}, {"token_type", "Bearer"}, {"expires_in", 0}}, false},
      {"366 days", {{"access_token", "a"}, {"token_type", "Bearer"}, {"expires_in", 31622400}}, true},
      {"a second more", {{"access_token", "a"}, {"token_type", "Bearer"}, {"expires_in", 31622401}}, false},
      {"a negative lifetime", {{"access_token", "a"}, {"token_type", "Bearer"}, {"expires_in", -5}}, false},
      {"a fractional lifetime", {{"access_token", "a"}, {"token_type", "Bearer"}, {"expires_in", 1.5}}, false},
      {"the resource",
       {{"access_token", "a"}, {"token_type", "Bearer"}, {"expires_in", 60}, {"resource", kMcp}},
       true},
      {"another resource",
       {{"access_token", "a"}, {"token_type", "Bearer"}, {"expires_in", 60}, {"resource", "https://x.test/mcp"}},
       false},
      {"an access token with a control character",
       {{"access_token", "a\tb"}, {"token_type", "Bearer"}, {"expires_in", 60}},
       false},
      {"an empty refresh token",
       {{"access_token", "a"}, {"token_type", "Bearer"}, {"expires_in", 60}, {"refresh_token", ""}},
       false},
      {"a null refresh token",
       {{"access_token", "a"}, {"token_type", "Bearer"}, {"expires_in", 60}, {"refresh_token", nullptr}},
       true},
      {"no access token", {{"token_type", "Bearer"}, {"expires_in", 60}}, false},
      {"an access token of 8193 bytes",
       {{"access_token", std::string(8193, 'a')}, {"token_type", "Bearer"}, {"expires_in", 60}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OAuthWorld w;
    // Called directly, without an exchange. The third argument is the refresh token held so far,
    // and nullopt stands for a first exchange that has none.
    auto credential = credential_from_reply(OAuthHttpResponse(200, c.reply.dump()), "client-1", std::nullopt, w.setting);
    EXPECT_EQ(credential.has_value(), c.accepted);
    if (!credential) { EXPECT_EQ(credential.error().kind, K::InvalidCredential); }
  }
  OAuthWorld w;
  // Here an earlier token is passed in, so the null in the reply must not erase it.
  auto nulled = credential_from_reply(
      OAuthHttpResponse(200, R"({"access_token":"a","token_type":"Bearer","expires_in":5,"refresh_token":null})"),
      "client-1", Secret("kept"), w.setting);
  ASSERT_TRUE(nulled);
  EXPECT_EQ(nulled->refresh_token->view(), "kept") << "a null refresh token counts as absent";
}

// ---- refresh -----------------------------------------------------------------------------------------

TEST(RemoteOAuthRefresh, SendsTheRefreshGrantAndKeepsAnUnrotatedToken) {
  OAuthWorld w;
  OAuthCredential old;
  old.client_id = "client-1";
  old.access_token = Secret("access-old");
  old.refresh_token = Secret("refresh-old");
  // The access token ran out ten seconds ago, which does not prevent a refresh: only the refresh
  // token is needed.
  old.expires_at = kStart - 10;
  // The first reply has no refresh token and the second has a new one, so the two calls below show
  // the old token being kept and then replaced.
  w.http.answer_json(w.setting.endpoints.token_endpoint, token_reply("access-new", std::nullopt, 120));
  w.http.answer_json(w.setting.endpoints.token_endpoint, token_reply("access-3", "refresh-new", 120));

  auto fresh = refresh_with_http(w.http, w.setting, old);
  ASSERT_TRUE(fresh);
  ASSERT_EQ(w.http.sent.size(), 1u);
  EXPECT_EQ(w.http.sent[0].body,
            "grant_type=refresh_token&refresh_token=refresh-old&client_id=client-1&resource=https%3A%2F%2Fmcp.notes."
            "test%2Fmcp");
  EXPECT_EQ(fresh->access_token.view(), "access-new");
  EXPECT_EQ(fresh->refresh_token->view(), "refresh-old");
  // Counted from the time of the refresh, with nothing carried over from the old expiry.
  EXPECT_EQ(fresh->expires_at, kStart + 120);
  EXPECT_EQ(old.access_token.view(), "access-old") << "the given credential is left as it was";

  // Starts from fresh, which still carries "refresh-old", so the new token can only come from this
  // reply.
  auto rotated = refresh_with_http(w.http, w.setting, *fresh);
  ASSERT_TRUE(rotated);
  EXPECT_EQ(rotated->refresh_token->view(), "refresh-new");
}

TEST(RemoteOAuthRefresh, WithoutARefreshTokenNothingIsSent) {
  OAuthWorld w;
  OAuthCredential credential;
  credential.client_id = "client-1";
  credential.access_token = Secret("a");
  // The token is at its expiry and can't be renewed. NoRefreshToken tells the caller so without
  // asking the server.
  credential.expires_at = kStart;
  auto fresh = refresh_with_http(w.http, w.setting, credential);
  ASSERT_FALSE(fresh);
  EXPECT_EQ(fresh.error().kind, K::NoRefreshToken);
  EXPECT_TRUE(w.http.sent.empty());
}

// ---- destinations ---------------------------------------------------------------------------------

TEST(RemoteOAuthDestination, OnlyTheFourBuiltInUrlsWithTheirMethods) {
  OAuthWorld w;
  const auto& e = w.setting.endpoints;
  // Method and URL must match together, and the URL as exact text: a trailing slash or an
  // upper-case scheme is refused. The authorization endpoint is missing from the allowed ones
  // because the browser opens it, not this client.
  struct Case {
    OAuthMethod method;
    std::string url;
    bool allowed;
  } cases[] = {
      {OAuthMethod::Get, e.resource_metadata_url, true},
      {OAuthMethod::Get, e.server_metadata_url, true},
      {OAuthMethod::Post, e.token_endpoint, true},
      {OAuthMethod::Post, e.registration_endpoint, true},
      {OAuthMethod::Post, e.resource_metadata_url, false},
      {OAuthMethod::Get, e.token_endpoint, false},
      {OAuthMethod::Get, e.authorization_endpoint, false},
      {OAuthMethod::Post, e.token_endpoint + "/", false},
      {OAuthMethod::Post, "HTTPS://auth.notes.test/oauth2/token", false},
  };
  for (const auto& c : cases) {
    w.http.sent.clear();
    // No answers are scripted, so even an allowed request ends in a transport error. The number of
    // sent requests shows whether it passed the check.
    auto reply = request(w.http, e, c.method, c.url, "x", std::string_view("text/plain"));
    EXPECT_EQ(w.http.sent.size(), c.allowed ? 1u : 0u) << c.url;
    if (!c.allowed) { EXPECT_EQ(reply.error().kind, K::UntrustedServer) << c.url; }
  }
}

TEST(RemoteOAuthForm, EncodesTheWhatwgWay) {
  // A space becomes "+", so a real plus has to become %2B or it would be read back as a space.
  // "*", "-", "." and "_" stay, "~" and "!" are encoded, and the accented letter gives its two
  // UTF-8 bytes.
  EXPECT_EQ(encoded_form({{"a b", "x*y-z._~!"}, {"caf\xc3\xa9", "1+1=2&3"}}),
            "a+b=x*y-z._%7E%21&caf%C3%A9=1%2B1%3D2%263");
}

// ---- the keychain form ---------------------------------------------------------------------------

TEST(RemoteOAuthKeychain, WritesAndReadsTheStrictForm) {
  OAuthWorld w;
  OAuthCredential credential;
  credential.client_id = "client-1";
  credential.access_token = Secret("access-1");
  credential.expires_at = kStart + 60;
  // The text is fixed down to the member order, and a missing refresh token is written as null.
  EXPECT_EQ(credential.to_keychain_json(),
            R"({"version":1,"provider":"granola","client_id":"client-1","expires_at":1700000060,)"
            R"("access_token":"access-1","refresh_token":null})");
  credential.refresh_token = Secret("refresh-1");
  auto back = OAuthCredential::from_keychain_json(credential.to_keychain_json(), *w.clock);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->client_id, "client-1");
  EXPECT_EQ(back->access_token.view(), "access-1");
  EXPECT_EQ(back->refresh_token->view(), "refresh-1");
  EXPECT_EQ(back->expires_at, kStart + 60);

  // Builds the form by hand, without a refresh token, to allow values the writer would not
  // produce. Doubled braces are how fmt prints a single one, and extra has to begin with a comma.
  auto form = [](std::string provider, std::uint64_t expires_at, std::string extra = "", int version = 1) {
    return fmt::format(R"({{"version":{},"provider":"{}","client_id":"c","expires_at":{},"access_token":"a"{}}})",
                       version, provider, expires_at, extra);
  };
  // An expired credential still loads, since its refresh token may renew it. The expiry may lie at
  // most kMaxTokenLifetime ahead of the clock, and zero is refused. The last text is only spaces,
  // yet it answers TooLarge, so the size is checked before the JSON.
  struct Case {
    std::string name;
    std::string text;
    std::optional<K> error;
  } cases[] = {
      {"expired a second ago", form("granola", kStart - 1), std::nullopt},
      {"no refresh token member", form("granola", kStart + 5), std::nullopt},
      {"another provider", form("other", kStart + 5), K::UnsupportedProvider},
      {"an unknown member", form("granola", kStart + 5, R"(,"scope":"mcp")"), K::InvalidCredential},
      {"version 2", form("granola", kStart + 5, "", 2), K::InvalidCredential},
      {"expiry zero", form("granola", 0), K::InvalidCredential},
      {"expiry past 366 days", form("granola", kStart + kMaxTokenLifetime + 1), K::InvalidCredential},
      {"expiry at 366 days", form("granola", kStart + kMaxTokenLifetime), std::nullopt},
      {"a repeated member", form("granola", kStart + 5, R"(,"access_token":"b")"), K::InvalidCredential},
      {"a refresh token with a space", form("granola", kStart + 5, R"(,"refresh_token":"a b")"),
       K::InvalidCredential},
      {"not JSON", "{", K::InvalidCredential},
      {"over the size cap", std::string(kMaxOAuthBody + 1, ' '), K::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = OAuthCredential::from_keychain_json(c.text, *w.clock);
    EXPECT_EQ(read.has_value(), !c.error);
    if (!read && c.error) { EXPECT_EQ(read.error().kind, *c.error); }
  }
}

// ---- the native exchange against a loopback server -------------------------------------------------

TEST(RemoteOAuthNativeHttp, CapsBodiesAndNeverFollowsRedirects) {
  auto standin = standin::idp::IdpStandin::start();
  ASSERT_TRUE(standin) << standin.error();
  auto& server = **standin;
  // Makes the server answer one path with a fixed status, body and headers.
  auto script = [&](std::string path, int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    standin::ScriptRule rule;
    rule.path = std::move(path);
    rule.status = status;
    rule.body = std::move(body);
    rule.headers = std::move(headers);
    server.script(std::move(rule));
  };
  // The limit itself is allowed and one byte more is not, so these two bodies test both sides of
  // it.
  script("/exact", 200, std::string(kMaxOAuthBody, 'x'));
  script("/over", 200, std::string(kMaxOAuthBody + 1, 'x'));
  // Points to a path that would succeed, so a client that followed the redirect would return a
  // normal reply and not the 302.
  script("/moved", 302, "", {{"Location", server.base_url() + "/exact"}});
  script("/refused", 401, R"({"error":"invalid_grant"})");
  NativeOAuthHttp http;
  auto exact = http.send(OAuthMethod::Get, server.base_url() + "/exact", std::nullopt, std::nullopt);
  ASSERT_TRUE(exact) << exact.error().display();
  EXPECT_EQ(exact->body.size(), kMaxOAuthBody);
  auto over = http.send(OAuthMethod::Get, server.base_url() + "/over", std::nullopt, std::nullopt);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, K::TooLarge);
  auto moved = http.send(OAuthMethod::Get, server.base_url() + "/moved", std::nullopt, std::nullopt);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), RemoteOAuthError::http_status(302));
  // The one request is the direct one made at the start; a followed redirect would have made it
  // two.
  EXPECT_EQ(server.requests_to("/exact").size(), 1u) << "the redirect was not followed";
  auto refused = http.send(OAuthMethod::Post, server.base_url() + "/refused", "a=b",
                           std::string_view("application/x-www-form-urlencoded"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), RemoteOAuthError::http_status(401));
  auto posted = server.requests_to("/refused");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].body, "a=b");

  auto incomplete = http.send(OAuthMethod::Post, server.base_url() + "/refused", std::nullopt,
                              std::string_view("application/json"));
  ASSERT_FALSE(incomplete);
  EXPECT_EQ(incomplete.error().kind, K::Transport);
  // The count is still 1 from the earlier POST, so the incomplete one was turned down before it
  // reached the network.
  EXPECT_EQ(server.requests_to("/refused").size(), 1u) << "a POST without a body is not sent";

  // The port is noted while the server runs, so the last request goes to an address where it has
  // stopped answering.
  int port = server.port();
  server.stop();
  auto gone = http.send(OAuthMethod::Get, fmt::format("http://127.0.0.1:{}/exact", port), std::nullopt, std::nullopt);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, K::Transport);
}

// ---- the whole flow against the identity stand-in -------------------------------------------------

// Follows one redirect by hand and answers its Location.
std::string location_of(const std::string& url) {
  runtime::HttpRequest request;
  request.url = url;
  request.timeout = 10s;
  auto reply = request.send();
  // A failure comes back as text in angle brackets. It can't pass for a path or a URL, so the
  // caller's check fails and prints the reason.
  if (!reply) return "<" + reply.error().display() + ">";
  auto values = reply->header_values("Location");
  return values.empty() ? "<no redirect>" : values.front();
}

// Answers the first parameter of that name, decoded. A missing parameter and an empty one both
// give an empty string.
std::string query_value(std::string_view url, std::string_view name) {
  auto q = url.find('?');
  if (q == std::string_view::npos) return {};
  for (auto& [k, v] : raw_pairs(url.substr(q + 1)))
    if (k == name) {
      std::string out;
      for (std::size_t i = 0; i < v.size(); ++i) {
        // Two more characters must follow the "%", otherwise it is copied as it stands. For "%3A"
        // the digits 3A are read as hex and give ":".
        if (v[i] == '%' && i + 2 < v.size()) {
          out.push_back(static_cast<char>(std::stoi(v.substr(i + 1, 2), nullptr, 16)));
          // Skips the two digits; the loop's own step then moves past the "%".
          i += 2;
        } else {
          out.push_back(v[i] == '+' ? ' ' : v[i]);
        }
      }
      return out;
    }
  return {};
}

TEST(RemoteOAuthWithStandin, LinksRefreshesAndLosesAGrantThatWasReplayed) {
  auto standin = standin::idp::IdpStandin::start();
  ASSERT_TRUE(standin) << standin.error();
  auto& server = **standin;
  auto clock = std::make_shared<SystemClock>();
  RemoteOAuthSetting setting{granola_endpoints_for(server.base_url() + "/mcp", server.base_url()), clock};
  NativeOAuthHttp http;

  auto pending = begin_with_http(http, setting, kRedirect);
  ASSERT_TRUE(pending) << pending.error().display();
  // The first redirect is a path relative to the server, which is why the base URL is put in front
  // of it for the next step.
  std::string consent = location_of(pending->authorize_url);
  ASSERT_TRUE(consent.starts_with("/consent?")) << consent;
  std::string back = location_of(server.base_url() + consent);
  ASSERT_TRUE(back.starts_with(std::string(kRedirect) + "?code=")) << back;
  EXPECT_EQ(query_value(back, "state"), pending->state.view());
  EXPECT_EQ(query_value(back, "iss"), server.base_url());
  std::string code = query_value(back, "code");
  std::string state(pending->state.view());
  // finish_with_http takes the pending authorization by move, so the replay below needs its own
  // copy with the same state and verifier.
  PendingAuth copy = *pending;

  auto credential = finish_with_http(http, setting, std::move(*pending), code, state);
  ASSERT_TRUE(credential) << credential.error().display();
  ASSERT_TRUE(credential->refresh_token);
  // State, verifier and age are still right, so the client sends the request and the 400 is the
  // server's answer to a spent code.
  auto replayed = finish_with_http(http, setting, std::move(copy), code, state);
  ASSERT_FALSE(replayed);
  EXPECT_EQ(replayed.error(), RemoteOAuthError::http_status(400)) << "a code is good once";

  auto fresh = refresh_with_http(http, setting, *credential);
  ASSERT_TRUE(fresh) << fresh.error().display();
  EXPECT_NE(fresh->refresh_token->view(), credential->refresh_token->view()) << "refresh tokens rotate";
  // Uses the old credential, whose refresh token was exchanged for a new one just before.
  auto reused = refresh_with_http(http, setting, *credential);
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error(), RemoteOAuthError::http_status(400));
  // fresh has not been used until now, so its failure comes from the reuse above and not from
  // being spent itself.
  auto after_reuse = refresh_with_http(http, setting, *fresh);
  EXPECT_FALSE(after_reuse) << "reusing a rotated token ends the whole grant";

  // A denied consent goes back with an error and no code.
  auto second = begin_with_http(http, setting, kRedirect);
  ASSERT_TRUE(second);
  // Set before the consent page is requested, which happens in the outer location_of on the next
  // line.
  server.outside().deny_next_consent();
  std::string denied = location_of(server.base_url() + location_of(second->authorize_url));
  EXPECT_EQ(query_value(denied, "error"), "access_denied");
  EXPECT_EQ(query_value(denied, "code"), "");
}

TEST(RemoteOAuthWithStandin, TheAuthorizationServerRefusesWhatItMust) {
  auto standin = standin::idp::IdpStandin::start();
  ASSERT_TRUE(standin) << standin.error();
  auto& server = **standin;
  auto clock = std::make_shared<SystemClock>();
  RemoteOAuthSetting setting{granola_endpoints_for(server.base_url() + "/mcp", server.base_url()), clock};
  NativeOAuthHttp http;
  // Begins and follows the browser's way back; answers the pending authorization and the code.
  auto linked = [&]() -> std::pair<PendingAuth, std::string> {
    // Each call registers a client and gets its own code, so a block that spends one does not
    // disturb the others. On failure the code is empty.
    auto pending = begin_with_http(http, setting, kRedirect);
    if (!pending) return {PendingAuth{}, ""};
    std::string back = location_of(server.base_url() + location_of(pending->authorize_url));
    return {std::move(*pending), query_value(back, "code")};
  };

  {
    SCOPED_TRACE("a wrong verifier spends the code");
    auto [pending, code] = linked();
    ASSERT_FALSE(code.empty());
    std::string state(pending.state.view());
    PendingAuth forged = pending;
    // As long as a real verifier, so that the content alone is wrong. The state is untouched,
    // which lets the client send the request and leaves the refusal to the server.
    forged.code_verifier = Secret(std::string(86, 'A'));
    EXPECT_EQ(finish_with_http(http, setting, std::move(forged), code, state).error(), RemoteOAuthError::http_status(400));
    // This time the verifier is right, yet the failed attempt has already used up the code.
    EXPECT_FALSE(finish_with_http(http, setting, std::move(pending), code, state)) << "the code is spent";
  }
  {
    SCOPED_TRACE("another resource");
    auto [pending, code] = linked();
    std::string state(pending.state.view());
    RemoteOAuthSetting other = setting;
    other.endpoints.resource_url = server.base_url() + "/other";
    EXPECT_EQ(finish_with_http(http, other, std::move(pending), code, state).error(), RemoteOAuthError::http_status(400));
  }
  {
    SCOPED_TRACE("revoked grants refresh no more");
    auto [pending, code] = linked();
    std::string state(pending.state.view());
    auto credential = finish_with_http(http, setting, std::move(pending), code, state);
    ASSERT_TRUE(credential);
    // Revoked after a successful exchange, so the refresh token was good until this point.
    server.outside().revoke_granola_grants();
    EXPECT_EQ(refresh_with_http(http, setting, *credential).error(), RemoteOAuthError::http_status(400));
  }
  {
    SCOPED_TRACE("an unknown client");
    // Needs no expiry, since a refresh does not look at it. The unknown client answers 401, unlike
    // the 400 of a bad grant.
    OAuthCredential stranger;
    stranger.client_id = "client_unknown";
    stranger.access_token = Secret("a");
    stranger.refresh_token = Secret("r");
    EXPECT_EQ(refresh_with_http(http, setting, stranger).error(), RemoteOAuthError::http_status(401));
  }
  {
    SCOPED_TRACE("without offline access: no refresh token and no consent prompt");
    // Has to be set before linked, because begin reads the offered scopes. It is not switched
    // back, so this block comes after those that need a refresh token.
    server.outside().set_granola_offline(false);
    auto [pending, code] = linked();
    EXPECT_EQ(pending.authorize_url.find("prompt="), std::string::npos);
    std::string state(pending.state.view());
    auto credential = finish_with_http(http, setting, std::move(pending), code, state);
    ASSERT_TRUE(credential);
    // The exchange still succeeds; the credential then lasts only as long as its access token.
    EXPECT_FALSE(credential->refresh_token);
  }
}

}  // namespace
}  // namespace velmoria::auth
