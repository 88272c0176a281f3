// PKCE pairs, states, the percent-encoder and the authorize URLs.
#include <gtest/gtest.h>

#include "auth/pkce.h"
#include "core/text/base64.h"
#include "core/text/sha256.h"
#include "sign_in_fixture.h"

namespace velmoria::auth {
namespace {

using namespace testing;

// Also true for an empty string, so callers check the length separately. Padding with "=" is
// rejected.
bool base64url_only(std::string_view s) {
  return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") == std::string::npos;
}

TEST(Pkce, PairsAndStatesHaveTheirLengthsAlphabetAndS256Link) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    PkcePair pair = generate_pkce_pair();
    std::string state = new_sign_in_state();
    // Unpadded base64url carries six bits a character, so 64 bytes take 86 characters, and the 32
    // bytes of a SHA-256 digest take 43. RFC 7636 allows a verifier 43 to 128 characters.
    EXPECT_EQ(pair.verifier.size(), 86u);
    EXPECT_EQ(pair.challenge.size(), 43u);
    EXPECT_EQ(state.size(), 43u);
    EXPECT_TRUE(base64url_only(pair.verifier) && base64url_only(pair.challenge) && base64url_only(state));
    auto digest = text::sha256(pair.verifier);
    // The digest is taken over the verifier's characters as they are sent, not over the bytes they
    // encode.
    EXPECT_EQ(pair.challenge, text::base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), 32),
                                                     text::Base64Padding::without));
    // insert reports false for a value already in the set, so a state that repeats within the
    // fifty rounds fails here.
    EXPECT_TRUE(seen.insert(state).second);
  }
  // RFC 7636 appendix B.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(AuthorizeUrl, IsExactlyTheTemplateForSignInAndSignUp) {
  // With no organisation and no sign-up the URL asks for a fresh login through prompt=login and
  // max_age=0. The redirect URI and the square brackets are percent-encoded.
  std::string sign_in = build_authorize_url_string("https://idp", "client_1", "velmoria-studio://callback", "st",
                                                   "ch", std::nullopt, false);
  EXPECT_EQ(sign_in,
            "https://idp/user_management/authorize?client_id=client_1&redirect_uri=velmoria-studio%3A%2F%2Fcallback"
            "&response_type=code&state=st&code_challenge=ch&code_challenge_method=S256&prompt=login&max_age=0"
            "&provider_query_params%5Bprompt%5D=select_account&provider=authkit");
  std::string sign_up =
      build_authorize_url_string("https://idp", "client_1", "x://callback", "st", "ch", "org_1", true);
  // 27 is the length of the text searched for, so the comparison starts just after its "&". With
  // an organisation and sign-up, prompt becomes select_account and max_age is gone.
  auto after = sign_up.substr(sign_up.find("code_challenge_method=S256&") + 27);
  EXPECT_EQ(after,
            "organization_id=org_1&prompt=select_account&provider_query_params%5Bprompt%5D=select_account"
            "&provider=authkit&screen_hint=sign-up");
}

TEST(AuthorizeUrl, TheIdentityUrlDropsAMisShapedOrganisationAndRefusesABadClientId) {
  SignInWorld world(false);
  world.env().set("VELMORIA_IDP_URL", "https://idp.example.com");
  // An organisation id of the wrong shape does not fail the call; the URL is built without it. The
  // org_9 case below shows that a well-shaped one is passed on.
  auto url = build_identity_authorize_url(world.context(), redirect_uri(), "st", "ch", false, "not-an-org");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->find("organization_id"), std::string::npos);
  EXPECT_TRUE(url->starts_with("https://idp.example.com/user_management/authorize?client_id=" +
                               std::string(kClientId)));
  auto pinned = build_identity_authorize_url(world.context(), redirect_uri(), "st", "ch", false, "org_9");
  EXPECT_NE(pinned->find("&organization_id=org_9&"), std::string::npos);

  // The environment's client id takes the place of kClientId, so a value of the wrong shape has to
  // be refused before a URL is built. The error must not repeat it, as the value may be a secret
  // key set by mistake.
  world.env().set("WORKOS_CLIENT_ID", "sk_test_leaked");
  auto refused = build_identity_authorize_url(world.context(), redirect_uri(), "st", "ch", false, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), WorkOsError::Kind::ConfigShape);
  EXPECT_EQ(refused.error().display().find("sk_test_leaked"), std::string::npos);
}

TEST(RedirectUri, IsTheDevelopmentSchemeUntilSetAndThenSetOnce) {
  // The scheme is shared by the whole process and can be set only once, so it is reset both before
  // and after. Otherwise this test would depend on earlier ones and affect later ones.
  reset_redirect_scheme_for_tests();
  EXPECT_EQ(redirect_uri(), "velmoria-studio-dev://callback");
  set_redirect_scheme("velmoria-studio");
  // The second call is ignored without an error; the first scheme stays.
  set_redirect_scheme("something-else");
  EXPECT_EQ(redirect_uri(), "velmoria-studio://callback");
  reset_redirect_scheme_for_tests();
}

TEST(ScreenHint, ReadsTheTwoNamesAndTheirObjectFormOnly) {
  EXPECT_EQ(read_json<AuthScreenHint>(Json("sign-in")).value(), AuthScreenHint::SignIn);
  // The object form is a single key naming the variant, with null as its value.
  EXPECT_EQ(read_json<AuthScreenHint>(Json{{"sign-up", nullptr}}).value(), AuthScreenHint::SignUp);
  auto unknown = read_json<AuthScreenHint>(Json("signup"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "unknown variant `signup`, expected one of `sign-in`, `sign-up`");
  // A number is refused like an unknown name, and does not fall back to a default hint.
  EXPECT_FALSE(read_json<AuthScreenHint>(Json(3)));
  EXPECT_EQ(write_json(AuthScreenHint::SignUp), "sign-up");
}

}  // namespace
}  // namespace velmoria::auth
