/*
 * Turns personal-plane failures into display text, answers for the scope bridge while none is
 * installed, and reduces an e-mail to the form used as a key. The fallback bridge reports
 * provisioning by event, since that call returns nothing, and resolution by an error value. None
 * of it keeps state.
 */
#include "auth/sign_in_seams.h"

#include <algorithm>

#include "auth/keyring.h"
#include "auth/services.h"
#include "core/text/unicode_text.h"
#include "core/text/utf8.h"

namespace velmoria::auth {

std::string PersonalBridgeFailure::display() const {
  switch (kind) {
    case Kind::ClientUpdateRequired: return "client_update_required";
    case Kind::SignIn: return "runtime personal sign-in error: " + text;
    case Kind::Malformed: return "runtime response malformed: " + text;
    case Kind::KeychainStore: return "keychain store error: " + text;
    case Kind::Runtime: return text;
  }
  return text;
}

void UnavailableScopeBridge::provision_and_report(AppHandle& app) {
  app.emit("auth:scope-connect-failed", "scope_bridge_unavailable");
}

Expected<IdentityResolution, std::string> UnavailableScopeBridge::resolve_identity_scopes(AppHandle&,
                                                                                          const SessionRecord&) {
  return std::unexpected(std::string("the scope bridge is not available in this build"));
}

Expected<std::string, std::string> normalize_email(std::string_view text) {
  const std::string refusal = "runtime response malformed: personal_email_required";
  std::string email = text::unicode_lower(text::trim_unicode_whitespace(text));
  // Exactly one "@" also proves the text is not empty, which front() and back() rely on.
  if (std::count(email.begin(), email.end(), '@') != 1) return std::unexpected(refusal);
  if (email.front() == '@' || email.back() == '@') return std::unexpected(refusal);
  for (std::size_t i = 0; i < email.size();) {
    auto unit = text::decode_utf8_at(email, i);
    if (text::is_unicode_whitespace(unit.code_point)) return std::unexpected(refusal);
    // A zero length still advances one byte, so the loop ends on malformed text.
    i += unit.length == 0 ? 1 : unit.length;
  }
  return email;
}

}  // namespace velmoria::auth
