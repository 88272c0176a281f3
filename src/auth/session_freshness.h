// Sessions that stay valid for at least another minute. A stale session is refreshed with the
// identity provider at most once at a time per key (the other callers wait and then find it fresh),
// a refreshed team session must still belong to the tenant's organisation and to the same member,
// and a key whose refresh the provider refuses is signed out. ActiveWorkOSSession names the tenant
// whose team session is current.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "auth/session.h"
#include "auth/workos_client.h"

namespace velmoria::auth {

inline constexpr std::uint64_t kFreshnessSkewSeconds = 60;
inline constexpr std::uint64_t kRefreshGraceSeconds = 20;

class ActiveWorkOSSession {
 public:
  static constexpr std::string_view state_name = "ActiveWorkOSSession";
  std::optional<std::string> get() const;
  // Also forgets a failure noted by unreadable().
  void set(std::optional<std::string> slug);
  // The boot restore could not read a stored session from the keyring and found none: an empty
  // slot then says nothing about whether the member is signed in, and reads as this failure.
  void unreadable(WorkOsError failure);
  std::optional<WorkOsError> read_failure() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> slug_;
  std::optional<WorkOsError> read_failure_;
};

using Refresher =
    std::function<Expected<SessionRecord, WorkOsError>(const WorkOsHttpClient& client, std::string_view refresh_token)>;
// The client's plain refresh (no organisation), which every caller passes.
Refresher plain_refresh();

// The smaller of `expires_at` and the access token's "exp" when that can be read.
std::uint64_t effective_expiry(std::uint64_t expires_at, std::string_view access_token);
// Fresh while effective expiry - 60 (floored at 0) is later than now.
bool is_fresh(std::uint64_t effective_expiry, std::uint64_t now);

Expected<SessionRecord, WorkOsError> ensure_fresh_session_for_slug(std::string_view slug, const WorkOsHttpClient& client,
                                                                   const Refresher& refresher);
// For the slot's slug; a refusal or a session of another organisation or member empties the slot.
Expected<SessionRecord, WorkOsError> ensure_fresh_session(ActiveWorkOSSession& active, const WorkOsHttpClient& client,
                                                          const Refresher& refresher);
// The personal access token, refreshed when due.
Expected<std::string, WorkOsError> ensure_fresh_personal_session(std::string_view tenant_id,
                                                                 const WorkOsHttpClient& client);

// The key's refresh mutex; entries are created on first use and never removed. Team sessions use
// the slug, personal sessions their tenant id.
std::shared_ptr<std::mutex> refresh_lock_for_slug(std::string_view key);

enum class CrossCheckRejection { NoSessionOrg, NoTenantOrg, Mismatch };
// Fails closed: without an expected organisation nothing passes.
std::optional<CrossCheckRejection> verify_organization_claim(std::string_view claimed,
                                                             std::optional<std::string_view> expected);

}  // namespace velmoria::auth
