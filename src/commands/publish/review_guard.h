// The review guard of the publish desk's writes. The signed-in reviewer (the review principal) is
// pinned when a command starts, proven again before its call and read again around each network
// step; the member's role is checked against the workspace's review policy read afresh; the
// operation writes its audit row before it sends anything.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "commands/publish/publish_records.h"
#include "core/error.h"
#include "ipc/app_handle.h"
#include "ipc/ipc_error.h"

namespace velmoria::commands::publish {

struct ReviewPrincipal {
  enum class Kind { Team, Personal };
  Kind kind = Kind::Team;
  std::string workspace_id;
  std::string user_id;
  bool operator==(const ReviewPrincipal&) const = default;
};

enum class ReviewAction { ChangePosts, Review, ConfigurePolicy };

// "scope_bearer_reconnect_required: sign in to this workspace again before changing its posts"
IpcError review_reconnect_refusal();

// The principal behind the current sign-in for `scope_id`: the team session named by the active
// session slot, else the personal session of the scope when it is the active tenant.
Expected<ReviewPrincipal, IpcError> current_review_principal(const AppHandle& app, std::string_view scope_id);

// Proves with a fresh session that `expected` is still signed in (and, for a team sign-in, still a
// member of the scope); any doubt is the reconnect refusal.
Expected<void, IpcError> refresh_review_principal(const AppHandle& app, std::string_view scope_id,
                                                  const ReviewPrincipal& expected);

// Whether `user_id` may take `action` under `policy`.
Expected<void, IpcError> enforce_review_actor(std::string_view user_id, const PublishReviewPolicy& policy,
                                              ReviewAction action);

// The guarded operation: given the base URL and the bearer, writes its audit row, sends and reads.
template <class T>
using GuardedOperation = std::function<Expected<T, IpcError>(const std::string& base_url, const std::string& bearer)>;

template <class T>
Expected<T, IpcError> with_review_bearer(const AppHandle& app, const std::string& scope_id,
                                         const ReviewPrincipal& expected, ReviewAction action,
                                         const GuardedOperation<T>& operation);

extern template Expected<PublishRow, IpcError> with_review_bearer(const AppHandle&, const std::string&,
                                                                  const ReviewPrincipal&, ReviewAction,
                                                                  const GuardedOperation<PublishRow>&);
extern template Expected<PublishReviewPolicy, IpcError> with_review_bearer(const AppHandle&, const std::string&,
                                                                           const ReviewPrincipal&, ReviewAction,
                                                                           const GuardedOperation<PublishReviewPolicy>&);

}  // namespace velmoria::commands::publish
