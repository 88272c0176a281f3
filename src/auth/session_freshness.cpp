/*
 * Hands out team and personal sessions that are still usable. Both paths read the keyring, return
 * a fresh session at once, and otherwise take the key's mutex, read again, refresh, check whose
 * session came back, store it and return it. A refusal or an answer for someone else deletes the
 * stored item, while other refresh failures may still yield the old session for a short while.
 * ensure_fresh_session puts the active slot on top and empties it when the session is lost.
 */
#include "auth/session_freshness.h"

#include <map>

#include "auth/services.h"
#include "auth/tenant_identity.h"
#include "auth/tenant_registry.h"
#include "core/log.h"

namespace velmoria::auth {

std::optional<std::string> ActiveWorkOSSession::get() const {
  std::lock_guard lock(mutex_);
  return slug_;
}

void ActiveWorkOSSession::set(std::optional<std::string> slug) {
  std::lock_guard lock(mutex_);
  slug_ = std::move(slug);
  read_failure_.reset();
}

// The failure is noted just while the slot is empty, so a late report from the restore cannot cast
// doubt on a slug that has been set meanwhile.
void ActiveWorkOSSession::unreadable(WorkOsError failure) {
  std::lock_guard lock(mutex_);
  if (!slug_) read_failure_ = std::move(failure);
}

std::optional<WorkOsError> ActiveWorkOSSession::read_failure() const {
  std::lock_guard lock(mutex_);
  return read_failure_;
}

Refresher plain_refresh() {
  return [](const WorkOsHttpClient& client, std::string_view refresh_token) { return client.refresh(refresh_token); };
}

// The token's own expiry can shorten the recorded one but not extend it: 1000 recorded and 900 in
// the token give 900, while 1100 in the token leaves 1000.
std::uint64_t effective_expiry(std::uint64_t expires_at, std::string_view access_token) {
  if (auto exp = jwt_exp(access_token)) return std::min(expires_at, *exp);
  return expires_at;
}

bool is_fresh(std::uint64_t effective, std::uint64_t now) {
  // The floor keeps the unsigned subtraction from wrapping to a huge value that would look fresh.
  // With an expiry of 1000 the margin is 940, so the session is fresh at 939 and stale at 940.
  std::uint64_t margin = effective > kFreshnessSkewSeconds ? effective - kFreshnessSkewSeconds : 0;
  return margin > now;
}

// registry_mutex guards just the map lookup, so a slow refresh under one key does not hold up
// another. Callers with the same key must get the same mutex object, or they would refresh side by
// side.
std::shared_ptr<std::mutex> refresh_lock_for_slug(std::string_view key) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> registry;
  std::lock_guard lock(registry_mutex);
  auto it = registry.find(key);
  if (it == registry.end()) it = registry.emplace(std::string(key), std::make_shared<std::mutex>()).first;
  return it->second;
}

std::optional<CrossCheckRejection> verify_organization_claim(std::string_view claimed,
                                                             std::optional<std::string_view> expected) {
  if (!expected || expected->empty()) return CrossCheckRejection::NoTenantOrg;
  if (claimed.empty()) return CrossCheckRejection::NoSessionOrg;
  if (claimed != *expected) return CrossCheckRejection::Mismatch;
  return std::nullopt;
}

namespace {

bool fresh_now(std::uint64_t expires_at, std::string_view token, const WorkOsHttpClient& client) {
  return is_fresh(effective_expiry(expires_at, token), unix_now(client.context().clock()));
}

// A refresh that failed for another reason than a refusal still hands out the old session while
// it has more than the grace period left.
bool within_grace(std::uint64_t expires_at, std::string_view token, const WorkOsHttpClient& client) {
  // With an expiry of 1000 the old session is still handed out at 979 but no longer at 980.
  return effective_expiry(expires_at, token) > unix_now(client.context().clock()) + kRefreshGraceSeconds;
}

}  // namespace

Expected<SessionRecord, WorkOsError> ensure_fresh_session_for_slug(std::string_view slug, const WorkOsHttpClient& client,
                                                                   const Refresher& refresher) {
  auto first = TRY(get_session(slug));
  if (!first) return std::unexpected(WorkOsError::no_session(std::string(slug)));
  if (fresh_now(first->expires_at, first->access_token, client)) return std::move(*first);

  // Held until return, across the network call and the write, so that a waiting caller finds the
  // new record in its second read. Without that read it would refresh again, with the refresh
  // token it saw before waiting.
  auto mutex = refresh_lock_for_slug(slug);
  std::lock_guard hold(*mutex);
  auto current_read = TRY(get_session(slug));
  if (!current_read) return std::unexpected(WorkOsError::no_session(std::string(slug)));
  SessionRecord current = std::move(*current_read);
  if (fresh_now(current.expires_at, current.access_token, client)) return current;

  auto refreshed = refresher(client, current.refresh_token);
  if (!refreshed) {
    const WorkOsError& error = refreshed.error();
    // A refusal ends the session, so the item is deleted; after other failures it stays, and a
    // later call can try the refresh again.
    if (error.kind() == WorkOsError::Kind::Rejected) {
      log_line("[workos] session refresh for {} rejected (status {}); signed out", slug, error.status());
      (void)delete_session(slug);
      return std::unexpected(WorkOsError::refresh_failed());
    }
    log_line("[workos] session refresh for {} failed: {}", slug, error.display());
    if (within_grace(current.expires_at, current.access_token, client)) return current;
    return std::unexpected(error);
  }

  SessionRecord next = std::move(*refreshed);
  if (!next.first_name) next.first_name = current.first_name;
  // The provider answering for another member is not a renewal of this session. A record stored
  // without a user id (an older one) cannot be compared, and is renewed rather than signed out.
  if (!current.user_id.empty() && !next.user_id.empty() && next.user_id != current.user_id) {
    log_line("[workos] session refresh for {} came back for another user; signed out", slug);
    (void)delete_session(slug);
    return std::unexpected(WorkOsError::refresh_failed());
  }
  // The registry's organisation wins over the stored one, which serves when the slug has no
  // registry entry. A tenant without an organisation id leaves expected empty, and the check then
  // rejects the refreshed session.
  std::optional<std::string> expected;
  if (auto tenant = get_tenant_by_slug(client.context().env(), slug)) expected = tenant->workos_org_id;
  else expected = current.organization_id;
  std::optional<std::string_view> expected_view;
  if (expected) expected_view = *expected;
  if (verify_organization_claim(next.organization_id, expected_view)) {
    log_line("[workos] session refresh for {} came back in another org; signed out", slug);
    (void)delete_session(slug);
    return std::unexpected(WorkOsError::org_mismatch());
  }
  KeychainSessionStore store;
  TRY_VOID(persist_ephemeral_blocking([&] { return store.set(slug, next); }));
  return next;
}

Expected<SessionRecord, WorkOsError> ensure_fresh_session(ActiveWorkOSSession& active, const WorkOsHttpClient& client,
                                                          const Refresher& refresher) {
  auto slug = active.get();
  if (!slug) {
    // Not read is not signed out: the keyring that holds the session could not be asked.
    if (auto failure = active.read_failure()) return std::unexpected(std::move(*failure));
    return std::unexpected(WorkOsError::no_session("none"));
  }
  auto result = ensure_fresh_session_for_slug(*slug, client, refresher);
  // Other errors, such as a network failure past the grace period or a keyring that cannot be
  // read, leave the slot alone so that a later call can succeed.
  if (!result && (result.error().kind() == WorkOsError::Kind::RefreshFailed ||
                  result.error().kind() == WorkOsError::Kind::OrgMismatch))
    active.set(std::nullopt);
  return result;
}

// Takes the same steps as the team path, but compares sub instead of user and organisation, and
// returns just the access token.
Expected<std::string, WorkOsError> ensure_fresh_personal_session(std::string_view tenant_id,
                                                                 const WorkOsHttpClient& client) {
  auto first = TRY(get_personal_session(tenant_id));
  if (!first) return std::unexpected(WorkOsError::no_session(std::string(tenant_id)));
  if (fresh_now(first->expires_at, first->access_token, client)) return std::move(first->access_token);

  auto mutex = refresh_lock_for_slug(tenant_id);
  std::lock_guard hold(*mutex);
  auto current_read = TRY(get_personal_session(tenant_id));
  if (!current_read) return std::unexpected(WorkOsError::no_session(std::string(tenant_id)));
  PersonalSessionRecord current = std::move(*current_read);
  if (fresh_now(current.expires_at, current.access_token, client)) return current.access_token;

  auto refreshed = client.refresh_personal(current.refresh_token);
  if (!refreshed) {
    if (refreshed.error().kind() == WorkOsError::Kind::Rejected) {
      (void)delete_personal_session(tenant_id);
      return std::unexpected(WorkOsError::refresh_failed());
    }
    if (within_grace(current.expires_at, current.access_token, client)) return current.access_token;
    return std::unexpected(std::move(refreshed).error());
  }
  // Tokens of another member would silently re-bind this tenant's personal plane.
  if (!current.sub.empty() && refreshed->sub != current.sub) {
    (void)delete_personal_session(tenant_id);
    return std::unexpected(WorkOsError::refresh_failed());
  }
  // sub and cred_user_id come from the stored record: a refresh renews tokens and expiry, not whom
  // the session belongs to.
  PersonalSessionRecord next{refreshed->access_token, refreshed->refresh_token, refreshed->expires_at, current.sub,
                             current.cred_user_id};
  KeychainPersonalSessionStore store;
  TRY_VOID(persist_ephemeral_blocking([&] { return store.set(tenant_id, next); }));
  return next.access_token;
}

}  // namespace velmoria::auth
