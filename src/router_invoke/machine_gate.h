// The machine-subscription gate: linked Claude and Codex accounts and the Gemini program serve only
// a workspace that the person signed in on this computer belongs to, and only while that sign-in is
// current. A run captures who is signed in when it starts; each use of a linked account proves it
// again through a capability that lives at most ten minutes. The account commands prove it through
// the per-tenant cache created at setup. Every refusal is one of the fixed sentences of sentences.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/error.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"
#include "router_invoke/account_registry.h"
#include "router_invoke/authorizer.h"

namespace velmoria::router_invoke {

// Who is signed in for a piece of work.
struct TeamPrincipal {
  std::string session_slug;
  std::string user_id;
  bool operator==(const TeamPrincipal&) const = default;
};
struct PersonalPrincipal {
  std::string tenant_id;
  std::string sub;
  bool operator==(const PersonalPrincipal&) const = default;
};
using MachinePrincipal = std::variant<TeamPrincipal, PersonalPrincipal>;
// None: nobody usable is signed in. A missing fingerprint never equals a present one.
using MachinePrincipalFingerprint = std::optional<MachinePrincipal>;

// The user id the owner binding is made from (`user_id` or `sub`).
std::string_view principal_user(const MachinePrincipal& principal);

struct MachineCapability {
  MachinePrincipal principal;
  std::chrono::steady_clock::time_point deadline;  // valid while now < deadline
};

// The last capability minted, behind a lock of its own.
struct MachineAuthorizationState {
  std::mutex mutex;
  std::optional<MachineCapability> capability;
};

// Application-wide, created by the setup hook: one state per trimmed tenant id, never removed.
class MachineSubscriptionAuthorizationCache {
 public:
  static constexpr std::string_view state_name = "MachineSubscriptionAuthorizationCache";
  std::shared_ptr<MachineAuthorizationState> entry(std::string_view tenant_id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<MachineAuthorizationState>, std::less<>> entries_;
};

// Reads the keyring only: no network call, nothing refreshed.
MachinePrincipalFingerprint current_machine_principal_for_run(const AppHandle& app, std::string_view tenant_id,
                                                              bool company_subscription);

// At most 600 s on the monotonic clock, never past the session's expiry; the sign-in denial for a
// session at or past it.
Expected<std::chrono::steady_clock::time_point, std::string> capability_deadline(const Context& context,
                                                                               std::int64_t expires_at);

Expected<MachineCapability, std::string> mint_machine_principal_capability(const AppHandle& app,
                                                                          std::string_view tenant_id,
                                                                          bool company_subscription);

// Captures the principal now; each call proves it again (and binds the machine owner).
RunAuthorizer machine_subscription_authorizer_for_run(const AppHandle& app, const std::optional<std::string>& tenant_id,
                                                      bool company_subscription);

// For the commands that change or show linked accounts; personal-first. Answers the proven
// principal or a denial sentence. Binding the owner is left to the caller.
Expected<MachinePrincipal, std::string> authorize_machine_subscription_control(
    const AppHandle& app, std::string_view tenant_id, const MachinePrincipalFingerprint& expected = std::nullopt);

// The registry-unreadable or owner-mismatch sentence.
std::string machine_subscription_registry_denial(const accounts::BindOwnerError& error);

// The user id the app is signed in as for `tenant_id` (personal-first), or none.
std::optional<std::string> signed_in_user_id(const AppHandle& app, std::string_view tenant_id);

}  // namespace velmoria::router_invoke
