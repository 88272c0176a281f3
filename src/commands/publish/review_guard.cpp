/*
 * Ties a write on posts to one pinned sign-in and one freshly fetched policy. with_review_bearer
 * is the path through: it refreshes the expected principal, obtains a bearer, fetches the policy
 * with it, checks the member's rights and only then runs the caller's operation. The pinned
 * principal is compared with a newly read one between these steps, because the session slot and
 * the active tenant are shared app state that can change while a call waits. Until the operation
 * runs, an identity mismatch ends in the reconnect refusal; a lack of rights has its own messages.
 */
#include "commands/publish/review_guard.h"

#include <algorithm>

#include "auth/active_tenant.h"
#include "auth/scope_bridge.h"
#include "auth/session.h"
#include "auth/session_freshness.h"
#include "auth/workos_client.h"
#include "commands/marketing/marketing_frame.h"
#include "commands/publish/publish_frame.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::publish {

namespace {

// An id made only of Unicode whitespace counts as missing, so it cannot become the user_id of a
// principal.
bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

// The defaulted equality covers kind, workspace and user together, so the same user arriving
// through a personal instead of a team sign-in is a mismatch.
Expected<void, IpcError> same_principal(const AppHandle& app, std::string_view scope_id, const ReviewPrincipal& expected) {
  auto current = TRY(current_review_principal(app, scope_id));
  if (current != expected) return std::unexpected(review_reconnect_refusal());
  return {};
}

}  // namespace

IpcError review_reconnect_refusal() {
  return IpcError::runtime("scope_bearer_reconnect_required: sign in to this workspace again before changing its posts");
}

Expected<ReviewPrincipal, IpcError> current_review_principal(const AppHandle& app, std::string_view scope_id) {
  auto* slot = app.state<auth::ActiveWorkOSSession>();
  auto* tenant = app.state<auth::ActiveTenant>();
  if (!slot || !tenant) return std::unexpected(review_reconnect_refusal());
  const auto team = slot->get();
  const auto active = tenant->get();
  // A team session wins over the active tenant, and scope_id is not compared on this branch; the
  // membership call in refresh_review_principal ties the team user to the scope.
  if (team) {
    auto record = auth::peek_session(*team);
    // Two layers are tested: the read itself can fail, or it can succeed and hold no session
    // record.
    if (!record || !*record || blank((**record).user_id)) return std::unexpected(review_reconnect_refusal());
    return ReviewPrincipal{ReviewPrincipal::Kind::Team, *team, (**record).user_id};
  }
  if (!active || *active != scope_id) return std::unexpected(review_reconnect_refusal());
  auto record = auth::peek_personal_session(scope_id);
  if (!record || !*record || blank((**record).sub)) return std::unexpected(review_reconnect_refusal());
  return ReviewPrincipal{ReviewPrincipal::Kind::Personal, std::string(scope_id), (**record).sub};
}

Expected<void, IpcError> refresh_review_principal(const AppHandle& app, std::string_view scope_id,
                                                  const ReviewPrincipal& expected) {
  // Checked before the refresh and again at the end, since another sign-in may have taken the slot
  // while the refresh was waiting.
  TRY_VOID(same_principal(app, scope_id, expected));
  auto client = auth::WorkOsHttpClient::create(app.context());
  if (!client) return std::unexpected(review_reconnect_refusal());
  if (expected.kind == ReviewPrincipal::Kind::Team) {
    auto* slot = app.state<auth::ActiveWorkOSSession>();
    if (!slot) return std::unexpected(review_reconnect_refusal());
    auto fresh = auth::ensure_fresh_session(*slot, *client, auth::plain_refresh());
    if (!fresh || fresh->user_id != expected.user_id) return std::unexpected(review_reconnect_refusal());
    auto member = auth::session_has_active_tenant_membership(app.context(), fresh->access_token, scope_id);
    if (!member || !*member) return std::unexpected(review_reconnect_refusal());
  } else {
    if (!auth::ensure_fresh_personal_session(scope_id, *client)) return std::unexpected(review_reconnect_refusal());
  }
  return same_principal(app, scope_id, expected);
}

Expected<void, IpcError> enforce_review_actor(std::string_view user_id, const PublishReviewPolicy& policy,
                                              ReviewAction action) {
  if (policy.current_user.user_id != user_id) return std::unexpected(review_reconnect_refusal());
  auto member = std::find_if(policy.members.begin(), policy.members.end(),
                             [&](const PublishReviewMember& m) { return m.user_id == user_id; });
  if (member == policy.members.end())
    return std::unexpected(IpcError::runtime("you do not have permission to change these posts"));
  // Any role text other than these two refuses all three actions. For example, a "member" on the
  // reviewer list of a configured policy, with can_review set, passes Review but fails
  // ConfigurePolicy, which asks for "admin".
  const bool listed_role = member->role == "member" || member->role == "admin";
  bool allowed = false;
  switch (action) {
    case ReviewAction::ChangePosts: allowed = listed_role; break;
    case ReviewAction::Review:
      allowed = listed_role && policy.configured && policy.current_user.can_review &&
                std::find(policy.reviewer_user_ids.begin(), policy.reviewer_user_ids.end(), user_id) !=
                    policy.reviewer_user_ids.end();
      break;
    case ReviewAction::ConfigurePolicy: allowed = member->role == "admin" && policy.current_user.can_configure; break;
  }
  if (!allowed) return std::unexpected(IpcError::runtime("you do not have permission for this post action"));
  return {};
}

template <class T>
Expected<T, IpcError> with_review_bearer(const AppHandle& app, const std::string& scope_id,
                                         const ReviewPrincipal& expected, ReviewAction action,
                                         const GuardedOperation<T>& operation) {
  const std::string base = TRY(publish_base_url());
  TRY_VOID(refresh_review_principal(app, scope_id, expected));
  return marketing::with_marketing_bearer(scope_id, [&](const std::string& bearer) -> Expected<T, IpcError> {
    TRY_VOID(same_principal(app, scope_id, expected));
    auto policy = TRY(review_policy_call(base, bearer));
    TRY_VOID(enforce_review_actor(expected.user_id, policy, action));
    // Last look before the write: the policy request took time, and the operation must not start
    // under a sign-in that replaced the pinned one.
    TRY_VOID(same_principal(app, scope_id, expected));
    auto kept = operation(base, bearer);
    // A sign-in that moved during the call leaves the outcome unknown: say so, whatever it was.
    if (!same_principal(app, scope_id, expected))
      return std::unexpected(IpcError::runtime(
          "your sign-in changed while this action was running; it may have completed. Refresh the posts before trying "
          "again"));
    return kept;
  });
}

// The template body is only in this source file, so a new result type needs an instantiation here
// and a matching extern line in the header; without the one here its callers fail to link.
template Expected<PublishRow, IpcError> with_review_bearer(const AppHandle&, const std::string&, const ReviewPrincipal&,
                                                           ReviewAction, const GuardedOperation<PublishRow>&);
template Expected<PublishReviewPolicy, IpcError> with_review_bearer(const AppHandle&, const std::string&,
                                                                    const ReviewPrincipal&, ReviewAction,
                                                                    const GuardedOperation<PublishReviewPolicy>&);

}  // namespace velmoria::commands::publish
