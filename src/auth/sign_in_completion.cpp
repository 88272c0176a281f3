/*
 * Turns the code and state of a returning deep link into a finished sign-in. The state picks the
 * flow: the dispatcher asks the identity, recovery, personal and team ledgers in turn, and the
 * first that claims it exchanges the code together with the verifier kept since the begin. A flow
 * checks who came back, stores the session or token, makes the tenant active, and only then emits
 * its success event, so a listener finds the stores already filled. A failure is carried back as a
 * value to one reporting step per flow, which emits the failure event and writes a callback row.
 * The error-callback entry at the end only claims and wipes the attempt, and says which flow owned
 * it.
 */
#include "auth/sign_in_completion.h"

#include "auth/active_tenant.h"
#include "auth/instrument.h"
#include "auth/personal_hints.h"
#include "auth/pkce.h"
#include "auth/scope_connect.h"
#include "auth/services.h"
#include "auth/session_freshness.h"
#include "auth/sign_in_seams.h"
#include "auth/tenant_registry.h"
#include "auth/tenants_index.h"
#include "core/log.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::auth {
namespace {

// Events are delivered or dropped by the shell without a report; a row records the attempt as made.
bool emit(AppHandle& app, std::string_view event, const Json& payload) {
  app.emit(event, payload);
  return true;
}

// Keeps the organisation as the hint for a later identity-first begin. An id that pinnable_org
// rejects is skipped, and a failed write is only logged: the callers have stored their session by
// then, and a lost hint must not turn that into a failed sign-in.
void remember_org(std::string_view organization_id, std::string_view area) {
  auto org = pinnable_org(organization_id);
  if (!org) return;
  if (auto written = tenants_index()->set_last_org(*org); !written)
    log_line("[{}] could not remember organization: {}", area, written.error().display());
}

// Without an ActiveTenant in the app state this does nothing, and the sign-in still counts as
// complete.
void activate_persistent(AppHandle& app, const std::string& tenant_id) {
  if (auto* tenant = app.state<ActiveTenant>()) tenant->activate_persistent(tenant_id);
}

// ---- team ----------------------------------------------------------------------------------------

Expected<SessionRecord, WorkOsError> complete_team(AppHandle& app, const std::string& code, const PendingSignIn& entry) {
  // Each step returns its error at once, so a session is stored only when the exchange, the tenant
  // lookup and the organisation check have all passed. The slug comes from the pending entry, that
  // is from what the member chose at the begin, not from the reply.
  auto client = TRY(WorkOsHttpClient::create(app.context()));
  auto record = TRY(client.exchange_code(code, entry.verifier, redirect_uri()));
  auto tenant = get_tenant_by_slug(app.context().env(), entry.tenant_slug);
  if (!tenant) return std::unexpected(WorkOsError::unknown_tenant(entry.tenant_slug));
  // A missing organisation on either side is a mismatch. Without the emptiness tests, a record
  // with organization_id "" and a tenant with workos_org_id "" would compare equal and pass.
  if (record.organization_id.empty() || !tenant->workos_org_id || tenant->workos_org_id->empty() ||
      record.organization_id != *tenant->workos_org_id)
    return std::unexpected(WorkOsError::org_mismatch());
  // Must stay below the organisation check: stored earlier, a session of another organisation
  // would lie under this tenant's slug.
  TRY_VOID(store_session(entry.tenant_slug, record));
  return record;
}

// Takes the entry by value so that it can wipe its own verifier. The wipe comes before the result
// is looked at and so covers success and failure alike.
void finish_team(AppHandle& app, const std::string& code, PendingSignIn entry) {
  auto completed = complete_team(app, code, entry);
  wipe_secret(entry.verifier);
  if (!completed) {
    std::string text = completed.error().display();
    log_line("[workos] sign-in code exchange failed: {}", text);
    bool ok = emit(app, "auth:sign-in-failed", text);
    record_callback("org", "auth:sign-in-failed", "err", text, ok, true);
    return;
  }
  // The active slug is set before the event goes out, so a listener that asks for the active
  // session on auth:signed-in gets this one. Scope provisioning starts last, after the sign-in
  // itself has been reported.
  remember_org(completed->organization_id, "sign-in");
  if (auto* active = app.state<ActiveWorkOSSession>()) active->set(entry.tenant_slug);
  bool ok = emit(app, "auth:signed-in", write_json(SessionSummary::from_record(*completed)));
  record_callback("org", "auth:signed-in", "ok", "", ok, false);
  scope_bridge().provision_and_report(app);
}

// ---- identity-first ------------------------------------------------------------------------------

Expected<IdentityResolution, IpcError> complete_identity(AppHandle& app, const std::string& code,
                                                         const std::string& verifier) {
  // Nothing is written until the scopes are resolved: an error from the client, the exchange or
  // the resolution returns with the stores and the active session as they were. WorkOS errors are
  // converted on the way out, because this flow reports IpcError.
  auto client = WorkOsHttpClient::create(app.context());
  if (!client) return std::unexpected(workos_to_ipc(client.error()));
  auto reply = client->authenticate_code(code, verifier, redirect_uri());
  if (!reply) return std::unexpected(workos_to_ipc(reply.error()));
  SessionRecord identity = client->identity_session_from_workos(*reply);

  auto resolved = scope_bridge().resolve_identity_scopes(app, identity);
  if (!resolved) return std::unexpected(IpcError::runtime(resolved.error()));

  // One of two sessions is kept. A live team session is stored under its slug; without one, the
  // identity's own tokens become the personal session of the first minted personal scope. For
  // scopes team (minted), personal p1 (not minted), personal p2 (minted), that is p2. With no such
  // scope nothing is stored and the sign-in still goes on.
  if (resolved->live) {
    if (auto stored = store_session(resolved->live->slug, resolved->live->record); !stored)
      return std::unexpected(workos_to_ipc(stored.error()));
  } else {
    for (const auto& scope : resolved->scopes) {
      if (scope.kind != "personal" || !scope.minted) continue;
      PersonalSessionRecord personal{identity.access_token, identity.refresh_token, identity.expires_at,
                                     identity.user_id, scope.tenant_id};
      if (auto stored = store_personal_session(scope.tenant_id, personal); !stored)
        return std::unexpected(workos_to_ipc(stored.error()));
      break;
    }
  }
  // Reached only after the store succeeded, so the active slug does not point at a session that
  // failed to be written.
  if (resolved->live)
    if (auto* active = app.state<ActiveWorkOSSession>()) active->set(resolved->live->slug);
  remember_org(identity.organization_id, "identity-sign-in");

  // A tenant that is already active is left alone: signing in again must not move the member to
  // another workspace.
  auto* tenant = app.state<ActiveTenant>();
  if (tenant && !tenant->get()) {
    for (const auto& scope : resolved->scopes) {
      if (!scope.minted) continue;
      tenant->activate_persistent(scope.tenant_id);
      break;
    }
  }
  // Only minted teams are offered for adoption; personal scopes and teams without a token are left
  // out.
  std::vector<std::string> teams;
  for (const auto& scope : resolved->scopes)
    if (scope.minted && scope.kind == "team") teams.push_back(scope.tenant_id);
  if (std::size_t adopted = personal_plane().adopt_cached_children(teams); adopted > 0)
    log_line("[identity-sign-in] adopted {} private workspace(s)", adopted);
  return std::move(*resolved);
}

void report_identity(AppHandle& app, const IdentityResolution& resolved) {
  // The one scope announced: the smallest minted team id, else the smallest personal one; a repeated id
  // is announced once.
  const std::optional<std::string> activate = scope_to_activate(resolved.scopes);
  // Example: minted teams arrive as b, a, a. The choice is a, so b gets a minted_not_activated
  // row, the first a is announced, and the flag sends the second a to the same row as b.
  bool announced = false;
  for (const auto& scope : resolved.scopes) {
    if (!scope.minted) continue;
    if (!announced && activate && scope.tenant_id == *activate) {
      announced = true;
      Json payload = Json::object();
      payload["tenant_id"] = scope.tenant_id;
      payload["label"] = scope.label.value_or(scope.tenant_id);
      bool ok = emit(app, "auth:scope-connected", payload);
      record_callback("identity", "auth:scope-connected", "ok", scope.tenant_id, ok, true);
    } else {
      // No event is sent for these scopes; the row alone shows that they were minted.
      record_callback("identity", "auth:scope-connected", "minted_not_activated", scope.tenant_id, true, false);
    }
  }
  // Unlike the loop above, this list also holds the scopes that were not minted, told apart by the
  // minted flag. A missing label is left out here, whereas the announcement falls back to the
  // tenant id.
  Json scopes = Json::array();
  for (const auto& scope : resolved.scopes) {
    Json one = Json::object();
    one["tenant_id"] = scope.tenant_id;
    one["kind"] = scope.kind;
    one["minted"] = scope.minted;
    if (scope.label) one["label"] = *scope.label;
    scopes.push_back(std::move(one));
  }
  bool ok = emit(app, "auth:identity-resolved", Json{{"scopes", std::move(scopes)}});
  record_callback("identity", "auth:identity-resolved", "ok", "", ok, true);
}

// `taken` says whether this callback itself claimed the ledger entry. If it did, no sibling can
// answer for it and the failure is reported whatever the ledger says about the state.
void fail_identity(AppHandle& app, const PendingIdentitySignIns& ledger, std::string_view state, bool taken,
                   const IpcError& error) {
  std::string text = error.display();
  log_line("[workos] identity sign-in failed: {}", text);
  // Without an entry, a state that is still current lost its entry to a sibling completion of the
  // same callback, which reports the outcome itself.
  if (!taken && ledger.is_current_attempt(state) && !ledger.was_superseded(state)) {
    // Nothing reaches the interface, but the suppressed callback still leaves a row.
    record_callback("identity", "auth:sign-in-failed", "suppressed_sibling", text, false, false);
    return;
  }
  bool ok = emit(app, "auth:sign-in-failed", text);
  record_callback("identity", "auth:sign-in-failed", "err", text, ok, true);
}

// ---- personal ------------------------------------------------------------------------------------

void report_personal_failure(AppHandle& app, const std::string& state, bool account, const IpcError& error) {
  std::string text = error.display();
  log_line("[workos] personal provision failed: {}", text);
  if (account) {
    bool ok = emit(app, "auth:personal-account-provision-failed", Json{{"reason", text}, {"state", state}});
    record_callback("personal_account", "auth:personal-account-provision-failed", "err", text, ok, false);
  } else {
    bool ok = emit(app, "auth:personal-provision-failed", text);
    record_callback("personal", "auth:personal-provision-failed", "err", text, ok, true);
  }
}

// Asks the runtime for the account first and takes the attempt guard only afterwards, so the guard
// is not held during the network call. Everything that changes local state sits inside the guarded
// block.
Expected<void, IpcError> finish_account(AppHandle& app, PendingPersonalSignIns& ledger, const std::string& state,
                                        const PendingPersonalSignIn& entry, const PersonalTokens& tokens,
                                        const std::string& base) {
  const AccountSignInContext& account = *entry.account;
  // These are views into the pending entry, which the caller keeps alive and unwiped until this
  // function has returned.
  std::optional<std::string_view> company, expected;
  if (account.company_access_token) company = *account.company_access_token;
  if (entry.expected_tenant_id) expected = *entry.expected_tenant_id;
  auto answer = personal_plane().fetch_account_sign_in_for_user(base, tokens.access_token, account.personal_email,
                                                                company, expected, tokens.sub);
  if (!answer) return std::unexpected(IpcError::runtime(answer.error()));
  {
    // Held until the tenant is active: the attempt cannot be cancelled halfway through the stores.
    auto guard = ledger.account_attempt_guard(state);
    // A refused guard ends the attempt here, with the answer fetched but nothing stored.
    if (!guard) return std::unexpected(workos_to_ipc(guard.error()));
    // Checked before both stores, so an answer for a different tenant than the reconnect expects
    // is not written anywhere.
    if (auto violation = reconnect_identity_violation(expected, answer->tenant_id))
      return std::unexpected(IpcError::tenant(*violation));
    if (auto stored = personal_plane().store_account(*answer); !stored)
      return std::unexpected(IpcError::runtime(stored.error()));
    if (auto stored = personal_plane().store_account_session(answer->tenant_id, tokens); !stored)
      return std::unexpected(workos_to_ipc(stored.error()));
    // Comes after both stores: if either fails, the previously active tenant stays active.
    activate_persistent(app, answer->tenant_id);
  }
  // The guard is released before the event is sent, so a listener that goes back to the ledger
  // does not meet it still held.
  Json payload = Json::object();
  payload["state"] = state;
  payload["tenant_id"] = answer->tenant_id;
  payload["user_id"] = answer->user_id;
  bool ok = emit(app, "auth:personal-account-provisioned", payload);
  record_callback("personal_account", "auth:personal-account-provisioned", "ok", "", ok, false);
  return {};
}

Expected<void, IpcError> finish_personal(AppHandle& app, const PendingPersonalSignIn& entry,
                                         const PersonalTokens& tokens, const std::string& base) {
  // A copy, because a retargeted reconnect replaces the expected tenant below while the pending
  // entry stays const.
  std::optional<std::string> expected = entry.expected_tenant_id;
  std::optional<std::string_view> expected_view;
  if (expected) expected_view = *expected;
  auto fetched = personal_plane().fetch_personal_sign_in(base, tokens.access_token, entry.personal_credential,
                                                         expected_view);
  PersonalSignInAnswer answer;
  if (fetched) {
    answer = std::move(*fetched);
  } else if (expected && fetched.error().display().find("personal_expected_tenant_mismatch") != std::string::npos) {
    auto retargeted = TRY(recover_reconnect_from_enumeration(base, tokens.access_token, *expected));
    answer = std::move(retargeted.answer);
    expected = retargeted.tenant_id;
  } else {
    return std::unexpected(personal_bridge_err_to_ipc(fetched.error()));
  }
  // The view is built anew because `expected` may have been assigned since; the earlier view could
  // refer to characters that are gone. The check below then compares against the retargeted tenant
  // if there is one.
  std::optional<std::string_view> now_expected;
  if (expected) now_expected = *expected;
  if (auto violation = reconnect_identity_violation(now_expected, answer.tenant_id)) {
    log_line("[personal-reconnect] refused: expected {} but the runtime returned {}", *expected, answer.tenant_id);
    return std::unexpected(IpcError::tenant(*violation));
  }
  auto stored = store_token(keyring(), *tenants_index(), answer.tenant_id, LabelUpdate::keep_existing("My Brain"),
                            answer.token);
  // Wiped before the store result is tested, so that the early return on failure does not leave
  // the token in memory.
  runtime::wipe(answer.token);
  if (!stored) return std::unexpected(IpcError::tenant(stored.error().display()));
  activate_persistent(app, answer.tenant_id);
  // From here on the token is stored and the tenant active, so failures are logged or reported as
  // a lost personal plane and the sign-in still ends as provisioned.
  if (auto marked = tenants_index()->set_requires_personal_credential(answer.tenant_id, true); !marked)
    log_line("[personal-signin] per-user-sealed requirement not recorded (grounding will report an unknown scope until "
             "the next metadata sync): {}",
             marked.error().display());
  auto cached = personal_plane().cache_personal_refresh_material(answer.tenant_id, entry.personal_credential, tokens);
  // The result has two layers. An outer error means that caching itself failed and is reported
  // with 0 attempts; an inner value describes a loss and brings its own attempt count and text; an
  // empty inner value means there is nothing to report.
  if (!cached) personal_plane_lost(answer.tenant_id, "personal-signin", 0, cached.error().display());
  else if (*cached) personal_plane_lost(answer.tenant_id, "personal-signin", (*cached)->attempts, (*cached)->text);
  PersonalProvisionSummary summary{answer.tenant_id, answer.user_id, answer.personal_recovery_code,
                                   answer.personal_recovery_disclosure};
  bool ok = emit(app, "auth:personal-provisioned", write_json(summary));
  record_callback("personal", "auth:personal-provisioned", "ok", "", ok, true);
  return {};
}

// Runs the whole exchange in a lambda so that each early return lands at the same two wipes and
// the same failure report. Success is reported inside finish_account or finish_personal, so only
// the error is handled here.
void finish_personal_sign_in_from_callback(AppHandle& app, const std::string& code, const std::string& state,
                                           PendingPersonalSignIn entry) {
  PendingPersonalSignIns& ledger = PendingLedgers::from_handle(app).personal;
  bool account = entry.account.has_value();
  auto run = [&]() -> Expected<void, IpcError> {
    // Checks that the account attempt still stands before the code is spent. The guard ends with
    // this block, leaving the network calls unguarded; finish_account takes it again before it
    // stores anything.
    if (account) {
      auto guard = ledger.account_attempt_guard(state);
      if (!guard) return std::unexpected(workos_to_ipc(guard.error()));
    }
    auto client = WorkOsHttpClient::create(app.context());
    if (!client) return std::unexpected(workos_to_ipc(client.error()));
    auto tokens = client->exchange_code_personal(code, entry.verifier, redirect_uri());
    if (!tokens) return std::unexpected(workos_to_ipc(tokens.error()));
    auto base = runtime::runtime_base_url(app.context());
    if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
    if (account) return finish_account(app, ledger, state, entry, *tokens, *base);
    return finish_personal(app, entry, *tokens, *base);
  };
  auto done = run();
  wipe_secret(entry.verifier);
  wipe_secret(entry.personal_credential);
  if (!done) report_personal_failure(app, state, account, done.error());
}

// ---- personal recovery ---------------------------------------------------------------------------

struct RecoverReply {
  std::string tenant_id;
  std::string personal_credential;
};

// POST {base}/auth/personal/recover: the closed failure code, or the reply.
Expected<RecoverReply, std::string> post_recover(const std::string& base, std::string_view recovery_code,
                                                 std::string_view access_token) {
  runtime::HttpRequest request;
  request.method = "POST";
  request.url = base + "/auth/personal/recover";
  request.timeout = kRecoverLimit;
  request.connect_timeout = kRecoverLimit;
  // 1 << 20 is 1,048,576 bytes, the most this request accepts as a reply body.
  request.body_limit = 1 << 20;
  request.set_header(runtime::kClientVersionHeader, runtime::client_version());
  request.json_body(Json{{"recovery_code", std::string(recovery_code)}, {"workos_access_token", std::string(access_token)}});
  auto reply = request.send();
  // The body holds the recovery code and the access token, so it is wiped as soon as send returns,
  // whichever way it ended.
  if (request.body) runtime::wipe(*request.body);
  if (!reply) {
    const runtime::HttpResponse* refused = reply.error().reply();
    // No HTTP reply at all, so there is no status to translate.
    if (!refused) return std::unexpected(std::string("unknown"));
    // Status and detail are copied out before the error is moved from on the way to the
    // translation; `refused` points into that error and must not be used after the move. The
    // translated detail replaces the raw body text when there is one.
    std::uint16_t status = refused->status;
    std::string detail = runtime::body_text(*refused);
    runtime::RuntimeError translated = runtime::translate_ureq_error(std::move(reply).error());
    if (auto* s = translated.as<runtime::RuntimeError::Status>()) detail = s->detail;
    return std::unexpected(recovery_failure_code(status, detail));
  }
  // A cut body counts as a failure even with a 2xx status, since its fields could be incomplete.
  if (reply->status < 200 || reply->status > 299 || reply->body_cut) return std::unexpected(std::string("unknown"));
  auto parsed = parse_json(reply->body);
  if (!parsed || !parsed->is_object()) return std::unexpected(std::string("unknown"));
  auto tenant = parsed->find("tenant_id");
  auto credential = parsed->find("personal_credential");
  // Both fields must be present and be strings; the typed get calls below rely on it.
  if (tenant == parsed->end() || !tenant->is_string() || credential == parsed->end() || !credential->is_string())
    return std::unexpected(std::string("unknown"));
  RecoverReply out{tenant->get<std::string>(), credential->get<std::string>()};
  // The raw body still contains the credential after the copy into `out`, so it is wiped
  // separately.
  runtime::wipe(reply->body);
  return out;
}

// Failures collapse to "unknown", except those of post_recover, whose code passes through TRY
// unchanged.
Expected<PersonalProvisionSummary, std::string> complete_recovery(AppHandle& app, const std::string& code,
                                                                  const std::string& state) {
  const std::string unknown = "unknown";
  PendingPersonalRecoveries& ledger = PendingLedgers::from_handle(app).recoveries;
  auto client = WorkOsHttpClient::create(app.context());
  if (!client) return std::unexpected(unknown);
  // Claimed only once the client exists, so a failed client setup leaves the attempt in its
  // ledger. A second callback for the same state finds no entry and stops here.
  auto entry = ledger.take(state);
  if (!entry) return std::unexpected(unknown);
  // Wipes on each return below, the one hidden in TRY included. It refers to `entry`, which is
  // declared earlier and therefore outlives it.
  struct Wipe {
    PendingRecovery& e;
    ~Wipe() {
      wipe_secret(e.verifier);
      wipe_secret(e.recovery_code);
    }
  } wipe_entry{*entry};
  auto tokens = client->exchange_code_personal(code, entry->verifier, redirect_uri());
  if (!tokens) return std::unexpected(unknown);
  auto base = runtime::runtime_base_url(app.context());
  if (!base) return std::unexpected(unknown);
  auto recovered = TRY(post_recover(*base, entry->recovery_code, tokens->access_token));
  struct WipeReply {
    RecoverReply& r;
    ~WipeReply() { wipe_secret(r.personal_credential); }
  } wipe_reply{recovered};
  // The recovery code is spent once the runtime answered: the credential it handed back is kept
  // before any later step can fail and lose it.
  if (auto kept = personal_plane().store_personal_credential(recovered.tenant_id, recovered.personal_credential); !kept) {
    log_line("[personal-recover] recovered credential could not be kept: {}", kept.error().display());
    return std::unexpected(unknown);
  }
  // The sign-in uses the credential just recovered and names its tenant; the next line refuses an
  // answer for any other, before the token is stored.
  auto answer = personal_plane().fetch_personal_sign_in(*base, tokens->access_token, recovered.personal_credential,
                                                        recovered.tenant_id);
  if (!answer || answer->tenant_id != recovered.tenant_id) return std::unexpected(unknown);
  auto stored = store_token(keyring(), *tenants_index(), answer->tenant_id, LabelUpdate::keep_existing("My Brain"),
                            answer->token);
  runtime::wipe(answer->token);
  if (!stored) return std::unexpected(unknown);
  activate_persistent(app, answer->tenant_id);
  if (auto marked = tenants_index()->set_requires_personal_credential(answer->tenant_id, true); !marked)
    log_line("[personal-recover] per-user-sealed requirement not recorded (grounding will report an unknown scope "
             "until the next metadata sync): {}",
             marked.error().display());
  // Read in the same two layers as the cached refresh material of the personal sign-in; a loss is
  // reported but does not undo the recovery.
  auto persisted = personal_plane().persist_personal_session(answer->tenant_id, *tokens);
  if (!persisted) personal_plane_lost(answer->tenant_id, "personal-recover", 0, persisted.error().display());
  else if (*persisted) personal_plane_lost(answer->tenant_id, "personal-recover", (*persisted)->attempts, (*persisted)->text);
  // The last two fields, the recovery code and its disclosure, are left empty for a recovery.
  return PersonalProvisionSummary{answer->tenant_id, answer->user_id, std::nullopt, std::nullopt};
}

void finish_personal_recovery(AppHandle& app, const std::string& code, const std::string& state) {
  auto recovered = complete_recovery(app, code, state);
  if (!recovered) {
    log_line("[workos] personal recovery failed: {}", recovered.error());
    bool ok = emit(app, "auth:personal-recovery-failed", recovered.error());
    record_callback("personal_recovery", "auth:personal-recovery-failed", "err", recovered.error(), ok, true);
    return;
  }
  bool ok = emit(app, "auth:personal-recovered", write_json(*recovered));
  record_callback("personal_recovery", "auth:personal-recovered", "ok", "", ok, true);
}

}  // namespace

// The status decides, and the detail only splits 403 and 404, by substring. A 403 whose detail
// contains owner_mismatch gives "owner_mismatch", and any other 403 gives "code_mismatch"; a 404
// with an empty detail gives "not_found"; a 429 falls through to "unknown".
std::string recovery_failure_code(std::uint16_t status, std::string_view detail) {
  switch (status) {
    case 401: return "token_invalid";
    case 403: return detail.find("owner_mismatch") != std::string_view::npos ? "owner_mismatch" : "code_mismatch";
    case 404: return detail.find("not_configured") != std::string_view::npos ? "not_configured" : "not_found";
    case 426: return "update_required";
    case 500: return "corrupted";
    default: return "unknown";
  }
}

void deep_link_sign_in_completion(AppHandle& app, std::string code, std::string state) {
  PendingLedgers ledgers = PendingLedgers::from_handle(app);

  // The identity ledger hands back just the verifier, which is wiped before either report runs.
  if (auto verifier = ledgers.identity.take(state)) {
    auto resolved = complete_identity(app, code, *verifier);
    wipe_secret(*verifier);
    if (!resolved) return fail_identity(app, ledgers.identity, state, true, resolved.error());
    return report_identity(app, *resolved);
  }
  bool superseded = ledgers.identity.was_superseded(state);
  // The state belongs to the identity flow but its entry is gone, so the search stops here instead
  // of ending as unclaimed. A superseded state is reported to the interface with its own text; one
  // that is merely current is suppressed in fail_identity as a sibling's.
  if (superseded || ledgers.identity.is_current_attempt(state)) {
    return fail_identity(app, ledgers.identity, state, false,
                         IpcError::runtime(std::string(superseded ? kSupersededStateText : kUnknownIdentityStateText)));
  }
  // Only looks, without taking: complete_recovery claims the entry itself, after its client is
  // ready.
  if (ledgers.recoveries.contains(state)) return finish_personal_recovery(app, code, state);
  if (auto personal = ledgers.personal.take(state))
    return finish_personal_sign_in_from_callback(app, code, state, std::move(*personal));
  if (auto team = ledgers.team.take(state)) return finish_team(app, code, std::move(*team));

  // Reached when no flow recognises the state. The code is not exchanged, and the interface still
  // gets a failure event, so it is not left waiting.
  log_line("[workos] sign-in callback for a state no pending ledger holds");
  bool ok = emit(app, "auth:sign-in-failed", std::string(kUnclaimedStateText));
  record_callback("unclaimed", "auth:sign-in-failed", "err", kUnclaimedStateText, ok, true);
}

// Ends an attempt whose callback brought an error instead of a code. Taking the entry means that a
// later callback with the same state cannot complete it, and its secrets are wiped at once. The
// return value tells the caller which flow's failure to report.
ErrorCallbackHolder take_pending_for_error_callback(const PendingLedgers& ledgers, std::string_view state) {
  if (auto recovery = ledgers.recoveries.take(state)) {
    wipe_secret(recovery->verifier);
    wipe_secret(recovery->recovery_code);
    return ErrorCallbackHolder::PersonalRecovery;
  }
  if (auto personal = ledgers.personal.take(state)) {
    bool account = personal->account.has_value();
    wipe_secret(personal->verifier);
    wipe_secret(personal->personal_credential);
    return account ? ErrorCallbackHolder::PersonalAccount : ErrorCallbackHolder::Personal;
  }
  if (auto identity = ledgers.identity.take(state)) {
    wipe_secret(*identity);
    return ErrorCallbackHolder::Identity;
  }
  if (auto team = ledgers.team.take(state)) {
    wipe_secret(team->verifier);
    return ErrorCallbackHolder::Org;
  }
  // Asked last because a superseded state has no entry to take; it is told apart from a state that
  // nobody knows.
  if (ledgers.identity.was_superseded(state)) return ErrorCallbackHolder::IdentitySuperseded;
  return ErrorCallbackHolder::Unclaimed;
}

}  // namespace velmoria::auth
