/*
 * Connects the interface's sign-in commands to the auth services: beginning sign-ins, probing or
 * renewing sessions, signing out and answering hints. A few commands return their result directly;
 * the others hand a lambda to run_blocking. The session checks share one order: wait for the boot
 * restore, create the identity-provider client, then ask ensure_fresh_session about the shared
 * active session. The begin commands pass a pending store from the application state to the
 * service that starts the attempt. Service failures are turned into IpcError here, except where a
 * probe answers them as a state of its own.
 */
#include "commands/auth/auth.h"

#include <fmt/format.h>

#include "auth/boot_restore.h"
#include "auth/instrument.h"
#include "auth/services.h"
#include "auth/sign_in_seams.h"
#include "auth/sign_out.h"
#include "router_invoke/call_consumer/consumer_state.h"
#include "auth/tenants_index.h"
#include "auth/workos_client.h"

namespace velmoria::commands {
namespace {

using auth::WorkOsError;

template <class T>
T& require(const AppHandle& app) {
  T* state = app.state<T>();
  if (!state) fatal(fmt::format("state() called before manage() for {}", T::state_name));
  return *state;
}

// Serves the personal begin functions, whose failures are plain text; those that fail with a
// WorkOsError go through workos_to_ipc instead.
Expected<auth::SignInBeginResponse, IpcError> as_runtime(Expected<auth::SignInBeginResponse, std::string> begun) {
  if (!begun) return std::unexpected(IpcError::runtime(std::move(begun).error()));
  return std::move(*begun);
}

// Only the three kinds listed here count as a lapse. Every other kind falls to Unknown, so a
// failure that says nothing about the session does not ask the person to sign in again. A kind
// added to WorkOsError later also reads as Unknown until it is listed.
SignInState state_of_failure(const WorkOsError& error) {
  switch (error.kind()) {
    case WorkOsError::Kind::NoSession:
    case WorkOsError::Kind::OrgMismatch:
    case WorkOsError::Kind::RefreshFailed: return SignInState::Lapsed;
    default: return SignInState::Unknown;
  }
}

}  // namespace

// Runs directly on the calling side and does not wait for the boot restore. The store behind
// pending is shared application state, passed on by reference.
Expected<auth::SignInBeginResponse, IpcError> auth_sign_in_begin(std::string tenant_slug,
                                                                 State<auth::PendingSignIns> pending) {
  auto begun = auth::begin_team_sign_in(auth::sign_in_context(), tenant_slug, *pending);
  if (!begun) return std::unexpected(auth::workos_to_ipc(begun.error()));
  return std::move(*begun);
}

Expected<auth::SignInBeginResponse, IpcError> auth_identity_sign_in_begin(auth::AuthScreenHint screen_hint,
                                                                          std::optional<bool> personal,
                                                                          State<auth::PendingIdentitySignIns> pending) {
  // A personal flag that was left out counts as false, so only an explicit true leaves the
  // organisation sign-in.
  auto begun = auth::begin_identity_sign_in(auth::sign_in_context(), screen_hint, personal.value_or(false), *pending);
  if (!begun) return std::unexpected(auth::workos_to_ipc(begun.error()));
  return std::move(*begun);
}

// Has no failure path of its own; the Expected only gives it the result shape of the other
// commands.
Expected<std::optional<std::string>, IpcError> auth_active_tenant(State<auth::ActiveWorkOSSession> active) {
  return active->get();
}

// Answers each failure as a state and never as an error: an unfinished restore or a missing client
// gives Unknown, and a failed renewal is sorted by state_of_failure. The lambda holds app by
// reference, so the application handle must outlive the worker's run.
Async<Expected<SignInState, IpcError>> auth_sign_in_state(AppHandle& app) {
  return run_blocking("auth sign-in state", [&app]() -> Expected<SignInState, IpcError> {
    // Asked before the restore is done, the active session could still be empty, and that would
    // read as NoSession and so as a false lapse.
    if (!require<auth::BootSessionRestore>(app).wait_timeout()) return SignInState::Unknown;
    auto client = auth::WorkOsHttpClient::create(app.context());
    if (!client) return SignInState::Unknown;
    // This is more than a look: a session that is near its end may be renewed by the call.
    auto fresh = auth::ensure_fresh_session(require<auth::ActiveWorkOSSession>(app), *client, auth::plain_refresh());
    if (fresh) return SignInState::SignedIn;
    return state_of_failure(fresh.error());
  });
}

// Unlike auth_sign_in_state, this has no third answer to give, so an unfinished restore or a
// missing client is returned as an error. The caller can then tell "could not find out" from
// false.
Async<Expected<bool, IpcError>> auth_any_usable_session(AppHandle& app) {
  return run_blocking("auth any usable session", [&app]() -> Expected<bool, IpcError> {
    if (!require<auth::BootSessionRestore>(app).wait_timeout())
      return std::unexpected(IpcError::runtime("boot session restore did not complete in time"));
    auto client = auth::WorkOsHttpClient::create(app.context());
    if (!client) return std::unexpected(auth::workos_to_ipc(client.error()));
    std::vector<std::string> ids;
    // An index that cannot be read is passed over: ids stays empty and the organisation session
    // alone decides. The ids are moved into their own list before any renewal starts, so later
    // changes to the index do not affect the loop below.
    if (auto rows = auth::tenants_index()->read())
      for (auto& row : *rows) ids.push_back(std::move(row.tenant_id));
    if (auth::ensure_fresh_session(require<auth::ActiveWorkOSSession>(app), *client, auth::plain_refresh())) return true;
    // Stops at the first usable session. With ids A, B and C and only B usable, A and B are tried
    // and C is left untouched. The reasons for failures are dropped, so false means that no
    // attempt succeeded.
    for (const auto& id : ids)
      if (auth::ensure_fresh_personal_session(id, *client)) return true;
    return false;
  });
}

Async<Expected<auth::SessionSummary, IpcError>> auth_current_user(AppHandle& app) {
  return run_blocking("auth current user", [&app]() -> Expected<auth::SessionSummary, IpcError> {
    // This wait gives no result to test, so there is no branch for an unfinished restore as in the
    // two probes above.
    require<auth::BootSessionRestore>(app).wait();
    auto client = auth::WorkOsHttpClient::create(app.context());
    if (!client) return std::unexpected(auth::workos_to_ipc(client.error()));
    auto fresh = auth::ensure_fresh_session(require<auth::ActiveWorkOSSession>(app), *client, auth::plain_refresh());
    if (!fresh) return std::unexpected(auth::workos_to_ipc(fresh.error()));
    // The interface receives a summary built from the session record, not the record itself.
    return auth::SessionSummary::from_record(*fresh);
  });
}

Async<Expected<Unit, IpcError>> auth_sign_out(AppHandle& app) {
  return run_blocking("auth sign out", [&app]() -> Expected<Unit, IpcError> {
    // The active workspace is gone: the live call processor stops with it, before the remembered
    // organisation is forgotten.
    TRY_VOID(auth::sign_out(app, [&app] {
      // The processor is looked up with app.state and not with require, because sign-out must also
      // work when none was registered; then there is nothing to stop.
      if (auto* calls = app.state<calls::CallConsumerState>()) calls::retire_matching(*calls, std::nullopt, false);
    }));
    return Unit{};
  });
}

// Returns the table's own literal and not the argument, so the view stays valid after the caller's
// string is gone. The match is exact: "root" is kept, while "Root" becomes "unknown".
std::string_view route_surface(std::string_view surface) {
  static constexpr std::string_view kSurfaces[] = {"root", "sign-in-front-door", "team-member-wizard",
                                                   "personal-onboarding", "scope-provider"};
  for (auto known : kSurfaces)
    if (surface == known) return known;
  return "unknown";
}

// The strings are moved into the lambda, since the arguments may be gone by the time the worker
// runs.
Async<Expected<Unit, IpcError>> auth_route_report(std::string event, std::string surface, std::string action,
                                                  std::optional<std::string> detail) {
  return run_blocking("auth route report", [event = std::move(event), surface = std::move(surface),
                                            action = std::move(action),
                                            detail = std::move(detail)]() -> Expected<Unit, IpcError> {
    Json payload = Json::object();
    payload["event"] = auth::clamp(event);
    // Needs no clamp, unlike the other fields: it can only be one of the five known names or
    // "unknown".
    payload["surface"] = std::string(route_surface(surface));
    payload["action"] = auth::clamp(action);
    // An absent detail is written as an explicit null, so each row has the same four keys.
    payload["detail"] = detail ? Json(auth::clamp(*detail)) : Json(nullptr);
    auth::record("webview_route", std::move(payload));
    return Unit{};
  });
}

Async<Expected<Unit, IpcError>> scope_connect_retry(AppHandle& app) {
  return run_blocking("scope connect retry", [&app]() -> Expected<Unit, IpcError> {
    // The command succeeds once the bridge call returns, whether or not the scope was connected;
    // the outcome reaches the interface through the events that the bridge emits.
    auth::scope_bridge().provision_and_report(app);
    return Unit{};
  });
}

Async<Expected<auth::SignInBeginResponse, IpcError>> personal_account_sign_in_begin(AppHandle& app,
                                                                                    std::string personal_email) {
  return run_blocking("personal account sign in", [&app, email = std::move(personal_email)]() {
    // The restore and the active session are passed as pointers that may be null, because a
    // company session is optional here. The pending store goes through require, since without it
    // the attempt could not be kept.
    return as_runtime(auth::begin_personal_account_sign_in(app.context(), email, app.state<auth::BootSessionRestore>(),
                                                           app.state<auth::ActiveWorkOSSession>(),
                                                           require<auth::PendingPersonalSignIns>(app)));
  });
}

// The state string names the attempt to cancel. If the store refuses it, the caller gets that
// error and not a silent success.
Async<Expected<Unit, IpcError>> personal_account_sign_in_cancel(AppHandle& app, std::string state) {
  return run_blocking("cancel personal account sign in", [&app, state = std::move(state)]() -> Expected<Unit, IpcError> {
    auto cancelled = require<auth::PendingPersonalSignIns>(app).cancel_account_attempt(state);
    if (!cancelled) return std::unexpected(auth::workos_to_ipc(cancelled.error()));
    return Unit{};
  });
}

Expected<auth::SignInBeginResponse, IpcError> personal_recover_begin(std::string recovery_code,
                                                                     State<auth::PendingPersonalRecoveries> pending) {
  auto begun = auth::begin_personal_recovery(auth::sign_in_context(), recovery_code, *pending);
  // The code was taken by value, so this wipes the command's own copy. It runs before the result
  // is looked at and therefore covers success and failure alike.
  auth::wipe_secret(recovery_code);
  return as_runtime(std::move(begun));
}

Async<Expected<auth::SignInBeginResponse, IpcError>> personal_reconnect_begin(
    State<auth::PendingPersonalSignIns> pending) {
  // The keyring read may block as long as the desktop wants; the rest is in-memory work done right
  // after it on the same worker.
  return run_blocking("personal reconnect credential", [pending]() -> Expected<auth::SignInBeginResponse, IpcError> {
    const Context& context = auth::sign_in_context();
    // Read before the attempt is begun, so a credential that cannot be read returns its error and
    // leaves no attempt pending.
    auto material = auth::reconnect_material(context);
    if (!material) return std::unexpected(IpcError::runtime(std::move(material).error()));
    // The credential is moved into the begin call, and the lambda does not use it afterwards.
    return as_runtime(auth::begin_personal_reconnect(context, std::move(*material), *pending));
  });
}

// Uses the blocking pool because the lookup reads the index and the keyring, either of which may
// stall.
Async<Expected<std::optional<auth::PersonalReconnectHint>, IpcError>> personal_reconnect_hint() {
  return run_blocking("personal reconnect hint",
                      []() -> Expected<std::optional<auth::PersonalReconnectHint>, IpcError> {
                        return auth::resolve_personal_reconnect_target(auth::sign_in_context());
                      });
}

Async<Expected<auth::PersonalProvisioningHint, IpcError>> personal_provisioning_hint() {
  return run_blocking("personal provisioning hint", []() -> Expected<auth::PersonalProvisioningHint, IpcError> {
    return auth::personal_provisioning_hint(auth::sign_in_context());
  });
}

// The worker keeps its own tenant_id, as the argument may not live until the lambda runs.
Async<Expected<bool, IpcError>> personal_reconnect_nudge_hint(std::string tenant_id) {
  return run_blocking("personal reconnect nudge hint", [tenant_id = std::move(tenant_id)]() -> Expected<bool, IpcError> {
    return auth::personal_reconnect_nudge_hint(auth::sign_in_context(), tenant_id);
  });
}

// The names in braces are the interface's arguments in parameter order; AppHandle and State
// parameters are left out, as the application supplies them. The four entries with inline_run are
// exactly the commands that return a plain Expected. A command that starts to read the keyring,
// the disk or the network should lose that mark and move its work into run_blocking.
void declare_auth_commands(CommandTable& table) {
  table.add("personal_reconnect_nudge_hint", &personal_reconnect_nudge_hint, {"tenant_id"})
      .owner(4)
      .doc(" Whether the personal home screen should show its one-time nudge to reconnect so that the brain stays\n"
           " always on, for `tenant_id`. Answers only the question of the sign-in planes, from the keyring (the\n"
           " tenant's bearer and both session planes); only a bare bool crosses to the interface.");
  table.add("personal_provisioning_hint", &personal_provisioning_hint)
      .owner(4)
      .doc(" Names a personal brain this identity owns whose sealing credential this machine has never held, so\n"
           " the shell can offer to set it up instead of silently dropping it. Reads the tenants index and the\n"
           " keyring.");
  table.add("personal_reconnect_begin", &personal_reconnect_begin)
      .owner(4)
      .doc(" Begins a fresh, verified personal sign-in for the brain already on this machine, from the door. The\n"
           " cached credential is read from the keyring in the back end and handed straight to the pending\n"
           " personal sign-in; it never crosses to the interface in either direction.");
  table.add("personal_reconnect_hint", &personal_reconnect_hint)
      .owner(4)
      .doc(" Whether this machine holds a personal brain that the sign-in door should offer to reconnect; null on\n"
           " every machine that does not, the common case. Reads the tenants index and then the keyring.");
  table.add("personal_recover_begin", &personal_recover_begin, {"recovery_code"})
      .inline_run()
      .owner(4)
      .doc(" Begins an organisation-less personal recovery. The owner's recovery code is held in process memory\n"
           " only for the browser round trip and is never returned to the interface; only an empty code is\n"
           " refused here, the runtime is the authority on the code. Answers the authorize URL and the state.");
  table.add("personal_account_sign_in_cancel", &personal_account_sign_in_cancel, {"state"}).owner(4);
  table.add("personal_account_sign_in_begin", &personal_account_sign_in_begin, {"personal_email"})
      .owner(4)
      .doc(" Starts the ordinary sign-in of a personal account by its e-mail address. The company session only\n"
           " supplies sponsorship, when a company member is creating an independent personal brain.");
  table.add("auth_route_report", &auth_route_report, {"event", "surface", "action", "detail"})
      .owner(4)
      .doc(" Acknowledgement of the interface's routing of one sign-in or application event: which surface received\n"
           " it and what it did with it. One sanitised, length-clamped row per call is appended to the local audit\n"
           " log; a row never carries a code, a state or a token. It always succeeds.");
  table.add("scope_connect_retry", &scope_connect_retry)
      .owner(4)
      .doc(" Runs the scope bridge again for the already active identity-provider session, without a new sign-in;\n"
           " the bridge emits auth:scope-connected or auth:scope-connect-failed exactly as after a sign-in.");
  table.add("auth_active_tenant", &auth_active_tenant)
      .inline_run()
      .owner(4)
      .doc(" The slug of the currently active tenant, or null when no sign-in has happened. Takes one lock and\n"
           " never waits: before the boot session restore has finished it answers the value from before it.");
  table.add("auth_sign_out", &auth_sign_out)
      .owner(4)
      .doc(" Revokes the identity-provider session (best effort), deletes the session keyring items of every known\n"
           " tenant and clears the active tenant. Idempotent: with no active session it succeeds.");
  table.add("auth_sign_in_state", &auth_sign_in_state).owner(4);
  table.add("auth_any_usable_session", &auth_any_usable_session)
      .owner(4)
      .doc(" The start-up gate's probe for any usable session: true when either the organisation session or the\n"
           " separate personal session plane has a usable session (silently refreshed, or torn down when it\n"
           " cannot be), false when neither has.");
  table.add("auth_current_user", &auth_current_user)
      .owner(4)
      .doc(" The current authenticated user of the active session; refreshes the access token when it is near\n"
           " expiry. Fails when no session is active.");
  table.add("auth_identity_sign_in_begin", &auth_identity_sign_in_begin, {"screen_hint", "personal"})
      .inline_run()
      .owner(4)
      .doc(" Begins the identity-first sign-in of the single front door, for both of its actions (sign in and sign\n"
           " up, which differ only by `screen_hint`). Unless `personal` is true, the authorize URL names the\n"
           " organisation remembered from this machine's last sign-in. The deep-link callback then resolves every\n"
           " workspace the verified person belongs to.");
  table.add("auth_sign_in_begin", &auth_sign_in_begin, {"tenant_slug"})
      .inline_run()
      .owner(4)
      .doc(" Starts an organisation sign-in for the tenant named by its slug and answers the hosted authorize URL,\n"
           " which the interface opens in the system browser, with its state; the deep-link callback completes\n"
           " the sign-in.");
}

}  // namespace velmoria::commands
