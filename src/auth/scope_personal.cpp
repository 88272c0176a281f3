/*
 * Signs in to personal scopes, files the bearers that come back, and does the lookups those
 * sign-ins need. The credential path checks the expected id, asks the personal plane for a bearer,
 * compares the scope in the reply, stores the token and then marks the index; that order keeps a
 * bearer for another scope out of the keyring. The account path hands the expected scope and user
 * id to the plane and lets the plane store its own answer. Failures come back as display text,
 * except a failed index mark, which is only logged.
 */
#include "auth/scope_personal.h"

#include <fmt/format.h>

#include "auth/personal_wire.h"
#include "auth/scope_ids.h"
#include "auth/services.h"
#include "auth/sign_in_seams.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"
#include "runtime/client.h"

namespace velmoria::auth {
namespace {

bool valid_user_id(std::string_view user_id) {
  // The UTF-8 check has to pass before the loop below, which decodes at i and steps by the length
  // of each sequence. The 256 limit counts bytes, not characters.
  if (user_id.empty() || user_id.size() > 256 || !text::is_valid_utf8(user_id)) return false;
  for (std::size_t i = 0; i < user_id.size();) {
    auto unit = text::decode_utf8_at(user_id, i);
    char32_t c = unit.code_point;
    // Refusing ":" keeps "<tenant>:<user>" unambiguous: a tenant id cannot hold one either, so an
    // account name has exactly one separator.
    if (c == ':' || c <= 0x1f || (c >= 0x7f && c <= 0x9f) || text::is_unicode_whitespace(c)) return false;
    i += unit.length;
  }
  return true;
}

}  // namespace

std::optional<std::string> personal_credential_account(std::string_view tenant_id, std::string_view user_id) {
  if (!valid_scope_id(tenant_id) || !valid_user_id(user_id)) return std::nullopt;
  return std::string(tenant_id) + ":" + std::string(user_id);
}

Expected<std::optional<std::string>, std::string> cached_personal_credential(std::string_view tenant_id) {
  return personal_plane().personal_credential(tenant_id);
}

void delete_personal_credential(const Keyring& keyring, std::string_view tenant_id, std::string_view user_id) {
  // A part that fails the checks gives no account name, and then nothing is removed.
  if (auto account = personal_credential_account(tenant_id, user_id))
    (void)keyring.remove(kPersonalCredentialService, *account);
}

Expected<std::optional<std::string>, std::string> indexed_account_email(TenantsIndex& index, std::string_view tenant_id) {
  auto rows = index.load();
  if (!rows) return std::unexpected(rows.error().display());
  for (const auto& row : rows->tenants)
    if (row.tenant_id == tenant_id && row.personal_access_mode == "account") return row.personal_account_email;
  // Having no account-mode row is a normal answer, kept apart from the error for an index that did
  // not load.
  return std::optional<std::string>{};
}

Expected<std::string, std::string> provision_personal_scope(const ScopeDeps& deps, std::string_view access_token,
                                                            std::string_view credential,
                                                            std::string_view expected_scope) {
  // The runtime trims what it is sent, so an id with white space around it could mint for another scope.
  if (expected_scope.empty() || text::trim_unicode_whitespace(expected_scope) != expected_scope)
    return std::unexpected(PersonalBridgeFailure{PersonalBridgeFailure::Kind::SignIn,
                                                 "expected_tenant_id must be a non-empty scope id with no surrounding "
                                                 "whitespace (got " + personal_wire::quoted(expected_scope) +
                                                     ") \u2014 refusing to mint"}
                               .display());
  auto base = runtime::runtime_base_url(*deps.context);
  if (!base) return std::unexpected(base.error().display());
  auto answer = personal_plane().fetch_personal_sign_in(*base, access_token, credential, expected_scope);
  if (!answer) return std::unexpected(answer.error().display());
  // A bearer for another scope is never filed under the expected id.
  if (answer->tenant_id != expected_scope)
    return std::unexpected(PersonalBridgeFailure{PersonalBridgeFailure::Kind::SignIn,
                                                 fmt::format("personal sign-in for {} resolved a different scope ({}) "
                                                             "\u2014 refusing to store",
                                                             expected_scope, answer->tenant_id)}
                               .display());
  // The ids are known to match here. A failed store ends the sign-in before the index is marked.
  if (auto stored =
          store_token(deps.keyring, *deps.index, answer->tenant_id, LabelUpdate::keep_existing("My Brain"), answer->token);
      !stored)
    return std::unexpected(PersonalBridgeFailure{PersonalBridgeFailure::Kind::KeychainStore, stored.error().display()}.display());
  // The bearer is already stored, so a failed mark does not undo the sign-in and the scope id is
  // still answered.
  if (auto marked = deps.index->set_requires_personal_credential(answer->tenant_id, true); !marked)
    log_line("[personal-remint] per-user-sealed requirement not recorded (grounding will report an unknown scope until "
             "the next metadata sync): {}",
             marked.error().display());
  return std::move(answer->tenant_id);
}

Expected<std::string, std::string> account_sign_in_and_store(std::string_view base_url, std::string_view access_token,
                                                             std::string_view email, std::string_view expected_scope,
                                                             std::string_view user_id) {
  auto& plane = personal_plane();
  auto answer = plane.fetch_account_sign_in_for_user(base_url, access_token, email, std::nullopt, expected_scope, user_id);
  if (!answer) return std::unexpected(std::move(answer).error());
  if (auto stored = plane.store_account(*answer); !stored) return std::unexpected(std::move(stored).error());
  // This is the scope the reply named, not a copy of expected_scope, so that ensure_fresh_bearer,
  // which gets it through remint, can compare it with the one requested.
  return std::move(answer->tenant_id);
}

}  // namespace velmoria::auth
