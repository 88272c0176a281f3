// Starting a sign-in: a PKCE pair and a state, the attempt recorded in its ledger, and the hosted
// sign-in URL the interface opens in the system browser. No begin waits for the member or touches
// the network; the deep-link callback completes the flow.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "auth/pending.h"
#include "auth/pkce.h"
#include "auth/session_freshness.h"
#include "auth/workos_error.h"
#include "core/context.h"
#include "core/record.h"

namespace velmoria::auth {

class BootSessionRestore;

struct SignInBeginResponse {
  std::string authorize_url;
  std::string state;
  VELMORIA_RECORD(SignInBeginResponse,
                  " The answer of a sign-in begin: the hosted sign-in URL the interface opens in the system browser,\n"
                  " and the state under which the attempt waits; the deep-link callback completes the flow.")
  static constexpr auto fields() {
    return std::tuple{field("authorize_url", &SignInBeginResponse::authorize_url),
                      field("state", &SignInBeginResponse::state)};
  }
};

// A team sign-in into a known organisation tenant.
Expected<SignInBeginResponse, WorkOsError> begin_team_sign_in(const Context& context, std::string_view tenant_slug,
                                                              PendingSignIns& ledger);

// The identity-first sign-in; hints the remembered organisation unless `personal`.
Expected<SignInBeginResponse, WorkOsError> begin_identity_sign_in(const Context& context, AuthScreenHint hint,
                                                                  bool personal, PendingIdentitySignIns& ledger);

// Every personal flavour starts here: no organisation, a fresh login.
Expected<SignInBeginResponse, WorkOsError> begin_personal_sign_in(const Context& context, std::string credential,
                                                                  std::optional<std::string> expected_tenant_id,
                                                                  PendingPersonalSignIns& ledger);

// The outcome of obtaining a fresh organisation session, read against the typed personal e-mail.
struct Sponsorship {
  std::optional<std::string> access_token;  // none: no sponsor
  std::optional<std::string> refusal;       // "company_email_check_unavailable" or "company_email_not_personal"
};
Sponsorship company_sponsorship_decision(const Expected<SessionRecord, WorkOsError>& session,
                                         std::string_view personal_email);

// The personal-account begin; errors are the texts after "runtime error: ".
Expected<SignInBeginResponse, std::string> begin_personal_account_sign_in(const Context& context,
                                                                          std::string_view personal_email,
                                                                          BootSessionRestore* restore,
                                                                          ActiveWorkOSSession* session,
                                                                          PendingPersonalSignIns& ledger);

// Re-records a just-begun personal attempt as a personal-account attempt for `email`, with the
// e-mail as the URL's login hint. Errors are the texts after "runtime error: ".
Expected<SignInBeginResponse, std::string> attach_account_context(SignInBeginResponse begun, const std::string& email,
                                                                  std::optional<std::string> company_access_token,
                                                                  PendingPersonalSignIns& ledger);

// The personal recovery begin; errors are the texts after "runtime error: ".
Expected<SignInBeginResponse, std::string> begin_personal_recovery(const Context& context,
                                                                   std::string_view recovery_code,
                                                                   PendingPersonalRecoveries& ledger);

// What the reconnect's credential step found: the brain, its credential (empty for a
// personal-account brain) and the account's e-mail (only for one).
struct ReconnectMaterial {
  std::string tenant_id;
  std::string credential;
  std::optional<std::string> email;
};
Expected<ReconnectMaterial, std::string> reconnect_material(const Context& context);
Expected<SignInBeginResponse, std::string> begin_personal_reconnect(const Context& context, ReconnectMaterial material,
                                                                    PendingPersonalSignIns& ledger);

}  // namespace velmoria::auth
