// Passkey recovery of the personal credential: setup wraps the cached credential under a passkey's
// PRF secret, proves with a second assertion that the envelope opens, and only then hands the
// opaque envelope to the runtime; recover fetches it, asserts the passkey and keeps the unwrapped
// credential in the keyring. The credential, the PRF secret and the envelope never cross the
// command boundary, and neither command logs, records or emits anything.
#include <array>

#include <fmt/format.h>

#include "auth/personal_credential.h"
#include "auth/personal_prf_envelope.h"
#include "auth/personal_scope_bridge.h"
#include "auth/personal_wire.h"
#include "auth/services.h"
#include "auth/session_freshness.h"
#include "auth/vault_seal.h"
#include "auth/workos_client.h"
#include "commands/personal/personal.h"
#include "platform/passkey.h"
#include "runtime/client.h"
#include "runtime/refusals.h"

namespace velmoria::commands {
namespace {

using runtime::WireField;
namespace envelope = auth::prf_envelope;

// Both directions use this one suffix: POST stores the envelope and GET fetches it.
constexpr std::string_view kRoute = "personal/recovery/passkey";
constexpr std::string_view kUnavailable = "passkey recovery is not available on this system";

// Secrets of one ceremony run, wiped however the body ends.
struct Secrets {
  std::string credential;
  std::string prf;
  // Kept apart from `prf` so that the self-test works with a newly derived secret and not with the
  // one that made the envelope.
  std::string second_prf;
  std::string envelope;
  // Runs on every exit, including the early returns hidden inside `TRY`, so no failure branch
  // needs its own cleanup. This only covers values that were moved into the struct, so put a new
  // secret here as soon as it exists.
  ~Secrets() {
    // The loop goes over pointers because it has to wipe the members themselves; a list of strings
    // would hold copies and wipe those.
    for (auto* s : {&credential, &prf, &second_prf, &envelope}) auth::vault::wipe(*s);
  }
};

// Gives 32 fresh random bytes on each call. Every registration and assertion asks for its own, so
// no challenge is used for two prompts.
Expected<std::string, IpcError> challenge() {
  std::array<unsigned char, 32> bytes{};
  // The array starts out as zeros, so a failed generator has to end the ceremony here; otherwise a
  // predictable challenge would be used.
  if (!auth::vault::system_random(bytes)) return std::unexpected(IpcError::tenant("platform RNG failed"));
  // The length is passed explicitly because random bytes may include a zero, at which a string
  // built from the pointer alone would stop.
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct StoreAck {
  bool has_passkey_recovery = false;
};
struct EnvelopeFetch {
  std::string envelope;
};

// The runtime's reply to a request built for the tenant's passkey route, or the command's error.
Expected<runtime::HttpResponse, IpcError> passkey_route(std::string_view tenant_id, std::string_view method,
                                                        std::optional<Json> body) {
  // Leaves the credential, client version and idempotency key of `RouteCall` at their defaults, so
  // none of them goes along with a passkey request.
  return call_tenant_route(tenant_id, RouteCall{.method = method, .suffix = kRoute, .body = std::move(body)});
}

// Runs in a strict order: read the cached credential, register the passkey, obtain its PRF secret,
// wrap, prove the envelope with a second secret, then store. Nothing reaches the runtime before
// the proof has passed, so a failure in any earlier step leaves the runtime's recovery data as it
// was.
Expected<PasskeyRecoverySetupResponse, IpcError> setup_body(const std::string& tenant_id, const std::string& window,
                                                            const PasskeyBridge& bridge) {
  auto fail = [](std::string message) { return std::unexpected(IpcError::tenant(std::move(message))); };
  Secrets secrets;
  // Checked before the first prompt, so a member with a locked workspace is not asked to create a
  // passkey that would have nothing to protect.
  auto cached = auth::cached_personal_credential_for(tenant_id);
  if (!cached) return fail("unlock your private workspace before adding Touch ID recovery");
  secrets.credential = std::move(*cached);

  auto registered = bridge.run_registration(window, TRY(challenge()), tenant_id);
  if (!registered) return fail(std::move(registered).error());
  // Copied out because it is needed twice, in the stored body and in the answer. It is public, so
  // it does not belong among the wiped secrets.
  const std::string credential_id = registered->credential_id;
  secrets.prf = std::move(registered->prf_output);
  // An empty or short output leads to one extra assertion, so a setup on such a platform shows
  // three prompts: registration, this assertion and the self-test. When registration already gives
  // a long enough secret, there are two.
  if (secrets.prf.size() < envelope::kMinPrfSecretBytes) {
    // Platforms often return no PRF output at creation: one assertion gives it.
    auto asserted = bridge.run_login(window, TRY(challenge()));
    if (!asserted) return fail(std::string(kAssertionFailed));
    // The short value is wiped before the assignment, since the assignment may release the old
    // buffer with its bytes still in it.
    auth::vault::wipe(secrets.prf);
    secrets.prf = std::move(asserted->prf_output);
  }
  // Tests the secret again whichever way it came, because the extra assertion may also return
  // none. Wrapping must not start with a secret below the minimum length.
  if (secrets.prf.size() < envelope::kMinPrfSecretBytes)
    return fail("this passkey did not return a PRF secret (PRF unsupported); recovery not armed");

  auto wrapped = envelope::wrap_credential(secrets.prf, secrets.credential);
  if (!wrapped) return fail(std::string(envelope::display(wrapped.error())));
  secrets.envelope = std::move(*wrapped);

  // The self-test: a fresh assertion must open the envelope to exactly the credential before
  // anything is stored.
  auto again = bridge.run_login(window, TRY(challenge()));
  if (!again) return fail(std::string(kAssertionFailed));
  secrets.second_prf = std::move(again->prf_output);
  // Checked on its own so that a missing second secret and a wrong one give different messages.
  if (secrets.second_prf.size() < envelope::kMinPrfSecretBytes)
    return fail("passkey self-test could not re-derive the PRF secret; recovery not armed");
  // This catches a second assertion that derives another secret, for instance because a different
  // passkey answered: `run_login` is not told which credential was registered. An envelope that
  // fails here could not be relied on for recovery later, so it is not sent.
  if (!envelope::verify_envelope_roundtrips(secrets.second_prf, secrets.envelope, secrets.credential))
    return fail(
        "passkey recovery self-test failed: the envelope does not round-trip to your credential, so recovery is NOT "
        "armed and nothing was saved");

  Json body = Json::object();
  // The body holds just the public id and the wrapped credential. The bare credential and both PRF
  // secrets stay on the device.
  body["passkey_credential_id"] = credential_id;
  body["wrapped_credential"] = secrets.envelope;
  auto reply = TRY(passkey_route(tenant_id, "POST", std::move(body)));
  using P = WireField<StoreAck>::Presence;
  // Being static, the field table is built on the first call and shared by later ones, so it must
  // not hold anything that belongs to a single request.
  static const std::vector<WireField<StoreAck>> fields = {
      {"has_passkey_recovery", P::Required, runtime::wire_member(&StoreAck::has_passkey_recovery, runtime::read_wire_bool)}};
  // The request has already succeeded at this point. An unreadable acknowledgement is reported as
  // an error, but that error does not show that nothing was stored.
  auto ack = auth::personal_wire::read_reply<StoreAck>(reply, "PasskeyStoreAck", fields);
  if (!ack) return fail(fmt::format("malformed passkey-recovery response: {}", ack.error()));
  return PasskeyRecoverySetupResponse{credential_id, ack->has_passkey_recovery};
}

// Whether the runtime takes `credential` as the workspace's current one: a personal sign-in with
// the workspace's own session, checked by the runtime against its sealed probe.
Expected<void, std::string> confirm_with_runtime(const std::string& tenant_id, const std::string& credential) {
  auto client = auth::WorkOsHttpClient::create(auth::sign_in_context());
  if (!client) return std::unexpected(client.error().display());
  // From here on this function holds a live access token, and every later return has to come after
  // a wipe of it. The branch for a missing base URL does this itself, and the main path does it
  // right after the request.
  auto access = auth::ensure_fresh_personal_session(tenant_id, *client);
  if (!access) return std::unexpected(access.error().display());
  auto base = runtime::runtime_base_url(auth::sign_in_context());
  if (!base) {
    runtime::wipe(*access);
    return std::unexpected(base.error().display());
  }
  auto answer = auth::personal_scope_bridge::fetch_personal_sign_in(*base, *access, credential, tenant_id);
  runtime::wipe(*access);
  if (!answer) return std::unexpected(answer.error().display());
  // The call serves only to learn whether the runtime accepts the credential, so the token it
  // returns is wiped unused.
  runtime::wipe(answer->token);
  // Acceptance counts only for the workspace that was asked about; an answer that names another
  // one must not allow the cached key to be replaced.
  if (answer->tenant_id != tenant_id) return std::unexpected(std::string("the runtime answered for another workspace"));
  return {};
}

// A recovered credential replaces the cached one only when none is cached, when it is the same,
// or when the runtime confirms it: an old envelope must never overwrite the key that works.
Expected<void, IpcError> keep_recovered(const std::string& tenant_id, const std::pair<std::string, std::string>& account,
                                        const std::string& recovered) {
  // The read has three outcomes, and each leads to its own path. Nothing cached: store at once.
  // The same credential: return without storing. A different credential or an unreadable keyring:
  // ask the runtime first, and store only if it agrees.
  auto cached = auth::personal_credential::get(account.first, account.second);
  if (cached && *cached) {
    bool same = auth::vault::constant_time_equal(**cached, recovered);
    // Wipes the text but leaves the optional engaged. The condition further down relies on that,
    // since `*cached` must still be true there for a credential that differed.
    auth::vault::wipe(**cached);
    if (same) return {};
  }
  // True for an unreadable keyring and for a differing credential. Only a keyring that was read
  // and found empty skips the confirmation, as there is then no working key to lose.
  if (!cached || *cached) {
    if (auto confirmed = confirm_with_runtime(tenant_id, recovered); !confirmed)
      return std::unexpected(IpcError::tenant(fmt::format(
          "the key in this passkey's recovery data could not be confirmed as your current key ({}); the key on "
          "this device was kept",
          confirmed.error())));
  }
  // A failed store fails the whole recovery, so the command does not report an unlock that this
  // device did not keep.
  if (auto stored = auth::personal_credential::store(account.first, account.second, recovered); !stored)
    return std::unexpected(auth::credential_err_to_ipc(stored.error()));
  return {};
}

// Fetches the envelope, asks for the passkey, unwraps, and hands the result to `keep_recovered`.
// Unlike setup it asserts just once: the envelope opening is itself the sign that the secret was
// right.
Expected<PasskeyRecoverResponse, IpcError> recover_body(const std::string& tenant_id,
                                                        const std::pair<std::string, std::string>& account,
                                                        const std::string& window, const PasskeyBridge& bridge) {
  auto fail = [](std::string message) { return std::unexpected(IpcError::tenant(std::move(message))); };
  // No sheet is shown before the envelope is in hand.
  auto reply = TRY(passkey_route(tenant_id, "GET", std::nullopt));
  using P = WireField<EnvelopeFetch>::Presence;
  static const std::vector<WireField<EnvelopeFetch>> fields = {
      {"envelope", P::Required, runtime::wire_member(&EnvelopeFetch::envelope, runtime::read_wire_string)}};
  auto fetched = auth::personal_wire::read_reply<EnvelopeFetch>(reply, "PasskeyEnvelopeFetch", fields);
  // Wiped before the parse result is checked, so a malformed reply is cleared as well. The parsed
  // envelope has its own string and is not affected.
  runtime::wipe(reply.body);
  if (!fetched) return fail(fmt::format("malformed passkey-envelope response: {}", fetched.error()));
  Secrets secrets;
  secrets.envelope = std::move(fetched->envelope);

  auto asserted = bridge.run_login(window, TRY(challenge()));
  if (!asserted) return fail(std::string(kAssertionFailed));
  secrets.prf = std::move(asserted->prf_output);
  // A short secret is turned away before unwrapping, so the member learns that the passkey gave no
  // usable secret instead of being told that it may be the wrong one.
  if (secrets.prf.size() < envelope::kMinPrfSecretBytes)
    return fail("this passkey did not return a PRF secret (PRF unsupported); cannot recover");
  auto unwrapped = envelope::unwrap_credential(secrets.prf, secrets.envelope);
  if (!unwrapped)
    return fail(
        "could not unwrap your workspace key with this passkey \u2014 wrong passkey or the recovery data is unreadable");
  secrets.credential = std::move(*unwrapped);
  // Returns the error if the credential could not be confirmed or stored, so the line below is
  // reached only when the keyring holds the recovered key.
  TRY_VOID(keep_recovered(tenant_id, account, secrets.credential));
  return PasskeyRecoverResponse{true};
}

// The ceremony's platform and the calling window's native handle, or why passkeys cannot run.
Expected<std::pair<std::shared_ptr<PasskeyAuthenticator>, std::string>, IpcError> ceremony_for(
    const CallingWindow& window) {
  auto authenticator = passkey_authenticator();
  if (!authenticator->present()) return std::unexpected(IpcError::tenant(std::string(kUnavailable)));
  auto handle = authenticator->native_window(window.label);
  // Resolved while the caller's window reference is still valid. What goes on to the job is the
  // resulting string, which the job can own.
  if (!handle) return std::unexpected(IpcError::tenant("no native window for the passkey prompt: " + handle.error()));
  // The shared pointer travels with the handle, so the authenticator stays alive for as long as
  // the job holds its copy.
  return std::make_pair(std::move(authenticator), std::move(*handle));
}

}  // namespace

bool personal_passkey_recovery_available() { return passkey_authenticator()->present(); }

Async<Expected<PasskeyRecoverySetupResponse, IpcError>> personal_passkey_recovery_setup(std::string tenant_id,
                                                                                        State<auth::ActiveTenant>,
                                                                                        const CallingWindow& window) {
  using R = Expected<PasskeyRecoverySetupResponse, IpcError>;
  // Done before the job starts, so a system without passkeys gets its refusal at once and no
  // blocking work is queued.
  auto ceremony = ceremony_for(window);
  if (!ceremony) return Async<R>::ready(std::unexpected(std::move(ceremony).error()));
  return run_blocking("passkey recovery setup", [tenant_id = std::move(tenant_id), ceremony = std::move(*ceremony)]() -> R {
    return setup_body(tenant_id, ceremony.second, PasskeyBridge(ceremony.first));
  });
}

Async<Expected<PasskeyRecoverResponse, IpcError>> personal_passkey_recovery_recover(std::string tenant_id,
                                                                                   State<auth::ActiveTenant>,
                                                                                   const CallingWindow& window) {
  using R = Expected<PasskeyRecoverResponse, IpcError>;
  // Must be worked out before the job is built, because `tenant_id` is moved into the capture
  // below and would no longer hold the id afterwards.
  auto account = auth::personal_credential_account(tenant_id);
  auto ceremony = ceremony_for(window);
  if (!ceremony) return Async<R>::ready(std::unexpected(std::move(ceremony).error()));
  return run_blocking("passkey recovery recover", [tenant_id = std::move(tenant_id), account = std::move(account),
                                                   ceremony = std::move(*ceremony)]() -> R {
    return recover_body(tenant_id, account, ceremony.second, PasskeyBridge(ceremony.first));
  });
}

void declare_personal_passkey_commands(CommandTable& table) {
  // Marked to run inline, which suits it: the function only asks the authenticator whether it is
  // present and shows no prompt.
  table.add("personal_passkey_recovery_available", &personal_passkey_recovery_available)
      .inline_run()
      .owner(6)
      .doc(" Whether this build can run the on-device passkey ceremony with the PRF extension at all. Fixed for\n"
           " the process, with no runtime call and no side effect; false on a desktop without platform passkeys.\n"
           " The re-lock dialog offers passkey recovery only when this is true and the tenant has an enrolled\n"
           " envelope, because a recovery button that can only fail is a trap.");
  // Only the tenant id is named as an argument; the state and the calling window are parameters of
  // the function but do not appear in this list.
  table.add("personal_passkey_recovery_recover", &personal_passkey_recovery_recover, {"tenant_id"})
      .owner(6)
      .doc(" Recovers the per-user credential on a device already signed in to the workspace: fetches the opaque\n"
           " envelope (GET /tenants/{tenant_id}/personal/recovery/passkey), asserts the passkey to derive the PRF\n"
           " secret again, unwraps the credential on the device and keeps it in the keyring. It replaces a\n"
           " different cached credential only once the runtime confirms the recovered one. The runtime never\n"
           " decrypts anything and the credential never crosses the boundary.");
  table.add("personal_passkey_recovery_setup", &personal_passkey_recovery_setup, {"tenant_id"})
      .owner(6)
      .doc(" Enrols passkey recovery for the sealed private workspace: creates a passkey with the PRF extension,\n"
           " wraps the cached credential under its PRF secret on the device, self-tests the round trip with a\n"
           " fresh assertion, and only then stores the opaque envelope (POST\n"
           " /tenants/{tenant_id}/personal/recovery/passkey). Fails closed when the workspace is not unlocked.");
}

}  // namespace velmoria::commands
