/*
 * Trades an access token and a personal credential for a personal sign-in answer over one POST,
 * and makes fresh random credentials. The request goes through personal_wire::post_json, and the
 * reply is read against a table of expected fields. Every failure is sorted into one of three
 * kinds: an update is required, the sign-in failed, or the reply was malformed. Buffers holding
 * the reply body or raw random bytes are wiped once their contents have been converted.
 */
#include "auth/personal_scope_bridge.h"

#include <array>

#include <fmt/format.h>

#include "auth/personal_wire.h"
#include "auth/scope_http.h"
#include "auth/vault_seal.h"
#include "core/text/base64.h"
#include "core/text/unicode_text.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::auth::personal_scope_bridge {
namespace {

using runtime::WireField;
using P = WireField<PersonalSignInAnswer>::Presence;
using Kind = PersonalBridgeFailure::Kind;

// The table is built on the first call and shared afterwards; initialisation of a function-local
// static is thread-safe. Each row ties a wire name to a member and its reader, so a new reply
// field needs both a member and a row. The two recovery fields are optional because a reply may
// come without them.
const std::vector<WireField<PersonalSignInAnswer>>& reply_fields() {
  static const std::vector<WireField<PersonalSignInAnswer>> fields = {
      {"tenant_id", P::Required, runtime::wire_member(&PersonalSignInAnswer::tenant_id, runtime::read_wire_string)},
      {"user_id", P::Required, runtime::wire_member(&PersonalSignInAnswer::user_id, runtime::read_wire_string)},
      {"token", P::Required, runtime::wire_member(&PersonalSignInAnswer::token, runtime::read_wire_string)},
      {"role", P::Required, runtime::wire_member(&PersonalSignInAnswer::role, runtime::read_wire_string)},
      {"status", P::Required, runtime::wire_member(&PersonalSignInAnswer::status, runtime::read_wire_string)},
      {"expires_in", P::Required, runtime::wire_member(&PersonalSignInAnswer::expires_in, personal_wire::read_wire_i64)},
      {"personal_recovery_code", P::Optional,
       runtime::wire_member(&PersonalSignInAnswer::personal_recovery_code, runtime::read_wire_optional_string)},
      {"personal_recovery_disclosure", P::Optional,
       runtime::wire_member(&PersonalSignInAnswer::personal_recovery_disclosure, runtime::read_wire_optional_string)},
  };
  return fields;
}

PersonalBridgeFailure failure(Kind kind, std::string text) { return PersonalBridgeFailure{kind, std::move(text)}; }

}  // namespace

Expected<PersonalSignInAnswer, PersonalBridgeFailure> fetch_personal_sign_in(
    std::string_view base_url, std::string_view access_token, std::string_view personal_credential,
    std::optional<std::string_view> expected_tenant_id) {
  Json body = Json::object();
  if (expected_tenant_id) {
    std::string_view trimmed = text::trim_unicode_whitespace(*expected_tenant_id);
    // "  t1 " is sent as "t1", while a blank value leaves the key out altogether instead of
    // sending an empty string.
    if (!trimmed.empty()) body["expected_tenant_id"] = std::string(trimmed);
  }
  body["personal_credential"] = std::string(personal_credential);
  body["workos_access_token"] = std::string(access_token);

  auto sent = personal_wire::post_json(base_url, kRoute, body);
  if (!sent) {
    runtime::RuntimeError error = runtime::translate_ureq_error(std::move(sent).error());
    // Status 426 (Upgrade Required) gets its own kind, with empty text, so callers can tell it
    // from an ordinary refusal. Other transport and status errors keep their display text.
    if (auto* status = error.as<runtime::RuntimeError::Status>(); status && status->status == 426)
      return std::unexpected(failure(Kind::ClientUpdateRequired, {}));
    return std::unexpected(failure(Kind::SignIn, error.display()));
  }
  // A response can arrive without being an error and still not be a success, such as a 302.
  // Following it would send the token and credential to another address, so it is refused before
  // the body is parsed.
  if (sent->status < 200 || sent->status > 299)
    return std::unexpected(failure(
        Kind::SignIn, fmt::format("runtime returned {} for personal sign-in; refusing to follow a redirect off the "
                                  "runtime origin",
                                  sent->status)));
  auto reply = personal_wire::read_reply<PersonalSignInAnswer>(*sent, "PersonalSignInResponse", reply_fields());
  // The body holds the bearer token, so it is wiped after parsing but before the result is
  // checked, which covers the malformed case too.
  runtime::wipe(sent->body);
  if (!reply) return std::unexpected(failure(Kind::Malformed, std::move(reply).error()));
  return std::move(*reply);
}

std::string invisible_key() {
  std::array<unsigned char, 32> bytes{};
  // Without a working random source no credential can be made at all.
  if (!vault::system_random(bytes)) fatal("the system random source failed while making a personal key");
  // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters, with no padding added.
  std::string key = text::base64url_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                           text::Base64Padding::without);
  vault::wipe(std::span<unsigned char>(bytes));
  return key;
}

}  // namespace velmoria::auth::personal_scope_bridge
