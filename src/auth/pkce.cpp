/*
 * Makes the values a hosted sign-in starts from: the PKCE pair, the random state, the redirect URI
 * and the authorize URL, and reads the screen hint from JSON. The redirect scheme is process-wide
 * state behind a mutex and a flag, and the first value set stays. build_identity_authorize_url
 * checks the configuration and then hands over to build_authorize_url_string, which only assembles
 * text.
 */
#include "auth/pkce.h"

#include <atomic>
#include <mutex>

#include <openssl/rand.h>

#include "auth/tenant_registry.h"
#include "auth/workos_client.h"
#include "core/text/base64.h"
#include "core/text/sha256.h"
#include "core/text/url_encode.h"
#include "runtime/http.h"

namespace velmoria::auth {
namespace {

std::string random_bytes(std::size_t count) {
  std::string bytes(count, '\0');
  // Only a result of 1 means the buffer was filled; on failure it may still hold its zeros.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(count)) != 1)
    fatal("the system's secure random generator failed");
  return bytes;
}

std::mutex g_scheme_mutex;
std::string g_scheme;
// Lets redirect_scheme answer with the default without taking the mutex.
std::atomic<bool> g_scheme_set{false};

}  // namespace

std::string pkce_challenge(std::string_view verifier) {
  // The hash covers the verifier's text, not the bytes it decodes to, as the S256 method requires.
  auto digest = text::sha256(verifier);
  std::string_view raw(reinterpret_cast<const char*>(digest.data()), digest.size());
  return text::base64url_encode(raw, text::Base64Padding::without);
}

PkcePair generate_pkce_pair() {
  std::string bytes = random_bytes(64);
  PkcePair pair;
  pair.verifier = text::base64url_encode(bytes, text::Base64Padding::without);
  // The verifier can be rebuilt from these bytes, so they go as soon as it is encoded.
  runtime::wipe(bytes);
  pair.challenge = pkce_challenge(pair.verifier);
  return pair;
}

std::string new_sign_in_state() {
  return text::base64url_encode(random_bytes(32), text::Base64Padding::without);
}

void set_redirect_scheme(std::string_view scheme) {
  std::lock_guard lock(g_scheme_mutex);
  // Checked under the lock, so of two racing callers one sets the scheme and the other is silently
  // ignored.
  if (g_scheme_set.load()) return;
  g_scheme.assign(scheme);
  // Set after the text, so a reader that sees true finds the scheme in place.
  g_scheme_set.store(true);
}

std::string redirect_scheme() {
  if (!g_scheme_set.load()) return "velmoria-studio-dev";
  std::lock_guard lock(g_scheme_mutex);
  return g_scheme;
}

std::string redirect_uri() { return redirect_scheme() + "://callback"; }

void reset_redirect_scheme_for_tests() {
  std::lock_guard lock(g_scheme_mutex);
  g_scheme.clear();
  g_scheme_set.store(false);
}

std::string build_authorize_url_string(std::string_view api_base, std::string_view client_id,
                                       std::string_view redirect, std::string_view state,
                                       std::string_view code_challenge, std::optional<std::string_view> organization_id,
                                       bool sign_up) {
  // The base is copied unencoded and must not end in a slash, or the path would start with two.
  std::string url(api_base);
  url += "/user_management/authorize?client_id=";
  url += text::percent_encode(client_id);
  url += "&redirect_uri=";
  url += text::percent_encode(redirect);
  url += "&response_type=code&state=";
  url += text::percent_encode(state);
  url += "&code_challenge=";
  url += text::percent_encode(code_challenge);
  url += "&code_challenge_method=S256&";
  // Each optional part brings its own separator, so leaving it out does not double the '&'.
  if (organization_id) {
    url += "organization_id=";
    url += text::percent_encode(*organization_id);
    url += '&';
  }
  // Sign-in asks for fresh authentication even when the provider still holds a session; sign-up
  // offers the account choice instead.
  url += sign_up ? "prompt=select_account&" : "prompt=login&max_age=0&";
  // %5B and %5D are the brackets of provider_query_params[prompt], encoded by hand because this
  // literal skips percent_encode.
  url += "provider_query_params%5Bprompt%5D=select_account&provider=authkit";
  if (sign_up) url += "&screen_hint=sign-up";
  return url;
}

Expected<std::string, WorkOsError> build_identity_authorize_url(const Context& context, std::string_view redirect,
                                                                std::string_view state,
                                                                std::string_view code_challenge, bool sign_up,
                                                                std::optional<std::string_view> organization_id) {
  auto id = client_id(context.env());
  if (!id) return std::unexpected(WorkOsError::client_id_not_configured());
  if (auto mismatch = shape_mismatch(*id, "client_", "WorkOS Client id"))
    return std::unexpected(WorkOsError::config_shape(client_id_source(context.env()), std::move(*mismatch)));
  auto base = TRY(idp_api_base(context.env()));
  if (organization_id && shape_mismatch(*organization_id, "org_", "WorkOS Organization id")) organization_id.reset();
  return build_authorize_url_string(base, *id, redirect, state, code_challenge, organization_id, sign_up);
}

}  // namespace velmoria::auth

namespace velmoria {

JsonResult<auth::AuthScreenHint> JsonCodec<auth::AuthScreenHint>::read(const Json& j) {
  using Traits = EnumTraits<auth::AuthScreenHint>;
  const Json* name = &j;
  Json key;
  // Only the key counts: {"sign-up": null} and {"sign-up": 5} both read as sign-up. An empty
  // object or one with two keys fails the string check below.
  if (j.is_object() && j.size() == 1) {
    key = j.begin().key();
    name = &key;
  }
  if (!name->is_string()) return std::unexpected(invalid_type(j, "enum AuthScreenHint"));
  const auto& text = name->get_ref<const std::string&>();
  for (const auto& v : Traits::variants)
    if (v.name == text) return v.value;
  return std::unexpected(
      JsonReadError{fmt::format("unknown variant `{}`, expected one of `sign-in`, `sign-up`", text)});
}

}  // namespace velmoria
