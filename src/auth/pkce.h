// The small exact pieces every sign-in begin shares: the PKCE pair (RFC 7636, S256), the random
// state, the deep-link redirect URI, the percent-encoder and the hosted sign-in ("authorize") URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/workos_error.h"
#include "core/context.h"
#include "core/record.h"

namespace velmoria::auth {

struct PkcePair {
  std::string verifier;   // 86 base64url characters from 64 random bytes
  std::string challenge;  // base64url SHA-256 of the verifier's text, 43 characters
};

PkcePair generate_pkce_pair();
// The S256 challenge of a verifier text.
std::string pkce_challenge(std::string_view verifier);
// 32 random bytes as 43 base64url characters: the key of the pending ledgers.
std::string new_sign_in_state();

// The deep-link scheme, set once by the setup hook; "velmoria-studio-dev" until then.
void set_redirect_scheme(std::string_view scheme);
std::string redirect_scheme();
// "<scheme>://callback".
std::string redirect_uri();
// Tests only: forget the scheme.
void reset_redirect_scheme_for_tests();

enum class AuthScreenHint { SignIn, SignUp };

// The authorize URL, exactly: base, client id, redirect, state, challenge, S256, the organisation
// when given, the prompt part, the account chooser of the upstream provider, and the sign-up hint.
std::string build_authorize_url_string(std::string_view api_base, std::string_view client_id,
                                       std::string_view redirect_uri, std::string_view state,
                                       std::string_view code_challenge, std::optional<std::string_view> organization_id,
                                       bool sign_up);

// Reads and checks the client id and the API base; an organisation id without the "org_" shape
// is left out rather than refused.
Expected<std::string, WorkOsError> build_identity_authorize_url(const Context& context, std::string_view redirect_uri,
                                                                std::string_view state,
                                                                std::string_view code_challenge, bool sign_up,
                                                                std::optional<std::string_view> organization_id);

}  // namespace velmoria::auth

namespace velmoria {

template <>
struct EnumTraits<auth::AuthScreenHint> {
  using H = auth::AuthScreenHint;
  static constexpr std::string_view name = "AuthScreenHint";
  static constexpr std::string_view docs =
      " Which screen of the hosted sign-in the authorize URL lands on. The front door's two actions, sign in and\n"
      " sign up, open the same hosted sign-in and differ only by this hint.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<H>{H::SignIn, "sign-in", " The provider's default screen; the URL carries no screen hint."},
      EnumVariant<H>{H::SignUp, "sign-up", " The URL carries \"screen_hint=sign-up\": the create-account screen."},
  };
};

// The plain string, or the one-key object form of the same value ({"sign-up": null}).
template <>
struct JsonCodec<auth::AuthScreenHint> {
  static JsonResult<auth::AuthScreenHint> read(const Json& j);
  static Json write(auth::AuthScreenHint v) { return std::string(enum_name(v)); }
};

}  // namespace velmoria
