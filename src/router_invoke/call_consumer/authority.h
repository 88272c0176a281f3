// Requests the desktop makes to the runtime in the member's own name (their calls, their call
// connections, their association rules). An authority is built from the member's team session
// after a freshness check and a membership lookup; every piece of work under it checks, before and
// after, that the same session is still stored and current, that the workspace is still the one
// being worked in, and that the runtime bearer belongs to the same person.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/scope_bridge.h"
#include "auth/session.h"
#include "core/error.h"
#include "core/json.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"
#include "runtime/call_wire.h"

namespace velmoria::calls {

inline constexpr std::string_view kAuthorityUnavailable = "call_authority_unavailable";
inline constexpr std::string_view kAuthorityClosed = "call_authority_closed";
inline constexpr std::string_view kConnectionsUnavailable = "call_connections_unavailable";
inline constexpr std::string_view kProcessingUnavailable = "call_processing_unavailable";

// A closed code as the runtime-kind error the interface receives as "runtime error: <code>".
IpcError own_call_error(std::string_view code);

struct OwnCallAuthority {
  std::string slug;
  auth::SessionRecord session;  // as it stood after the freshness check
  std::string base_url;
};
using AuthorityHandle = std::shared_ptr<const OwnCallAuthority>;

// Why the member's own Claude subscription could not run a unit.
enum class CallMaxCause { NotLinked, NeedsReauth, Capped };

// The closed outcomes of a request or processor step that did not succeed.
struct Failure {
  enum class Kind { Closed, Inactive, Gone, Conflict, Unavailable, Max, UpdateRequired, Held, StaleAuthority, ListFailed };
  Kind kind = Kind::Unavailable;
  std::optional<CallMaxCause> cause;  // Max only
  static Failure of(Kind kind) { return Failure{kind, std::nullopt}; }
  static Failure max(CallMaxCause cause) { return Failure{Kind::Max, cause}; }
  bool operator==(const Failure&) const = default;
};

// An active team membership with role admin or member in exactly this workspace.
bool own_call_membership(const std::vector<auth::MembershipEntry>& memberships, std::string_view tenant);

// Blocking: keychain, identity provider and runtime.
Expected<AuthorityHandle, IpcError> own_call_authority(const AppHandle& app, std::string_view tenant,
                                                       std::string_view slug, bool active_only);
// For the workspace being worked in, under the active team session.
Expected<AuthorityHandle, IpcError> own_call_authority_now(const AppHandle& app, std::string_view tenant);

// The runtime bearer of the workspace, then the check; both refuse "call_authority_unavailable".
Expected<std::string, IpcError> authority_bearer(std::string_view tenant);
Expected<void, IpcError> check_authority(const AppHandle& app, std::string_view tenant, const OwnCallAuthority& authority,
                                         bool active_only, std::string_view bearer);

// Runs `work(bearer)` between two checks; a check failing after the work discards its result.
template <class Work>
auto with_authority(const AppHandle& app, std::string_view tenant, const OwnCallAuthority& authority, bool active_only,
                    Work&& work) -> Expected<std::invoke_result_t<Work, const std::string&>, IpcError> {
  auto bearer = authority_bearer(tenant);
  if (!bearer) return std::unexpected(bearer.error());
  if (auto checked = check_authority(app, tenant, authority, active_only, *bearer); !checked)
    return std::unexpected(checked.error());
  auto result = work(*bearer);
  if (auto checked = check_authority(app, tenant, authority, active_only, *bearer); !checked)
    return std::unexpected(checked.error());
  return result;
}

// The member subject a processor works for: the bearer's subject under the authority.
Expected<std::string, IpcError> native_scope(const AppHandle& app, std::string_view tenant,
                                             const OwnCallAuthority& authority);

// None when the tenant is the active one and the slug the active session; else Inactive (tenant
// first) or Closed.
std::optional<Failure> in_scope(const AppHandle& app, std::string_view tenant, std::string_view slug);

// What a processor's request runs under.
struct RequestScope {
  const AppHandle* app = nullptr;
  std::string tenant;
  std::string slug;
  std::string member_subject;
  std::shared_ptr<std::atomic<bool>> stop;
};

// One runtime request under an authority; 200 alone is success. `from_slot` marks an authority
// reused from the processor's slot, whose refusal means "build a fresh one" rather than "stop".
Expected<Json, Failure> request(const RequestScope& scope, const OwnCallAuthority& authority, std::string_view method,
                                std::string_view path, const runtime::call_wire::QueryPairs& query,
                                const std::optional<Json>& body, bool from_slot);

// The shared, lock-guarded holder a processor keeps its current authority in.
class AuthoritySlot {
 public:
  AuthorityHandle get() const;
  void put(AuthorityHandle authority);
  void clear() { put(nullptr); }

 private:
  mutable std::mutex mutex_;
  AuthorityHandle authority_;
};

}  // namespace velmoria::calls
