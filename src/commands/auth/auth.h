// The sign-in commands: beginning a team, identity-first, personal-account or personal recovery
// and reconnect sign-in, the session probes of the interface's sign-in gate, sign-out, the route
// report and the scope-connect retry, and the personal reconnect and provisioning hints. Every
// command that touches the keyring, the disk or the network runs on the blocking pool.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "auth/pending.h"
#include "auth/personal_hints.h"
#include "auth/pkce.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "auth/sign_in_begin.h"
#include "ipc/command_table.h"

namespace velmoria::commands {

// Three values and not a bool, so that a check without a verdict is not taken for a lapse.
// auth_sign_in_state returns Unknown where other commands would return an error.
enum class SignInState { SignedIn, Lapsed, Unknown };

using Unit = std::monostate;

// The interface sends only tenant_slug; pending comes from the application's managed state.
Expected<auth::SignInBeginResponse, IpcError> auth_sign_in_begin(std::string tenant_slug,
                                                                 State<auth::PendingSignIns> pending);
// Leaving personal empty has the same effect as false.
Expected<auth::SignInBeginResponse, IpcError> auth_identity_sign_in_begin(auth::AuthScreenHint screen_hint,
                                                                          std::optional<bool> personal,
                                                                          State<auth::PendingIdentitySignIns> pending);
Expected<std::optional<std::string>, IpcError> auth_active_tenant(State<auth::ActiveWorkOSSession> active);
// The commands that take AppHandle by reference use it on a worker after they have returned, so
// the handle must outlive the Async.
Async<Expected<SignInState, IpcError>> auth_sign_in_state(AppHandle& app);
// False means that each session was tried without success; an error means that the check could not
// be made.
Async<Expected<bool, IpcError>> auth_any_usable_session(AppHandle& app);
Async<Expected<auth::SessionSummary, IpcError>> auth_current_user(AppHandle& app);
Async<Expected<Unit, IpcError>> auth_sign_out(AppHandle& app);
// Only surface is held to a fixed set of names; the other texts are clamped and stored.
Async<Expected<Unit, IpcError>> auth_route_report(std::string event, std::string surface, std::string action,
                                                  std::optional<std::string> detail);
Async<Expected<Unit, IpcError>> scope_connect_retry(AppHandle& app);
Async<Expected<auth::SignInBeginResponse, IpcError>> personal_account_sign_in_begin(AppHandle& app,
                                                                                    std::string personal_email);
Async<Expected<Unit, IpcError>> personal_account_sign_in_cancel(AppHandle& app, std::string state);
// Takes the code by value and wipes that copy; any copy the caller holds is the caller's to clear.
Expected<auth::SignInBeginResponse, IpcError> personal_recover_begin(std::string recovery_code,
                                                                     State<auth::PendingPersonalRecoveries> pending);
// Takes no credential from the interface, because the command reads it on the worker.
Async<Expected<auth::SignInBeginResponse, IpcError>> personal_reconnect_begin(
    State<auth::PendingPersonalSignIns> pending);
Async<Expected<std::optional<auth::PersonalReconnectHint>, IpcError>> personal_reconnect_hint();
Async<Expected<auth::PersonalProvisioningHint, IpcError>> personal_provisioning_hint();
Async<Expected<bool, IpcError>> personal_reconnect_nudge_hint(std::string tenant_id);

// The surfaces a route report may name; anything else is stored as "unknown".
std::string_view route_surface(std::string_view surface);

// Registers every command declared above; route_surface is a plain helper and is not among them.
void declare_auth_commands(CommandTable& table);

}  // namespace velmoria::commands

namespace velmoria {

// A specialisation has to sit in the namespace of its primary template, which is why the commands
// namespace is closed first. A new SignInState value also needs a row in variants.
template <>
struct EnumTraits<commands::SignInState> {
  using S = commands::SignInState;
  static constexpr std::string_view name = "SignInState";
  static constexpr std::string_view docs =
      " Whether the person signed in on this machine can still save and run in a company workspace. Reads keep\n"
      " working after a sign-in lapses (each workspace renews its own bearer), so only a write or a run would\n"
      " otherwise reveal the lapse; this state is the same renewal they make, asked for in advance.";
  // current() is evaluated inside this body, so it gives a position in this header and not that of
  // the caller.
  static constexpr std::source_location where() { return std::source_location::current(); }
  // The array's type and length are deduced from the rows, so each row must be an EnumVariant<S>.
  static constexpr std::array variants{
      EnumVariant<S>{S::SignedIn, "signed_in", " The session is current, or was just renewed."},
      EnumVariant<S>{S::Lapsed, "lapsed",
                     " No session on this machine, or the identity provider refused to renew it; only a new\n"
                     " sign-in fixes it."},
      EnumVariant<S>{S::Unknown, "unknown",
                     " The state could not be determined (offline, identity provider unreachable, keyring\n"
                     " unreadable). Not a lapse."},
  };
};

}  // namespace velmoria
