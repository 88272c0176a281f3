/*
 * Carries out the personal workspace commands: status, enable, disable, credential checks,
 * recovery, minting a workspace and starting a personal sign-in. Those that talk to the runtime
 * about an existing tenant go through call_tenant_route, which adds the tenant's bearer and any
 * credential, and their replies are then read through a table of wire fields. Enable and disable
 * mirror each other over the keyring: one caches the credential under the child, the other forgets
 * it under the parent and its children. Local storage is touched after the runtime has agreed, and
 * secrets are wiped once they have been used.
 */
#include "commands/personal/personal.h"

#include <fmt/format.h>

#include "auth/instrument.h"
#include "auth/personal_child_bridge.h"
#include "auth/personal_credential.h"
#include "auth/personal_scope_bridge.h"
#include "auth/personal_wire.h"
#include "auth/scope_ids.h"
#include "auth/tenants_index.h"
#include "auth/services.h"
#include "auth/vault_seal.h"
#include "commands/tenants/workspace_name.h"
#include "core/log.h"
#include "core/text/sha256.h"
#include "core/text/unicode_text.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands {
namespace {

using auth::personal_credential::PersonalCredentialError;
using runtime::WireField;

constexpr std::string_view kCredentialRequired = "personal_credential is required and must be non-empty";

// Only tests the text and leaves it unchanged, so a passphrase with spaces around it is still
// passed on exactly as given.
bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// An already finished failure, for input that is turned down before any blocking work is queued.
template <class T>
Async<Expected<T, IpcError>> refused(IpcError error) {
  return Async<Expected<T, IpcError>>::ready(std::unexpected(std::move(error)));
}

// Reads a reply through its field table and names the route in the error: with "status" as the
// last argument the message starts with "malformed status response:".
template <class T>
Expected<T, IpcError> read_or(const runtime::HttpResponse& reply, std::string_view type_name,
                              const std::vector<WireField<T>>& fields, std::string_view what) {
  auto record = auth::personal_wire::read_reply<T>(reply, type_name, fields);
  if (!record) return std::unexpected(IpcError::tenant(fmt::format("malformed {} response: {}", what, record.error())));
  return std::move(*record);
}

using runtime::wire_fields::required;
using runtime::wire_fields::optional;
using runtime::wire_fields::defaulted;

// The table is a function-local static, built on the first call and shared afterwards, so the
// returned reference stays valid. The bearer fields may be missing from the reply because
// finish_enable overwrites them anyway.
const std::vector<WireField<PersonalEnableResponse>>& enable_fields() {
  using R = PersonalEnableResponse;
  static const std::vector<WireField<R>> fields = {
      required("personal_scope_id", &R::personal_scope_id, runtime::read_wire_string),
      required("provisioned", &R::provisioned, runtime::read_wire_bool),
      required("reactivated", &R::reactivated, runtime::read_wire_bool),
      defaulted("bearer_minted", &R::bearer_minted, runtime::read_wire_bool),
      optional("bearer_mint_error", &R::bearer_mint_error, runtime::read_wire_optional_string),
  };
  return fields;
}

// The scope id is optional because a tenant without a personal child has none to report.
const std::vector<WireField<PersonalStatusResponse>>& status_fields() {
  using R = PersonalStatusResponse;
  static const std::vector<WireField<R>> fields = {
      required("provisioned", &R::provisioned, runtime::read_wire_bool),
      optional("personal_scope_id", &R::personal_scope_id, runtime::read_wire_optional_string),
  };
  return fields;
}

// Both texts are required, so a reply that lacks the code or its disclosure is refused as
// malformed.
const std::vector<WireField<PersonalRecoverySetupResponse>>& recovery_fields() {
  using R = PersonalRecoverySetupResponse;
  static const std::vector<WireField<R>> fields = {
      required("personal_recovery_code", &R::personal_recovery_code, runtime::read_wire_string),
      required("personal_recovery_disclosure", &R::personal_recovery_disclosure, runtime::read_wire_string),
  };
  return fields;
}

const std::vector<WireField<PersonalKeyBackupResponse>>& backup_fields() {
  using R = PersonalKeyBackupResponse;
  static const std::vector<WireField<R>> fields = {
      required("personal_key_backup_confirmed", &R::personal_key_backup_confirmed, runtime::read_wire_bool),
  };
  return fields;
}

// The runtime's reply to a mint: the narrower answer plus the new tenant's bearer.
struct MintCallResponse {
  // The part handed back to the caller. The bearer sits beside it and not in it, so returning the
  // answer cannot carry the token along.
  WorkspaceMintResponse answer;
  std::string token;
  std::int64_t expires_in = 0;
};

// The wire record is flat while MintCallResponse nests most of its fields in answer, so those
// fields need setters that reach one level down.
const std::vector<WireField<MintCallResponse>>& mint_fields() {
  using R = MintCallResponse;
  // Turns a pointer to a string member of the answer into a field reader. The inner lambda copies
  // the pointer, which keeps it usable after this function has returned.
  auto text = [](std::string WorkspaceMintResponse::*member) {
    return [member](const runtime::WireValue& v, R& out) -> Expected<void, runtime::WireReadError> {
      auto value = TRY(runtime::read_wire_string(v));
      out.answer.*member = std::move(value);
      return {};
    };
  };
  using P = WireField<R>::Presence;
  static const std::vector<WireField<R>> fields = {
      {"tenant_id", P::Required, text(&WorkspaceMintResponse::tenant_id)},
      {"name", P::Required, text(&WorkspaceMintResponse::name)},
      {"tier", P::Required, text(&WorkspaceMintResponse::tier)},
      {"purpose", P::Optional,
       [](const runtime::WireValue& v, R& out) -> Expected<void, runtime::WireReadError> {
         out.answer.purpose = TRY(runtime::read_wire_optional_string(v));
         return {};
       }},
      {"status", P::Required, text(&WorkspaceMintResponse::status)},
      {"created_at", P::Required, text(&WorkspaceMintResponse::created_at)},
      {"token", P::Required, runtime::wire_member(&R::token, runtime::read_wire_string)},
      {"expires_in", P::Required, runtime::wire_member(&R::expires_in, auth::personal_wire::read_wire_i64)},
  };
  return fields;
}

// The runtime's purpose tag of a minted workspace, kept on its index row as a connect keeps it.
Expected<void, auth::IndexError> record_purpose(auth::TenantsIndex& index, const WorkspaceMintResponse& minted) {
  // A missing purpose and an empty one are treated alike: both become no value, so the row never
  // holds an empty string from here.
  std::optional<std::string> purpose;
  if (minted.purpose && !minted.purpose->empty()) purpose = minted.purpose;
  // The callback reports whether it changed the row, so an equal purpose counts as no change. If
  // the runtime sent no purpose, one already on the row is cleared.
  return index.update_row(minted.tenant_id, [&](auth::TenantRow& row) {
    if (row.purpose == purpose) return false;
    row.purpose = purpose;
    return true;
  });
}

// ---- bodies ----------------------------------------------------------------------------------------

// The enable's local half once the runtime provisioned the child: cache the credential under the
// child's account, then mint and store the child's bearer. Never fails: a miss is reported in the
// answer so the child id always reaches the caller.
void finish_enable(const std::string& parent, const std::string& credential, PersonalEnableResponse& answer) {
  // A reference into the answer, so the id must not be moved out of it while this function runs.
  const std::string& child = answer.personal_scope_id;
  // Whatever the runtime sent in these two fields is dropped first; from here on they describe
  // only the local caching and minting.
  answer.bearer_minted = false;
  answer.bearer_mint_error.reset();
  // The credential is filed under the child and not the parent. disable_accounts relies on this
  // when it looks through the children of a tenant.
  auto [tenant, user] = auth::personal_credential_account(child);
  // Caching comes first and a miss ends the function, so no child bearer is minted for a
  // credential that could not be kept.
  if (auto cached = auth::personal_credential::store(tenant, user, credential); !cached) {
    const PersonalCredentialError& error = cached.error();
    std::string detail = error.display();
    // The backend's own text goes to the log and the bridge record only; the answer to the caller
    // is built from the shorter error.display().
    if (error.kind == PersonalCredentialError::Kind::Backend) detail += ": " + error.backend.display();
    log_line("[personal-enable] credential not cached for {}; child bearer not minted: {}", child, detail);
    auth::record_scope_bridge("personal_child_credential_cache_failed", std::nullopt, child + ": " + detail,
                              std::nullopt);
    answer.bearer_mint_error =
        IpcError::tenant("personal_scope_bearer_mint_failed: credential cache: " + error.display()).display();
    return;
  }
  auto minted = auth::personal_child_bridge::mint_child_bearer(parent, child, credential);
  if (minted) {
    answer.bearer_minted = true;
    return;
  }
  using ChildError = auth::personal_child_bridge::PersonalChildBridgeError;
  IpcError error = IpcError::tenant("personal_scope_bearer_mint_failed: " + minted.error().display());
  // A personal access failure replaces the general mint error with its own kind, so the text the
  // caller sees comes from that failure. Other causes keep the "personal_scope_bearer_mint_failed"
  // prefix.
  if (auto* access = minted.error().as<ChildError::PersonalAccess>()) error = IpcError::personal_access(access->failure);
  log_line("[personal-enable] child bearer not minted for {}: {}", child, error.display());
  answer.bearer_mint_error = error.display();
}

using CredentialAccount = std::pair<std::string, std::string>;

// The keyring accounts a disable reads and forgets the credential under: the workspace's own, then
// those of the personal workspaces whose parent it is, since an enable caches the credential under
// the child it provisioned while the disable is sent for the parent. Reads the index from disk.
std::vector<CredentialAccount> disable_accounts(const std::string& tenant_id) {
  // The tenant's own account stands first, and the cached disable tries the accounts in this
  // order.
  std::vector<CredentialAccount> accounts{auth::personal_credential_account(tenant_id)};
  // An index that cannot be read is not an error here; the list then holds just the tenant's own
  // account. The second test below keeps a row that names itself as parent from being listed
  // twice. With tenant A, a row B whose parent is A and a row C whose parent is D, the result is
  // the accounts of A and B.
  if (auto rows = auth::tenants_index()->read())
    for (const auto& row : *rows)
      if (row.parent_tenant_id == tenant_id && row.tenant_id != tenant_id)
        accounts.push_back(auth::personal_credential_account(row.tenant_id));
  return accounts;
}

// The common end of both disable commands. It borrows the credential and does not wipe it, so each
// caller has to do that after the call, whatever the outcome.
Expected<Unit, IpcError> disable_blocking(const std::string& tenant_id, const std::string& credential,
                                          const std::vector<CredentialAccount>& accounts) {
  if (blank(credential)) return std::unexpected(IpcError::tenant(std::string(kCredentialRequired)));
  // The request must succeed before anything is removed. Forgetting the credential first would
  // leave nothing to retry with if the runtime refused.
  auto sent = call_tenant_route(tenant_id, RouteCall{"POST", "personal/disable", std::string_view(credential)});
  if (!sent) return std::unexpected(std::move(sent).error());  // refused: the cached credential stays
  // The runtime suspended the child; forgetting the credential here is best effort.
  for (const auto& [tenant, user] : accounts) auth::personal_credential::remove(tenant, user);
  return Unit{};
}

}  // namespace

// Gives a printable form in which the recovery code is replaced by fixed text, while the
// disclosure is shown quoted.
std::string PersonalRecoverySetupResponse::diagnostic() const {
  return fmt::format("PersonalRecoverySetupResponse {{ personal_recovery_code: \"<redacted>\", "
                     "personal_recovery_disclosure: {} }}",
                     auth::personal_wire::quoted(personal_recovery_disclosure));
}

// The tenant id has to pass as a path segment before it is placed in the address, and a failure
// there is returned before any formatting. The suffix is inserted as it is, so callers pass it
// without a leading slash: "personal/status" ends up right after the tenant segment.
Expected<std::string, IpcError> tenant_route_url(std::string_view base, std::string_view tenant_id,
                                                 std::string_view suffix) {
  auto segment = TRY(auth::runtime_path_segment("workspace id", tenant_id));
  return fmt::format("{}/tenants/{}/{}", base, segment, suffix);
}

// Makes one authorised call on a tenant's route: find the base address, build the route, load the
// bearer, build the request, add the optional parts, send. Each step returns its own error, so a
// tenant without a usable bearer fails before anything is sent. The call only borrows its
// credential view, which must stay alive until this returns.
Expected<runtime::HttpResponse, IpcError> call_tenant_route(std::string_view tenant_id, const RouteCall& call) {
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) return std::unexpected(runtime::to_ipc_error(base.error()));
  auto url = TRY(tenant_route_url(*base, tenant_id, call.suffix));
  auto bearer = auth::personal_wire::tenant_bearer(tenant_id);
  if (!bearer) return std::unexpected(runtime::to_tenant_ipc_error(bearer.error()));
  auto request = runtime::bearer_request(call.method, url, *bearer, call.credential, kRouteCallSeconds);
  // The local bearer is no longer needed once the request has been built, and wiping it before the
  // check below covers a failed build as well.
  runtime::wipe(*bearer);
  if (!request) return std::unexpected(runtime::to_tenant_ipc_error(request.error()));
  if (call.client_version) request->set_header(runtime::kClientVersionHeader, runtime::client_version());
  if (call.idempotency_key) request->set_header("Idempotency-Key", *call.idempotency_key);
  if (call.body) request->json_body(*call.body);
  auto sent = auth::personal_wire::send(*request);
  // The request carries the bearer and perhaps the credential, so it is wiped before the outcome
  // is looked at, on success and failure alike.
  auth::personal_wire::wipe_request(*request);
  // A transport error is first turned into the runtime's own error and then into the tenant form
  // that the commands return.
  if (!sent) return std::unexpected(runtime::to_tenant_ipc_error(runtime::translate_ureq_error(std::move(sent).error())));
  return std::move(*sent);
}

Async<Expected<PersonalStatusResponse, IpcError>> tenant_personal_status(std::string tenant_id,
                                                                         State<auth::ActiveTenant>) {
  // The id is moved into the closure because the call blocks and may run after the caller has
  // gone.
  return run_blocking("tenant personal status", [tenant_id = std::move(tenant_id)]() -> Expected<PersonalStatusResponse, IpcError> {
    auto reply = TRY(call_tenant_route(tenant_id, RouteCall{"GET", "personal/status"}));
    return read_or(reply, "PersonalStatusResponse", status_fields(), "status");
  });
}

Async<Expected<PersonalEnableResponse, IpcError>> tenant_personal_enable(std::string tenant_id,
                                                                         std::string personal_credential,
                                                                         State<auth::ActiveTenant>) {
  // Checked before the blocking work is queued, so a blank credential costs no request.
  if (blank(personal_credential)) return refused<PersonalEnableResponse>(IpcError::tenant(std::string(kCredentialRequired)));
  return run_blocking("tenant personal enable", [tenant_id = std::move(tenant_id), credential = std::move(personal_credential)]() mutable
                      -> Expected<PersonalEnableResponse, IpcError> {
    auto reply = call_tenant_route(tenant_id, RouteCall{"POST", "personal/enable", std::string_view(credential), true});
    // TRY would return straight away and skip the wipe, so this failure is handled by hand.
    if (!reply) {
      runtime::wipe(credential);
      return std::unexpected(std::move(reply).error());
    }
    auto answer = read_or(*reply, "PersonalEnableResponse", enable_fields(), "enable");
    // The local half needs the child id from the answer, so it runs only when the reply could be
    // read. It cannot turn the answer into a failure; it only fills in the bearer fields.
    if (answer) finish_enable(tenant_id, credential, *answer);
    runtime::wipe(credential);
    return answer;
  });
}

Async<Expected<Unit, IpcError>> tenant_personal_disable(std::string tenant_id, std::string personal_credential,
                                                        State<auth::ActiveTenant>) {
  return run_blocking("tenant personal disable", [tenant_id = std::move(tenant_id),
                                                  credential = std::move(personal_credential)]() mutable -> Expected<Unit, IpcError> {
    // A blank credential is refused inside disable_blocking. The accounts are collected from the
    // index before the request goes out, and all of them are cleared once it succeeds.
    auto done = disable_blocking(tenant_id, credential, disable_accounts(tenant_id));
    runtime::wipe(credential);
    return done;
  });
}

Async<Expected<Unit, IpcError>> tenant_personal_disable_with_cached(std::string tenant_id, State<auth::ActiveTenant>) {
  return run_blocking("tenant personal disable with cached", [tenant_id = std::move(tenant_id)]() -> Expected<Unit, IpcError> {
    // The same list serves twice: to find a credential, and to forget it everywhere after the
    // disable.
    const auto accounts = disable_accounts(tenant_id);
    // The first account that holds a credential; a keyring that cannot be read fails the command.
    for (const auto& [tenant, user] : accounts) {
      auto cached = auth::personal_credential::get(tenant, user);
      if (!cached) return std::unexpected(auth::credential_err_to_ipc(cached.error()));
      // No entry under this account means trying the next one, whereas a read error above ends the
      // search.
      if (!*cached) continue;
      // The request still names the tenant asked for, even if the credential was found under a
      // child. With nothing under the parent and a credential under the child, the child's is sent
      // for the parent, and both accounts are then cleared. The first credential found decides: if
      // the runtime refuses it, later accounts are not tried.
      auto done = disable_blocking(tenant_id, **cached, accounts);
      runtime::wipe(**cached);
      return done;
    }
    return std::unexpected(IpcError::tenant("no cached personal credential"));
  });
}

Async<Expected<PersonalCredentialProbe, IpcError>> tenant_personal_credential_probe(std::string tenant_id) {
  using R = Expected<PersonalCredentialProbe, IpcError>;
  // A probe that never ran reports "absent": routing away is the safe direction, and a keyring
  // failure that was not observed is not shown.
  return run_blocking_or(
      [tenant_id = std::move(tenant_id)]() -> R {
        // The read returns the credential along with its state. Only the state is wanted, so the
        // secret is wiped at once and never reaches the result.
        auto read = auth::cached_personal_credential_read(tenant_id);
        if (read.credential) runtime::wipe(*read.credential);
        switch (read.state) {
          case auth::CachedCredentialRead::State::Attached: return PersonalCredentialProbe::Attached;
          case auth::CachedCredentialRead::State::Absent: return PersonalCredentialProbe::Absent;
          case auth::CachedCredentialRead::State::Unreadable: return PersonalCredentialProbe::Unreadable;
        }
        // Reached only if the state matches none of the cases above; it gives the same answer as a
        // probe that did not run.
        return PersonalCredentialProbe::Absent;
      },
      []() -> R { return PersonalCredentialProbe::Absent; });
}

Async<Expected<bool, IpcError>> tenant_personal_verify_credential(std::string tenant_id, std::string candidate,
                                                                  State<auth::ActiveTenant>) {
  using R = Expected<bool, IpcError>;
  // A blank candidate is answered without reading the keyring, so a cached credential made only of
  // spaces would not match here either.
  if (blank(candidate)) return Async<R>::ready(false);
  // Only the account of the given tenant is looked up. Unlike the disable, this does not search
  // the tenant's children.
  auto account = auth::personal_credential_account(tenant_id);
  return run_blocking_or(
      [account = std::move(account), candidate = std::move(candidate)]() mutable -> R {
        auto cached = auth::personal_credential::get(account.first, account.second);
        bool equal = false;
        // An unreadable keyring, a missing entry and an empty entry all leave equal at false,
        // without telling the caller which it was.
        if (cached && *cached && !(*cached)->empty() && !candidate.empty()) {
          // Comparing digests gives both sides the same length, whatever the lengths of the texts,
          // so the loop below never reads past the end of either.
          auto theirs = text::sha256(**cached);
          auto ours = text::sha256(candidate);
          std::uint8_t difference = 0;
          // Collects every differing bit and does not stop at the first mismatch, so the time
          // taken does not show where the digests part. Equal bytes add 0; 0x5a against 0x5b adds
          // 1, and once a bit is set no later byte can clear it.
          for (std::size_t i = 0; i < ours.size(); ++i) difference |= static_cast<std::uint8_t>(ours[i] ^ theirs[i]);
          equal = difference == 0;
          runtime::wipe(**cached);
        }
        // Placed outside the comparison so that the candidate is also wiped when nothing was
        // cached.
        runtime::wipe(candidate);
        // The cached credential stays: a re-check is neither a re-key nor an eviction.
        return equal;
      },
      []() -> R { return false; });
}

Async<Expected<WorkspaceMintResponse, IpcError>> tenant_workspace_mint(
    std::string tenant_id, std::string name, std::optional<std::string> purpose,
    std::optional<std::string> logo_data_url, std::optional<std::string> dark_logo_data_url,
    std::string idempotency_key, State<auth::ActiveTenant> active) {
  // The id is resolved first, and the call below uses the resolved tenant, not the one passed in.
  auto resolved = auth::resolve_personal_scope(std::move(tenant_id));
  if (!resolved) return refused<WorkspaceMintResponse>(std::move(resolved).error());
  // Tested apart from the general name check so that a blank name gets its own message.
  if (text::trim_unicode_whitespace(name).empty())
    return refused<WorkspaceMintResponse>(IpcError::tenant("workspace name is required and must be non-empty"));
  auto given = given_workspace_name(name, "workspace name", kMaxWorkspaceNameCharacters);
  if (!given) return refused<WorkspaceMintResponse>(std::move(given).error());
  // A purpose of only spaces counts as none and is sent as null.
  if (purpose && blank(*purpose)) purpose.reset();
  Json body = Json::object();
  // Absent values are written as null and not left out, so the body has the same four keys on
  // every call.
  body["dark_logo_data_url"] = dark_logo_data_url ? Json(*dark_logo_data_url) : Json(nullptr);
  body["logo_data_url"] = logo_data_url ? Json(*logo_data_url) : Json(nullptr);
  body["name"] = std::move(*given);
  body["purpose"] = purpose ? Json(*purpose) : Json(nullptr);
  // The index handle is taken now and captured by the closure, which therefore does not need the
  // active tenant state when it runs later.
  auto index = active->index_handle();
  return run_blocking("tenant workspace mint", [tenant = std::move(*resolved), body = std::move(body), index,
                                                key = std::move(idempotency_key)]() -> Expected<WorkspaceMintResponse, IpcError> {
    auto sent = TRY(
        call_tenant_route(tenant, RouteCall{.method = "POST", .suffix = "workspaces", .idempotency_key = key, .body = body}));
    auto reply = auth::personal_wire::read_reply<MintCallResponse>(sent, "WorkspaceMintCallResponse", mint_fields());
    // The raw body contains the new tenant's bearer. It is wiped once it has been read, and before
    // the check, so a malformed reply is covered too.
    runtime::wipe(sent.body);
    if (!reply) return std::unexpected(runtime::to_tenant_ipc_error(runtime::RuntimeError::Malformed{std::move(reply).error()}));
    // The workspace exists on the runtime from here on: a storage failure is the command's error,
    // never a success that leaves it unreachable.
    auto stored = auth::store_token(auth::keyring(), *index, reply->answer.tenant_id,
                                    auth::LabelUpdate::replace(reply->answer.name), reply->token);
    // Wiped whether or not the store succeeded; the purpose step below needs only the answer.
    runtime::wipe(reply->token);
    // The purpose is what types the workspace (a "writing" one is a writing practice); a row
    // without it would list the new workspace as a company one.
    std::string failure;
    // The purpose is recorded only if the token was stored, since it updates the row of that
    // tenant. Either failure ends in the same message, which names the workspace and points to
    // reconnecting.
    if (!stored)
      failure = stored.error().display();
    else if (auto recorded = record_purpose(*index, reply->answer); !recorded)
      failure = recorded.error().display();
    if (!failure.empty())
      return std::unexpected(IpcError::tenant(fmt::format(
          "{} was created, but we could not store your access to it: {}. Reconnect it from Settings \u2192 Workspaces and recovery.",
          reply->answer.name, failure)));
    return std::move(reply->answer);
  });
}

Async<Expected<PersonalRecoverySetupResponse, IpcError>> personal_recovery_setup(std::string tenant_id,
                                                                                 std::string personal_credential,
                                                                                 State<auth::ActiveTenant>) {
  if (blank(personal_credential))
    return refused<PersonalRecoverySetupResponse>(IpcError::tenant(std::string(kCredentialRequired)));
  return run_blocking("personal recovery setup", [tenant_id = std::move(tenant_id), credential = std::move(personal_credential)]() mutable
                      -> Expected<PersonalRecoverySetupResponse, IpcError> {
    auto reply = call_tenant_route(tenant_id, RouteCall{"POST", "personal/recovery/setup", std::string_view(credential)});
    // The credential has served its purpose once the call returns, so it is wiped before the
    // outcome is checked.
    runtime::wipe(credential);
    if (!reply) return std::unexpected(std::move(reply).error());
    // The code lives only in this answer: nothing here logs, stores or records it.
    auto answer = read_or(*reply, "PersonalRecoverySetupResponse", recovery_fields(), "recovery-setup");
    // The answer holds its own strings by now, so the raw text with the code can go. Wiping it any
    // earlier would leave nothing to read.
    runtime::wipe(reply->body);
    return answer;
  });
}

Async<Expected<PersonalKeyBackupResponse, IpcError>> personal_confirm_key_backup(std::string tenant_id,
                                                                                 State<auth::ActiveTenant>) {
  return run_blocking("personal confirm key backup", [tenant_id = std::move(tenant_id)]() -> Expected<PersonalKeyBackupResponse, IpcError> {
    auto reply = TRY(call_tenant_route(tenant_id, RouteCall{"POST", "personal/confirm-key-backup"}));
    return read_or(reply, "PersonalKeyBackupResponse", backup_fields(), "confirm-key-backup");
  });
}

// Picks the credential for a new personal sign-in and hands it over with the pending sign-ins. An
// absent passphrase and a blank one differ: the first gets a generated key, while one of only
// spaces is refused so that it is not quietly replaced by a key the member did not choose. A
// passphrase with outer spaces keeps them.
Expected<auth::SignInBeginResponse, IpcError> personal_sign_in_begin(std::optional<std::string> passphrase,
                                                                     State<auth::PendingPersonalSignIns> pending) {
  std::string credential;
  if (!passphrase) {
    credential = auth::personal_scope_bridge::invisible_key();
  } else if (blank(*passphrase)) {
    return std::unexpected(IpcError::runtime("a personal passphrase is required on the advanced path"));
  } else {
    credential = std::move(*passphrase);  // exactly as typed; the runtime enforces its strength
  }
  // Ownership of the credential moves into the sign-in here, so this function keeps no copy to
  // wipe.
  auto begun = auth::begin_personal_sign_in(auth::sign_in_context(), std::move(credential), std::nullopt, *pending);
  if (!begun) return std::unexpected(auth::workos_to_ipc(begun.error()));
  return std::move(*begun);
}

// Registers the unlock and passkey commands through their own functions, then the ones in this
// file. Each name list follows the handler's parameters in order and leaves out the State
// parameter, so a changed signature needs a matching change here.
void declare_personal_commands(CommandTable& table) {
  declare_personal_unlock_commands(table);
  declare_personal_passkey_commands(table);
  table.add("personal_confirm_key_backup", &personal_confirm_key_backup, {"tenant_id"})
      .owner(6)
      .doc(" The owner's attestation that the one-time recovery code is stored (POST\n"
           " /tenants/{tenant_id}/personal/confirm-key-backup, no body). The runtime blocks the first personal\n"
           " ingest until it is confirmed. Bearer only: it touches no key material, so it sends no personal\n"
           " credential. Confirming again changes nothing.");
  table.add("personal_recovery_setup", &personal_recovery_setup, {"tenant_id", "personal_credential"})
      .owner(6)
      .doc(" Sets up, or rotates, user-held recovery for a personal workspace (POST\n"
           " /tenants/{tenant_id}/personal/recovery/setup). The owner re-supplies the credential, which the runtime\n"
           " checks before it generates a one-time recovery code and seals the credential under it. The code and\n"
           " its disclosure come back once and can never be fetched again; the credential never crosses an answer.");
  table.add("tenant_workspace_mint", &tenant_workspace_mint,
            {"tenant_id", "name", "purpose", "logo_data_url", "dark_logo_data_url", "idempotency_key"})
      .owner(6)
      .doc(" Mints one additional workspace, named by the caller, for the caller's own identity (POST\n"
           " /tenants/{tenant_id}/workspaces). `tenant_id` is the caller's existing tenant whose bearer authorises\n"
           " the call; the new tenant is an independent sibling. The runtime's reply carries a bearer for the new\n"
           " tenant, which is stored with its index row at once and never returned; a storage failure after a\n"
           " real creation is the command's error. `idempotency_key` is sent as \"Idempotency-Key\": a retry with\n"
           " the same key and body replays the first answer, the same key with another body is refused.");
  table.add("tenant_personal_verify_credential", &tenant_personal_verify_credential, {"tenant_id", "candidate"})
      .owner(6)
      .doc(" Checks a re-entered passphrase against the keyring-cached personal credential, for the re-lock\n"
           " prompt, in constant time. Neither a re-key nor an eviction: the cached credential stays in place.\n"
           " Fails closed: an empty candidate, an unreadable keyring or no cached credential answer false.");
  table.add("tenant_personal_credential_probe", &tenant_personal_credential_probe, {"tenant_id"})
      .owner(6)
      .doc(" Whether the keyring holds the tenant's cached sealing credential, and if not, why not. A probe\n"
           " that could not run answers `absent`, never `unreadable`.");
  table.add("tenant_personal_disable_with_cached", &tenant_personal_disable_with_cached, {"tenant_id"})
      .owner(6)
      .doc(" The one-click disable: `tenant_personal_disable` with the credential read from the keyring, which\n"
           " never crosses the boundary. Without a cached credential it fails with \"no cached personal\n"
           " credential\" and sends nothing, and the interface asks for the credential instead.");
  table.add("tenant_personal_disable", &tenant_personal_disable, {"tenant_id", "personal_credential"})
      .owner(6)
      .doc(" Suspends the personal child tenant (POST /tenants/{tenant_id}/personal/disable) with the credential\n"
           " it was provisioned with; a bearer alone cannot. On success the cached credential is removed from\n"
           " the keyring (best effort) so that a later enable asks again.");
  table.add("tenant_personal_enable", &tenant_personal_enable, {"tenant_id", "personal_credential"})
      .owner(6)
      .doc(" Provisions, or reactivates, the personal child tenant (POST /tenants/{tenant_id}/personal/enable):\n"
           " the moment the runtime derives the per-user key from the credential. Then caches the credential in\n"
           " the keyring and mints and stores the child's bearer. Once the runtime has provisioned nothing fails\n"
           " the call: a local miss is reported as `bearer_minted` false with `bearer_mint_error`.");
  table.add("tenant_personal_status", &tenant_personal_status, {"tenant_id"})
      .owner(6)
      .doc(" Whether a personal child has been provisioned for the tenant and the signed-in member (GET\n"
           " /tenants/{tenant_id}/personal/status).");
  // The only entry here marked for an inline run; its handler returns a plain Expected, where the
  // others return an Async.
  table.add("personal_sign_in_begin", &personal_sign_in_begin, {"passphrase"})
      .inline_run()
      .owner(6)
      .doc(" Starts a personal sign-in. Without `passphrase` the credential is a fresh random key the member\n"
           " never sees; with one it is the passphrase as typed (a blank one is refused). The credential waits in\n"
           " memory for the sign-in callback and is never returned.");
}

}  // namespace velmoria::commands
