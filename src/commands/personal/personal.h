// The personal plane's commands: a workspace's personal layer (status, enable, disable), the lock
// screen's credential probe and re-check, a member-named workspace of the member's own, the
// user-held recovery code and its backup confirmation, passkey recovery, biometric unlock, and the
// start of a personal sign-in. The personal credential may enter as an argument but never leaves in
// an answer; nor does a bearer, a PRF secret or a recovery envelope. The one secret an answer
// carries is the recovery code of personal_recovery_setup, shown to its owner once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "auth/active_tenant.h"
#include "auth/pending.h"
#include "auth/personal_plane.h"
#include "auth/sign_in_begin.h"
#include "core/record.h"
#include "ipc/command_table.h"
#include "runtime/http.h"
#include "runtime/runtime_error.h"

namespace velmoria::commands {

// ---- records --------------------------------------------------------------------------------------

struct PersonalStatusResponse {
  // A default-constructed record says that no child exists: this flag is false and the id below is
  // empty. The struct itself does not tie the two together, so code that fills one has to fill the
  // other to match.
  bool provisioned = false;
  std::optional<std::string> personal_scope_id;

  VELMORIA_RECORD(PersonalStatusResponse, " The runtime's answer on whether a personal child workspace exists.")
  static constexpr auto fields() {
    // Each entry binds an outward name to a member pointer, and a new member needs its own entry
    // here. The defaulted comparison below needs no such care, since the language makes it cover
    // every member by itself.
    return std::tuple{
        field("provisioned", &PersonalStatusResponse::provisioned,
              " Whether a personal child has been provisioned for the tenant and the signed-in member."),
        field("personal_scope_id", &PersonalStatusResponse::personal_scope_id,
              " The id of that child, when there is one.")};
  }
  bool operator==(const PersonalStatusResponse&) const = default;
};

// Two sources meet in this record. The id, `provisioned` and `reactivated` are the runtime's words
// about the child, while the last two members describe how far this device got afterwards. A
// caller therefore has to read both halves: a child can exist while this device still lacks its
// bearer.
struct PersonalEnableResponse {
  std::string personal_scope_id;
  bool provisioned = false;
  bool reactivated = false;
  // Starts as false so that the device has to claim success explicitly; a path that ends before
  // the bearer is stored leaves the honest value in place.
  bool bearer_minted = false;
  // Goes in step with `bearer_minted`. For example, when the runtime creates the child and the
  // mint then fails, the answer holds the child id, `provisioned` true, `bearer_minted` false and
  // the failure sentence here, and the command still counts as answered.
  std::optional<std::string> bearer_mint_error;

  VELMORIA_RECORD(PersonalEnableResponse, " The runtime's answer to enabling, completed by this device.")
  static constexpr auto fields() {
    // The split between the two helpers follows the source of the value: the runtime's three
    // members use `field`, and the two that this device fills in use `defaulted_field`. Keep to
    // that split when adding a member.
    return std::tuple{
        field("personal_scope_id", &PersonalEnableResponse::personal_scope_id, " The id of the personal child tenant."),
        field("provisioned", &PersonalEnableResponse::provisioned, " The runtime provisioned the child."),
        field("reactivated", &PersonalEnableResponse::reactivated,
              " The runtime reactivated a suspended child rather than creating one."),
        defaulted_field("bearer_minted", &PersonalEnableResponse::bearer_minted,
              " Whether this device now holds the child's bearer; set here, never by the runtime. False means the\n"
              " child exists but this device could not cache the credential or mint and store the child's bearer:\n"
              " the child id still arrives, so a provisioned workspace reaches the retry step and is not lost."),
        defaulted_field("bearer_mint_error", &PersonalEnableResponse::bearer_mint_error,
              " The sentence the command would otherwise have failed with when `bearer_minted` is false; null\n"
              " when the bearer was minted.")};
  }
  bool operator==(const PersonalEnableResponse&) const = default;
};

// Three-valued and free of the credential by construction: which state the keyring read reached
// crosses the boundary, never the value.
enum class PersonalCredentialProbe { Attached, Absent, Unreadable };

// Whatever is added to this record reaches the caller, so the new tenant's bearer and its lifetime
// must stay out of it. They have to be stored before the record is built, because nothing in it
// would let a later step recover them.
struct WorkspaceMintResponse {
  std::string tenant_id;
  std::string name;
  std::string tier;
  // Stays empty when no purpose was given, which keeps a missing purpose distinct from an empty
  // string.
  std::optional<std::string> purpose;
  std::string status;
  std::string created_at;

  VELMORIA_RECORD(WorkspaceMintResponse,
                  " The answer to minting a workspace: the runtime's reply without the new tenant's bearer and its\n"
                  " lifetime, which are stored on this device before this record is built.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &WorkspaceMintResponse::tenant_id, " The new tenant."),
                      field("name", &WorkspaceMintResponse::name, " Its name, as the caller gave it."),
                      field("tier", &WorkspaceMintResponse::tier, " The tier the runtime reports for the new tenant."),
                      field("purpose", &WorkspaceMintResponse::purpose, " The purpose, when one was given."),
                      field("status", &WorkspaceMintResponse::status, " The new tenant's status."),
                      field("created_at", &WorkspaceMintResponse::created_at, " Creation time, as the runtime reports it.")};
  }
  bool operator==(const WorkspaceMintResponse&) const = default;
};

// The field list has to include the code, because this answer is how the owner gets to see it. A
// rendering built from `fields()` would therefore show the secret; logs and diagnostics must go
// through `diagnostic()` instead.
struct PersonalRecoverySetupResponse {
  std::string personal_recovery_code;
  std::string personal_recovery_disclosure;

  VELMORIA_RECORD(PersonalRecoverySetupResponse,
                  " The runtime's answer to setting up recovery; both fields are shown to the owner exactly once.")
  static constexpr auto fields() {
    return std::tuple{
        field("personal_recovery_code", &PersonalRecoverySetupResponse::personal_recovery_code,
              " The user-held recovery code, which the runtime never keeps. It crosses the boundary only in this\n"
              " answer, for the one-time reveal; the diagnostic rendering redacts it."),
        field("personal_recovery_disclosure", &PersonalRecoverySetupResponse::personal_recovery_disclosure,
              " The disclosure text the runtime returns with the code.")};
  }
  // The record for logs and diagnostics, with the code redacted.
  std::string diagnostic() const;
  bool operator==(const PersonalRecoverySetupResponse&) const = default;
};

struct PersonalKeyBackupResponse {
  // False until the runtime's reply says otherwise, so an unfilled record cannot pass for a
  // confirmed backup.
  bool personal_key_backup_confirmed = false;

  VELMORIA_RECORD(PersonalKeyBackupResponse, " The runtime's answer to the backup attestation; it carries no secret.")
  static constexpr auto fields() {
    return std::tuple{field("personal_key_backup_confirmed", &PersonalKeyBackupResponse::personal_key_backup_confirmed,
                            " The runtime now records the backup as confirmed.")};
  }
  bool operator==(const PersonalKeyBackupResponse&) const = default;
};

struct PasskeyRecoverySetupResponse {
  std::string passkey_credential_id;
  // Copied from the runtime's acknowledgement and not inferred from the request having succeeded.
  // A well-formed reply that says false yields a successful answer with false here, so callers
  // must read the flag.
  bool has_passkey_recovery = false;

  VELMORIA_RECORD(PasskeyRecoverySetupResponse,
                  " What passkey recovery setup answers: public fields only, never the PRF secret or the envelope.")
  static constexpr auto fields() {
    return std::tuple{
        field("passkey_credential_id", &PasskeyRecoverySetupResponse::passkey_credential_id,
              " The registered passkey's public credential id (base64url), for display."),
        field("has_passkey_recovery", &PasskeyRecoverySetupResponse::has_passkey_recovery,
              " The runtime's state after the store: true once the envelope is the recovery method.")};
  }
  bool operator==(const PasskeyRecoverySetupResponse&) const = default;
};

struct PasskeyRecoverResponse {
  // `recover_body` builds this record only with true, after the keyring step has passed; each
  // failure travels as an `IpcError`. The false default just keeps an unfilled record from
  // claiming an unlock.
  bool unlocked = false;

  VELMORIA_RECORD(PasskeyRecoverResponse,
                  " What passkey recovery answers; the recovered credential goes to the keyring, not here.")
  static constexpr auto fields() {
    return std::tuple{field("unlocked", &PasskeyRecoverResponse::unlocked,
                            " True once the credential was recovered and cached on this device.")};
  }
  bool operator==(const PasskeyRecoverResponse&) const = default;
};

using Unit = std::monostate;

// ---- shared pieces -------------------------------------------------------------------------------

// "<base>/tenants/<tenant>/<suffix>", the tenant checked as one path segment ("runtime error:
// invalid workspace id").
Expected<std::string, IpcError> tenant_route_url(std::string_view base, std::string_view tenant_id,
                                                 std::string_view suffix);

// One request to a tenant's route, as the personal and passkey commands make it.
struct RouteCall {
  // The views in this struct own nothing, so the strings behind them must outlive the call that
  // receives it. `passkey_route` meets this with string literals and a constant; a temporary
  // string stored in a named `RouteCall` would leave a dangling view.
  std::string_view method;
  // Written without a leading slash, because the URL pattern already supplies one:
  // "personal/recovery/passkey" for tenant "t1" ends up as
  // "<base>/tenants/t1/personal/recovery/passkey".
  std::string_view suffix;
  // Unset by default, so a route receives the credential only when its caller names it. The
  // passkey calls leave it out and thus never send the credential in a header.
  std::optional<std::string_view> credential = std::nullopt;  // X-Personal-Credential, when not empty
  bool client_version = false;                                 // X-Velmoria-Client-Version
  std::optional<std::string_view> idempotency_key = std::nullopt;
  // Unlike the views above, this member owns its value, so a caller can move a freshly built
  // object in. The passkey store passes one with its POST, and the envelope fetch passes none with
  // its GET.
  std::optional<Json> body = std::nullopt;  // sent as JSON
};

// The limit on one whole route call; the personal wire applies the same.
inline constexpr std::uint64_t kRouteCallSeconds = 30;

// Base URL, route URL, the tenant's bearer, then one request with exactly the headers asked for:
// the reply of a success, or the command's error.
Expected<runtime::HttpResponse, IpcError> call_tenant_route(std::string_view tenant_id, const RouteCall& call);

// ---- commands ------------------------------------------------------------------------------------

Async<Expected<PersonalStatusResponse, IpcError>> tenant_personal_status(std::string tenant_id,
                                                                         State<auth::ActiveTenant> active);
// A successful result does not yet mean that this device can use the workspace. Check
// `bearer_minted` in the answer before going on, and offer the retry step when it is false.
Async<Expected<PersonalEnableResponse, IpcError>> tenant_personal_enable(std::string tenant_id,
                                                                         std::string personal_credential,
                                                                         State<auth::ActiveTenant> active);
Async<Expected<Unit, IpcError>> tenant_personal_disable(std::string tenant_id, std::string personal_credential,
                                                        State<auth::ActiveTenant> active);
// Has no credential parameter, so a caller that does not hold the credential can use it where
// `tenant_personal_disable` would require one.
Async<Expected<Unit, IpcError>> tenant_personal_disable_with_cached(std::string tenant_id,
                                                                    State<auth::ActiveTenant> active);
// An unreadable keyring is one of the three values and not an error, so having a result does not
// mean that a credential is attached. Callers must look at the value and treat `Absent` and
// `Unreadable` differently.
Async<Expected<PersonalCredentialProbe, IpcError>> tenant_personal_credential_probe(std::string tenant_id);
// There are three outcomes to handle: true, false and an error. An error means that the check gave
// no verdict, so it must not be shown to the member as a wrong credential.
Async<Expected<bool, IpcError>> tenant_personal_verify_credential(std::string tenant_id, std::string candidate,
                                                                  State<auth::ActiveTenant> active);
// The purpose and both logos may be left out, but the idempotency key is a plain string that the
// caller must supply. To repeat the same attempt, send the same key again; a new key describes a
// new request.
Async<Expected<WorkspaceMintResponse, IpcError>> tenant_workspace_mint(
    std::string tenant_id, std::string name, std::optional<std::string> purpose,
    std::optional<std::string> logo_data_url, std::optional<std::string> dark_logo_data_url,
    std::string idempotency_key, State<auth::ActiveTenant> active);
// The answer holds the recovery code in clear, so hand it straight to the one-time reveal and keep
// it out of anything that is logged or stored.
Async<Expected<PersonalRecoverySetupResponse, IpcError>> personal_recovery_setup(std::string tenant_id,
                                                                                 std::string personal_credential,
                                                                                 State<auth::ActiveTenant> active);
Async<Expected<PersonalKeyBackupResponse, IpcError>> personal_confirm_key_backup(std::string tenant_id,
                                                                                 State<auth::ActiveTenant> active);
// Returns its result directly and not as an `Async`, so the work is finished when the call
// returns. It takes the pending sign-ins where its neighbours take the active tenant.
Expected<auth::SignInBeginResponse, IpcError> personal_sign_in_begin(std::optional<std::string> passphrase,
                                                                     State<auth::PendingPersonalSignIns> pending);

// Passkey recovery (personal_passkey.cpp).
bool personal_passkey_recovery_available();
// The window is borrowed only for the length of the call. The definition resolves it to a native
// handle before the blocking job starts, and the job captures that handle and not this reference.
Async<Expected<PasskeyRecoverySetupResponse, IpcError>> personal_passkey_recovery_setup(
    std::string tenant_id, State<auth::ActiveTenant> active, const CallingWindow& window);
// Follows the same rule for the window as setup. It needs no cached credential beforehand, whereas
// setup refuses to start without one.
Async<Expected<PasskeyRecoverResponse, IpcError>> personal_passkey_recovery_recover(std::string tenant_id,
                                                                                   State<auth::ActiveTenant> active,
                                                                                   const CallingWindow& window);

// Biometric unlock (personal_unlock.cpp).
Async<bool> biometric_unlock_available();
// A plain bool leaves no room for a reason: a caller that gets false cannot tell from it what went
// wrong.
Async<bool> unlock_biometric();

// Registers the three passkey commands, which are defined together with their registration in
// personal_passkey.cpp.
void declare_personal_passkey_commands(CommandTable& table);
void declare_personal_unlock_commands(CommandTable& table);
// Every command above.
void declare_personal_commands(CommandTable& table);

}  // namespace velmoria::commands

namespace velmoria {

// A specialization has to sit in a namespace that encloses its primary template, which is why the
// commands namespace is closed first and `velmoria` is opened again for it.
template <>
struct EnumTraits<commands::PersonalCredentialProbe> {
  using P = commands::PersonalCredentialProbe;
  static constexpr std::string_view name = "PersonalCredentialProbe";
  static constexpr std::string_view docs =
      " Whether this device holds the tenant's sealing credential, and if not, why not. A yes-or-no answer\n"
      " would fold an unreadable keyring into \"no credential\" and send a sealed workspace down the wrong path.";
  // Because `current()` is called in the body and not as a default argument, it yields this line
  // in this header, whoever calls `where()`.
  static constexpr std::source_location where() { return std::source_location::current(); }
  // Lists all three enumerators with their outward names. The compiler does not check the list
  // against the enum, so a new state needs an entry here too.
  static constexpr std::array variants{
      EnumVariant<P>{P::Attached, "attached", " The keyring answered and holds this scope's sealing credential."},
      EnumVariant<P>{P::Absent, "absent",
                     " The keyring answered and nothing is stored for this scope: a company tenant, or a personal\n"
                     " workspace that is locked."},
      EnumVariant<P>{P::Unreadable, "unreadable",
                     " The keyring read failed: a fact about this machine right now, not about the scope."},
  };
};

}  // namespace velmoria
