/*
 * Starts browser sign-ins: team, identity-first, personal, personal account, recovery and
 * reconnect. Each start makes a PKCE pair and a new state, builds the authorize URL around the
 * challenge, and files the verifier in a ledger under that state, so the browser's answer can be
 * matched to it later. The entry is filed after the URL is built, so a configuration error leaves
 * nothing pending. The account and reconnect flows go through begin_personal_sign_in, and
 * attach_account_context adds the e-mail address where there is one.
 */
#include "auth/sign_in_begin.h"

#include <memory>

#include <curl/curl.h>

#include "auth/boot_restore.h"
#include "auth/personal_account.h"
#include "auth/personal_hints.h"
#include "auth/services.h"
#include "auth/sign_in_seams.h"
#include "auth/tenant_registry.h"
#include "auth/tenants_index.h"
#include "auth/workos_client.h"
#include "core/log.h"
#include "core/text/unicode_text.h"
#include "core/text/url_encode.h"
#include "runtime/http.h"
#include "runtime/curl_url.h"

namespace velmoria::auth {
namespace {


// Checks form, not reachability: CURLU_NON_SUPPORT_SCHEME also accepts schemes libcurl cannot
// transfer itself. A URL handle that could not be made counts as not parsing.
bool parses_as_url(const std::string& url) {
  runtime::CurlUrl parsed = runtime::new_curl_url();
  return parsed && runtime::loaded_curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
}

Expected<std::string, WorkOsError> checked_client_id(const Context& context) {
  auto id = client_id(context.env());
  if (!id) return std::unexpected(WorkOsError::client_id_not_configured());
  if (auto mismatch = shape_mismatch(*id, "client_", "WorkOS Client id"))
    return std::unexpected(WorkOsError::config_shape(client_id_source(context.env()), std::move(*mismatch)));
  return std::move(*id);
}

}  // namespace

Expected<SignInBeginResponse, WorkOsError> begin_team_sign_in(const Context& context, std::string_view tenant_slug,
                                                              PendingSignIns& ledger) {
  auto tenant = get_tenant_by_slug(context.env(), tenant_slug);
  if (!tenant) return std::unexpected(WorkOsError::unknown_tenant(std::string(tenant_slug)));
  if (!tenant->workos_org_id) return std::unexpected(WorkOsError::no_organization_id(std::string(tenant_slug)));
  PkcePair pkce = generate_pkce_pair();
  std::string state = new_sign_in_state();
  std::string redirect = redirect_uri();
  if (auto mismatch = shape_mismatch(*tenant->workos_org_id, "org_", "WorkOS Organization id")) {
    // The error names where the bad id came from: the tenant's environment variable when that is
    // set and not empty, otherwise the definitions file.
    auto variable = context.var(tenant->workos_org_env_key);
    std::string source = variable && !variable->empty() ? tenant->workos_org_env_key
                                                        : fmt::format("tenant-definitions.json (slug={})", tenant->slug);
    return std::unexpected(WorkOsError::config_shape(std::move(source), std::move(*mismatch)));
  }
  auto id = TRY(checked_client_id(context));
  auto base = TRY(idp_api_base(context.env()));
  std::string url = build_authorize_url_string(base, id, redirect, state, pkce.challenge, *tenant->workos_org_id, false);
  // Just the challenge went into the URL; the verifier stays in the ledger, under the same state
  // that the response carries.
  ledger.insert(state, std::string(tenant_slug), std::move(pkce.verifier));
  return SignInBeginResponse{std::move(url), std::move(state)};
}

Expected<SignInBeginResponse, WorkOsError> begin_identity_sign_in(const Context& context, AuthScreenHint hint,
                                                                  bool personal, PendingIdentitySignIns& ledger) {
  PkcePair pkce = generate_pkce_pair();
  std::string state = new_sign_in_state();
  std::optional<std::string> org;
  // The remembered organisation is optional: when the index cannot be read or the id has the wrong
  // shape, the sign-in goes on without one. A personal sign-in skips it and so is not pinned to a
  // company.
  if (!personal) {
    auto index = tenants_index()->load();
    if (!index)
      log_line("[identity-sign-in] could not read remembered organization: {}", index.error().display());
    else if (index->last_workos_org_id && !shape_mismatch(*index->last_workos_org_id, "org_", "WorkOS Organization id"))
      org = index->last_workos_org_id;
  }
  std::string redirect = redirect_uri();
  std::optional<std::string_view> org_view;
  if (org) org_view = *org;
  auto url = TRY(build_identity_authorize_url(context, redirect, state, pkce.challenge, hint == AuthScreenHint::SignUp,
                                              org_view));
  ledger.start_attempt(state, std::move(pkce.verifier));
  return SignInBeginResponse{std::move(url), std::move(state)};
}

// Owns the credential from the call on: it moves into the ledger on success and is wiped when the
// URL cannot be built. The account flow passes an empty one.
Expected<SignInBeginResponse, WorkOsError> begin_personal_sign_in(const Context& context, std::string credential,
                                                                  std::optional<std::string> expected_tenant_id,
                                                                  PendingPersonalSignIns& ledger) {
  PkcePair pkce = generate_pkce_pair();
  std::string state = new_sign_in_state();
  std::string redirect = redirect_uri();
  auto url = build_identity_authorize_url(context, redirect, state, pkce.challenge, false, std::nullopt);
  if (!url) {
    wipe_secret(credential);
    return std::unexpected(std::move(url).error());
  }
  ledger.insert(state, PendingPersonalSignIn{std::move(pkce.verifier), std::move(credential),
                                             std::move(expected_tenant_id), std::nullopt});
  return SignInBeginResponse{std::move(*url), std::move(state)};
}

// Decides whether a company session may sponsor a personal address. A session that could not be
// had refuses, one without an organisation neither refuses nor sponsors, the same address refuses,
// and a different address sponsors with the company access token. Callers must look at refusal
// first, since a missing token alone just means no sponsor.
Sponsorship company_sponsorship_decision(const Expected<SessionRecord, WorkOsError>& session,
                                         std::string_view personal_email) {
  if (!session) return Sponsorship{std::nullopt, std::string("company_email_check_unavailable")};
  if (session->organization_id.empty()) return Sponsorship{};
  if (text::ascii_iequals(text::trim_unicode_whitespace(session->email), personal_email))
    return Sponsorship{std::nullopt, std::string("company_email_not_personal")};
  return Sponsorship{session->access_token, std::nullopt};
}

Expected<SignInBeginResponse, std::string> attach_account_context(SignInBeginResponse begun, const std::string& email,
                                                                  std::optional<std::string> company_access_token,
                                                                  PendingPersonalSignIns& ledger) {
  // Works on the entry that begin_personal_sign_in has just filed: it is taken out, given the
  // account context and put back under the same state. The early returns do not put it back, so a
  // failed start cannot be completed.
  auto entry = ledger.take(begun.state);
  if (!entry) return std::unexpected(std::string("could not start personal sign-in"));
  if (!parses_as_url(begun.authorize_url)) {
    wipe_secret(entry->verifier);
    return std::unexpected(std::string("could not open personal sign-in"));
  }
  // A URL that already has a query is extended with an ampersand, one without gets a question
  // mark. Encoding matters because a plus sign in the address would otherwise read as a space.
  begun.authorize_url += begun.authorize_url.find('?') == std::string::npos ? '?' : '&';
  begun.authorize_url += "login_hint=" + text::form_urlencode(email);
  entry->account = AccountSignInContext{email, std::move(company_access_token)};
  if (auto recorded = ledger.insert_account(begun.state, std::move(*entry)); !recorded)
    return std::unexpected(recorded.error().display());
  return begun;
}

Expected<SignInBeginResponse, std::string> begin_personal_account_sign_in(const Context& context,
                                                                          std::string_view personal_email,
                                                                          BootSessionRestore* restore,
                                                                          ActiveWorkOSSession* session,
                                                                          PendingPersonalSignIns& ledger) {
  auto email = TRY(normalize_email(personal_email));
  // The restore may still be filling the active slot; looking at session before it is done could
  // miss a company session and skip the sponsor check.
  if (restore) restore->wait();
  auto rows = tenants_index()->read();
  if (!rows) return std::unexpected(rows.error().display());
  std::optional<std::string> expected;
  for (const auto& row : *rows) {
    // Both account mode and the normalised address must match; the first such row supplies the
    // tenant this sign-in is expected to reach.
    if (row.personal_access_mode == "account" && row.personal_account_email == email) {
      expected = row.tenant_id;
      break;
    }
  }
  std::optional<std::string> sponsor;
  // An address already tied to a tenant on this machine needs no sponsor, so the company session
  // is then neither refreshed nor compared.
  if (!expected && session && session->get()) {
    auto client = WorkOsHttpClient::create(context);
    if (!client) return std::unexpected(client.error().display());
    auto fresh = ensure_fresh_session(*session, *client, plain_refresh());
    Sponsorship decision = company_sponsorship_decision(fresh, email);
    if (decision.refusal) return std::unexpected(std::move(*decision.refusal));
    sponsor = std::move(decision.access_token);
  }
  auto begun = begin_personal_sign_in(context, std::string(), expected, ledger);
  if (!begun) return std::unexpected(begun.error().display());
  return attach_account_context(std::move(*begun), email, std::move(sponsor), ledger);
}

Expected<SignInBeginResponse, std::string> begin_personal_recovery(const Context& context,
                                                                   std::string_view recovery_code,
                                                                   PendingPersonalRecoveries& ledger) {
  // Trimmed first, so a code made of blanks is refused as empty before a state is made.
  std::string code(text::trim_unicode_whitespace(recovery_code));
  if (code.empty()) return std::unexpected(std::string("a recovery code is required"));
  PkcePair pkce = generate_pkce_pair();
  std::string state = new_sign_in_state();
  std::string redirect = redirect_uri();
  auto url = build_identity_authorize_url(context, redirect, state, pkce.challenge, false, std::nullopt);
  if (!url) {
    wipe_secret(code);
    return std::unexpected(url.error().display());
  }
  ledger.insert(state, std::move(pkce.verifier), std::move(code));
  return SignInBeginResponse{std::move(*url), std::move(state)};
}

Expected<ReconnectMaterial, std::string> reconnect_material(const Context& context) {
  auto target = resolve_personal_reconnect_target(context);
  if (!target) return std::unexpected(std::string("no personal brain on this machine is waiting to reconnect"));
  auto email = personal_account::account_email(target->tenant_id);
  if (!email) return std::unexpected(email.error().display());
  // An account address wins over a cached credential, so the material carries one or the other:
  // here the credential is empty, and in the last return the email is.
  if (*email) return ReconnectMaterial{target->tenant_id, std::string(), std::move(*email)};
  auto credential = personal_plane().personal_credential(target->tenant_id);
  if (!credential || !credential->has_value())
    return std::unexpected(std::string("the personal credential for this brain is no longer cached"));
  return ReconnectMaterial{target->tenant_id, std::move(**credential), std::nullopt};
}

Expected<SignInBeginResponse, std::string> begin_personal_reconnect(const Context& context, ReconnectMaterial material,
                                                                    PendingPersonalSignIns& ledger) {
  auto begun = begin_personal_sign_in(context, std::move(material.credential), material.tenant_id, ledger);
  if (!begun) return std::unexpected(begun.error().display());
  // Without an address the entry just filed is complete. With one, it is taken again to add the
  // login hint and the account context, and no company token goes along.
  if (!material.email) return std::move(*begun);
  return attach_account_context(std::move(*begun), *material.email, std::nullopt, ledger);
}

}  // namespace velmoria::auth
