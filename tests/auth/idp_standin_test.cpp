// The identity-provider stand-in keeps the rules a real provider keeps (so a client that breaks
// them fails here too) and is scriptable over HTTP by a person or a script.
#include <gtest/gtest.h>

#include "auth/pkce.h"
#include "sign_in_fixture.h"

namespace velmoria::standin::idp {
namespace {

using namespace velmoria::testing;

runtime::HttpResult send(std::string method, std::string url, std::optional<Json> body = {},
                         std::optional<std::string> bearer = {}) {
  runtime::HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.timeout = 10s;
  if (body) request.json_body(*body);
  if (bearer) request.set_header("Authorization", "Bearer " + *bearer);
  return request.send();
}

// A reply may arrive inside the error as well as in the result, so both are looked at. When there
// was no reply at all the answer is -1, which equals no HTTP status.
int status_of(const runtime::HttpResult& result) {
  if (result) return result->status;
  return result.error().reply() ? result.error().reply()->status : -1;
}

// The redirect URI is already percent-encoded and the state is the fixed "st". The extra text is
// appended as it is, so it must begin with an ampersand.
std::string authorize_url(const IdpStandin& idp, std::string_view challenge, std::string_view extra = "") {
  return idp.base_url() + "/user_management/authorize?client_id=" + std::string(kClientId) +
         "&redirect_uri=velmoria-studio-dev%3A%2F%2Fcallback&response_type=code&state=st&code_challenge=" +
         std::string(challenge) + "&code_challenge_method=S256" + std::string(extra);
}

TEST(IdpStandin, ThePageRefusesBrokenRequestsAndTheExchangeEnforcesPkce) {
  auto idp = std::move(*IdpStandin::start());
  auth::PkcePair pkce = auth::generate_pkce_pair();
  // A request the page refuses outright gives no callback link, and follow_authorize answers with
  // the status text instead.
  EXPECT_EQ(follow_authorize(authorize_url(*idp, "short")), "status 400");
  EXPECT_EQ(follow_authorize(idp->base_url() + "/user_management/authorize?client_id=client_other&state=s"),
            "status 400");
  // This request is well formed, so the refusal travels back on the callback link, together with
  // the state the client sent.
  std::string foreign = follow_authorize(authorize_url(*idp, pkce.challenge, "&organization_id=org_NOT_A_MEMBER"));
  EXPECT_EQ(query_param(foreign, "error"), "access_denied");
  EXPECT_EQ(query_param(foreign, "state"), "st");

  std::string callback = follow_authorize(authorize_url(*idp, pkce.challenge, "&organization_id=" + std::string(kNorvOrg)));
  // One body serves three attempts: with a redirect URI that differs from the authorize request's,
  // with the right one, and once more as a replay.
  Json exchange{{"grant_type", "authorization_code"},
                {"client_id", kClientId},
                {"code", query_param(callback, "code")},
                {"code_verifier", pkce.verifier},
                {"redirect_uri", "velmoria-studio://callback"}};
  // The failed attempt does not use up the code, as the same code is accepted right after the URI
  // is corrected.
  EXPECT_EQ(status_of(send("POST", idp->base_url() + "/user_management/authenticate", exchange)), 400)
      << "the redirect URI must be the authorize request's";
  exchange["redirect_uri"] = "velmoria-studio-dev://callback";
  auto answered = send("POST", idp->base_url() + "/user_management/authenticate", exchange);
  ASSERT_TRUE(answered);
  auto reply = Json::parse(answered->body);
  auto claims = idp->verify(reply["access_token"].get<std::string>());
  ASSERT_TRUE(claims);
  EXPECT_EQ((*claims)["org_id"], kNorvOrg);
  EXPECT_EQ((*claims)["sub"], kMember);
  EXPECT_TRUE(claims->contains("sid") && claims->contains("exp"));
  EXPECT_EQ(status_of(send("POST", idp->base_url() + "/user_management/authenticate", exchange)), 400)
      << "a code is good once";

  // The access token in the bearer header tells the provider which session to end; no body is
  // sent.
  EXPECT_EQ(status_of(send("POST", idp->base_url() + "/user_management/sessions/logout", std::nullopt,
                           reply["access_token"].get<std::string>())),
            200);
  // This refresh token has not been used before, so the refusal comes from the ended session and
  // not from reuse.
  Json refresh{{"grant_type", "refresh_token"}, {"client_id", kClientId}, {"refresh_token", reply["refresh_token"]}};
  EXPECT_EQ(status_of(send("POST", idp->base_url() + "/user_management/authenticate", refresh)), 400)
      << "an ended session cannot be renewed";
}

TEST(IdpStandin, IsScriptedAndReadBackOverHttp) {
  auto idp = std::move(*IdpStandin::start());
  std::string control = idp->base_url() + "/__standin/";
  // The rule is good for one request, which the empty exchange below consumes.
  ASSERT_EQ(status_of(send("POST", control + "scripts",
                           Json{{"path", "/user_management/authenticate"}, {"status", 503}, {"body", "down"}, {"times", 1}})),
            200);
  ASSERT_EQ(status_of(send("POST", control + "tokens", Json{{"bad_signature", true}})), 200);
  ASSERT_EQ(status_of(send("POST", control + "authorize-error", Json{{"error", "login_required"}})), 200);

  // The empty body has no grant at all, yet the answer is the scripted 503, so the script is
  // applied ahead of the provider's own handling.
  EXPECT_EQ(status_of(send("POST", idp->base_url() + "/user_management/authenticate", Json::object())), 503);
  std::string callback = follow_authorize(authorize_url(*idp, auth::generate_pkce_pair().challenge));
  EXPECT_EQ(query_param(callback, "error"), "login_required");

  auto requests = send("GET", control + "requests?path=/user_management/authenticate");
  ASSERT_TRUE(requests);
  auto listed = Json::parse(requests->body);
  // The query keeps only the given path, so the authorize visit is left out, while the call
  // answered by the script is recorded like an ordinary one.
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["method"], "POST");
  auto seed = Json::parse(send("GET", control + "seed")->body);
  EXPECT_EQ(seed["client_id"], kClientId);
  EXPECT_EQ(seed["users"][0]["email"], "dev@velmoria.test");

  // A person added over HTTP is listed with their organisations; one without an address is refused.
  ASSERT_EQ(status_of(send("POST", control + "users",
                           Json{{"id", "user_01INVITEE"}, {"email", "cy@norv.test"},
                                {"organizations", Json::array({"org_01ZPTPG73X0KSXMF7MGEH7GSVZ"})}})),
            200);
  // Only the refusal matters here, so the exact status is left open.
  EXPECT_NE(status_of(send("POST", control + "users", Json{{"id", "user_01NOADDRESS"}})), 200);
  auto users = Json::parse(send("GET", control + "seed")->body)["users"];
  // The seeded member and the invitee make two; a third entry would mean that the refused person
  // had been added after all.
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1], (Json{{"id", "user_01INVITEE"}, {"email", "cy@norv.test"},
                            {"organizations", Json::array({"org_01ZPTPG73X0KSXMF7MGEH7GSVZ"})}}));
}

}  // namespace
}  // namespace velmoria::standin::idp
