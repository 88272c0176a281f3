// The scope bridge: exchanging an identity-provider session for a runtime bearer of the workspace
// it belongs to, listing the identity's memberships, reconciling the index with them, and
// provisioning a company scope's bearer from a session (keep-or-store under the scope's lock).
// Everything here blocks on the network, the keyring or the disk: run it on a worker.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/keyring.h"
#include "auth/tenants_index.h"
#include "core/context.h"
#include "core/json.h"
#include "core/record.h"
#include "runtime/runtime_error.h"

namespace velmoria::auth {

// The failure of every scope-bridge operation, shown by its display text.
class ScopeBridgeError {
 public:
  struct Http { std::string message; };
  struct Status { std::uint16_t status; std::string body; };
  struct Malformed { std::string message; };
  struct KeychainStore {};
  struct Runtime { runtime::RuntimeError error; };
  using Value = std::variant<Http, Status, Malformed, KeychainStore, Runtime>;

  template <class Case>
    requires std::is_constructible_v<Value, Case>
  ScopeBridgeError(Case c) : value_(std::move(c)) {}

  template <class Case>
  const Case* as() const { return std::get_if<Case>(&value_); }

  // "runtime sign-in HTTP error: {}", "runtime returned {}: {}", "runtime response malformed: {}",
  // "keychain store error", or the runtime error's own text.
  std::string display() const;
  std::string to_string() const { return display(); }

 private:
  Value value_;
};

// What the bridge works with: the context (runtime URL, clock), the keyring and the tenants index.
struct ScopeDeps {
  const Context* context;
  Keyring keyring;
  std::shared_ptr<TenantsIndex> index;
  // The process's installed sign-in services and tenants index.
  static ScopeDeps from_process();
};

// ---- sign-in exchange ---------------------------------------------------------------------------

struct SignInResponse {
  std::string tenant_id;
  std::string user_id;
  std::string role;
  std::string status;
  std::string token;  // the scope bearer: never logged or shown
  std::int64_t expires_in = 0;
  std::optional<std::string> workspace_display_name;
};

// POST {base}/auth/sign-in/workos with the access token and, when given, the workspace to sign in
// to (without one the runtime picks the organisation's first workspace); no redirects, no retry.
Expected<SignInResponse, ScopeBridgeError> fetch_signin_workos(std::string_view base_url, std::string_view access_token,
                                                               std::optional<std::string_view> tenant_id = std::nullopt);

// ---- memberships ----------------------------------------------------------------------------------

struct MembershipEntry {
  std::string tenant_id = {};
  std::optional<std::string> workos_org_id = std::nullopt;
  std::string role = {};
  std::string status = {};
  std::string kind = {};
  std::optional<std::string> workspace_display_name = std::nullopt;
  std::optional<std::string> personal_access_mode = std::nullopt;
  std::optional<std::string> personal_account_email = std::nullopt;
  std::optional<std::string> key_id = std::nullopt;
  std::optional<std::string> binding_sig = std::nullopt;
  bool operator==(const MembershipEntry&) const = default;
};

struct JoinableEntry {
  std::string tenant_id;
  std::string workos_org_id;
  std::optional<std::string> binding_sig;
  std::optional<std::string> key_id;
  std::string via;
  bool seat_available = false;
};
Expected<JoinableEntry, JsonReadError> read_joinable_entry(const Json& value);

struct MembershipsResponse {
  std::vector<MembershipEntry> memberships;
  std::vector<Json> joinable;  // each read on its own, so one bad row spoils nothing else
  std::optional<std::string> joinable_check;
};

// Time between attempts of a memberships call that got no answer.
inline constexpr std::chrono::milliseconds kMembershipsRetryPause{150};

// POST {base}/auth/memberships. Without the joinable scan a call that gets no answer is tried up to
// three times; an answer is never retried.
Expected<MembershipsResponse, ScopeBridgeError> post_memberships(std::string_view base_url,
                                                                 std::string_view access_token, bool include_joinable);
Expected<std::vector<MembershipEntry>, ScopeBridgeError> fetch_memberships(std::string_view base_url,
                                                                          std::string_view access_token);

// Keeps personal rows the runtime lists as active (status "active") and drops those it lists as
// anything else, with their bearer and personal session. Never fails; an empty list changes nothing.
void apply_row_reconcile(const ScopeDeps& deps, const std::vector<MembershipEntry>& memberships);

// Whether the identity is an active team or personal member of `tenant_id`.
Expected<bool, ScopeBridgeError> session_has_active_tenant_membership(const Context& context,
                                                                      std::string_view access_token,
                                                                      std::string_view tenant_id);

// ---- provisioning ---------------------------------------------------------------------------------

struct ScopeConnectOutcome {
  std::string tenant_id;
  std::string label;
  VELMORIA_RECORD(ScopeConnectOutcome, " A connected company scope: its id and the label it ended with.")
  static constexpr auto fields() {
    return std::tuple{field("tenant_id", &ScopeConnectOutcome::tenant_id), field("label", &ScopeConnectOutcome::label)};
  }
  bool operator==(const ScopeConnectOutcome&) const = default;
};

enum class AdminCapability { Capable, Denied, Unknown };

// GET {base}/admin/retrieval/stats/{tenant}: below 400 capable, 401/403 denied, else unknown.
AdminCapability probe_admin_capability(std::string_view base_url, std::string_view tenant_id, std::string_view bearer);

// The scope's provisioning lock, created on first use and kept for the process.
std::shared_ptr<std::mutex> provision_lock_for_tenant(std::string_view tenant_id);

// How close to expiry a stored bearer may be and still be kept instead of a fresh one.
inline constexpr std::uint64_t kBearerFreshnessMargin = 86400;

// Exchanges the session's access token for the company scope's bearer and stores it (or keeps the
// one held, when it is fresh and may still administer the scope), records the bound user and
// reconciles the label with the workspace name the runtime sent.
Expected<ScopeConnectOutcome, ScopeBridgeError> provision_scope_from_session(const ScopeDeps& deps,
                                                                             std::string_view access_token);

// Seconds since the epoch by the context's clock; none for a clock set before 1970.
std::optional<std::uint64_t> unix_seconds(const Context& context);

}  // namespace velmoria::auth
