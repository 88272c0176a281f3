// The queue read, the four queue writes, the review policy and the two review decisions. Every
// write runs inside the review guard: its audit row first, then the one request.
#include <fmt/format.h>

#include "auth/scope_ids.h"
#include "commands/marketing/marketing_frame.h"
#include "commands/publish/publish_commands.h"
#include "commands/publish/publish_frame.h"
#include "commands/publish/review_guard.h"
#include "core/text/unicode_text.h"

namespace velmoria::commands::publish {

namespace {

// Wraps an error in an answer that is already complete, so a call refused by its early checks
// never starts a blocking task.
template <class T>
Answer<T> refused(IpcError error) {
  return Answer<T>::ready(std::unexpected(std::move(error)));
}

// A read with the scope's bearer alone: no principal, no policy, no audit row.
template <class T, class Reader>
Answer<T> bearer_read(std::string_view label, std::string tenant_id, std::string path, Reader reader) {
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<T>(scope.error());
  // The task owns its scope and path because this function returns before the work is done. The
  // inner lambda can hold them by reference since it is used within the task's own frame.
  return run_blocking(label, [scope = std::move(*scope), path = std::move(path), reader]() -> Expected<T, IpcError> {
    const std::string base = TRY(publish_base_url());
    return marketing::with_marketing_bearer(scope, [&](const std::string& bearer) -> Expected<T, IpcError> {
      auto reply = TRY(json_call("GET", base + path, bearer, std::nullopt));
      return reader(reply.status, reply.body);
    });
  });
}

// One guarded write: audit row, optional body, request, reply read expecting `expected`.
struct GuardedWrite {
  audit::ActionType action;
  Json detail;
  // Only a view, and it is read later inside the task, so it has to refer to a string literal or
  // something that lives as long.
  std::string_view method;
  std::string suffix_or_path;  // row suffix, or the whole path for the policy
  // Empty for delete and restore, which put their revision into the query string instead.
  std::optional<Json> body;
  std::uint16_t expected = 200;
};

// Shared path of every write. T and reader decide what the reply becomes, and row_id decides how
// the URL is built. Arguments should be checked before calling this, so that a refused one leaves
// no audit row.
template <class T, class Reader>
Answer<T> guarded(std::string_view label, std::string scope, std::optional<std::string> row_id, ReviewAction action,
                  GuardedWrite write, Reader reader, AppHandle& app) {
  // Taken when the call is made and not inside the task, so with_review_bearer receives the member
  // who asked, even if the task starts later.
  auto principal = current_review_principal(app, scope);
  if (!principal) return refused<T>(principal.error());
  // Only the address is kept, so the AppHandle must outlive the task.
  const AppHandle* handle = &app;
  return run_blocking(label, [handle, scope = std::move(scope), row_id = std::move(row_id), action,
                              principal = std::move(*principal), write = std::move(write), reader]() -> Expected<T, IpcError> {
    GuardedOperation<T> operation = [&](const std::string& base, const std::string& bearer) -> Expected<T, IpcError> {
      // A failed audit returns here and nothing is sent. The reverse can happen: the row may exist
      // for a request that the runtime then refused, so it records an attempt and not a success.
      TRY_VOID(audit_publish(write.action, scope, write.detail));
      // With id "r1" and "/approve" the path is "/publish/queue/r1/approve"; without an id the
      // stored string is already the whole path, such as "/publish/review-policy".
      const std::string url = row_id ? row_url(base, *row_id, write.suffix_or_path) : base + write.suffix_or_path;
      auto reply = TRY(json_call(write.method, url, bearer, write.body));
      return reader(reply.status, reply.body, write.expected);
    };
    return with_review_bearer<T>(*handle, scope, principal, action, operation);
  });
}

// Gives parse_publish_row the three-argument form that guarded calls. The readers passed to
// bearer_read take only status and body, so the two kinds are not interchangeable.
auto row_reader() {
  return [](std::uint16_t status, const std::string& body, std::uint16_t expected) {
    return parse_publish_row(status, body, expected);
  };
}

bool blank(std::string_view text) { return text::trim_unicode_whitespace(text).empty(); }

}  // namespace

// Asks for deleted rows too, so that the interface has their ids and revisions to pass to
// marketing_publish_restore.
Answer<PublishQueueResponse> marketing_publish_queue(std::string tenant_id) {
  return bearer_read<PublishQueueResponse>("marketing publish queue", std::move(tenant_id),
                                           "/publish/queue?include_deleted=1", &parse_publish_queue);
}

Answer<PublishCredentials> marketing_publish_credentials(std::string tenant_id) {
  return bearer_read<PublishCredentials>("marketing publish credentials", std::move(tenant_id), "/publish/credentials",
                                         &parse_publish_credentials);
}

Answer<PublishReviewPolicy> marketing_publish_review_policy(std::string tenant_id) {
  return bearer_read<PublishReviewPolicy>("publish review policy", std::move(tenant_id), "/publish/review-policy",
                                          &parse_review_policy);
}

// Tests the scope, then the platform, then the content, and reports the first failure. The draft
// is sent as the user wrote it; blank only tests the text and trims nothing.
Answer<PublishRow> marketing_publish_add(std::string tenant_id, PublishRowCreate draft, AppHandle& app) {
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<PublishRow>(scope.error());
  if (blank(draft.platform)) return refused<PublishRow>(IpcError::runtime("pick where this post goes"));
  // Either one is enough: a caption of spaces with one attachment passes, and so does plain text
  // without files.
  if (blank(draft.caption) && draft.media_ids.empty())
    return refused<PublishRow>(IpcError::runtime("write something or attach a file before adding this post"));
  // The audit detail holds the attachment count and the platform but not the caption, so the
  // post's text stays out of the audit log.
  Json detail = Json::object();
  detail["media_count"] = draft.media_ids.size();
  detail["operation"] = "add";
  detail["platform"] = draft.platform;
  GuardedWrite write{audit::ActionType::MarketingPublishAdd, std::move(detail), "POST", "/publish/queue",
                     write_json(draft), 201};
  return guarded<PublishRow>("marketing publish add", std::move(*scope), std::nullopt, ReviewAction::ChangePosts,
                             std::move(write), row_reader(), app);
}

Answer<PublishRow> marketing_publish_edit(std::string tenant_id, std::string row_id, PublishRowChange change,
                                          AppHandle& app) {
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<PublishRow>(scope.error());
  if (auto ok = validate_row_id(row_id); !ok) return refused<PublishRow>(ok.error());
  // expected_revision alone is not a change. The test is for presence and not for content, so an
  // empty caption that was given does count.
  if (!change.account_id && !change.caption && !change.media_ids && !change.scheduled_at)
    return refused<PublishRow>(IpcError::runtime("nothing was changed"));
  // Records which parts were touched, as flags, and not their old or new values.
  Json detail = Json::object();
  detail["changed_account"] = change.account_id.has_value();
  detail["changed_caption"] = change.caption.has_value();
  detail["changed_media"] = change.media_ids.has_value();
  detail["changed_schedule"] = change.scheduled_at.has_value();
  detail["expected_revision"] = change.expected_revision;
  detail["operation"] = "edit";
  detail["row_id"] = row_id;
  // An absent field is left out of the body: the runtime reads null as "clear it".
  GuardedWrite write{audit::ActionType::MarketingPublishEdit, std::move(detail), "PATCH", "", write_json(change), 200};
  return guarded<PublishRow>("marketing publish edit", std::move(*scope), std::move(row_id), ReviewAction::ChangePosts,
                             std::move(write), row_reader(), app);
}

namespace {

// Common body of delete and restore, which differ only in label, audit action, method and suffix.
Answer<PublishRow> revision_write(std::string_view label, std::string_view operation, audit::ActionType action,
                                  std::string_view method, std::string_view suffix, std::string tenant_id,
                                  std::string row_id, std::uint32_t expected_revision, AppHandle& app) {
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<PublishRow>(scope.error());
  if (auto ok = validate_row_id(row_id); !ok) return refused<PublishRow>(ok.error());
  Json detail = Json::object();
  detail["expected_revision"] = expected_revision;
  detail["operation"] = operation;
  detail["row_id"] = row_id;
  // Neither request has a body, so the revision travels in the query: "/restore" with revision 4
  // becomes "/restore?expected_revision=4", and the empty delete suffix becomes
  // "?expected_revision=4" right after the id.
  GuardedWrite write{action, std::move(detail), method, fmt::format("{}?expected_revision={}", suffix, expected_revision),
                     std::nullopt, 200};
  return guarded<PublishRow>(label, std::move(*scope), std::move(row_id), ReviewAction::ChangePosts, std::move(write),
                             row_reader(), app);
}

}  // namespace

// Expects 200 with the row in the body, as the other changes do. An empty 204 would be reported as
// an unexpected status.
Answer<PublishRow> marketing_publish_delete(std::string tenant_id, std::string row_id, std::uint32_t expected_revision,
                                            AppHandle& app) {
  return revision_write("marketing publish delete", "delete", audit::ActionType::MarketingPublishDelete, "DELETE", "",
                        std::move(tenant_id), std::move(row_id), expected_revision, app);
}

Answer<PublishRow> marketing_publish_restore(std::string tenant_id, std::string row_id, std::uint32_t expected_revision,
                                             AppHandle& app) {
  return revision_write("marketing publish restore", "restore", audit::ActionType::MarketingPublishRestore, "POST",
                        "/restore", std::move(tenant_id), std::move(row_id), expected_revision, app);
}

Answer<PublishReviewPolicy> marketing_publish_review_policy_set(std::string tenant_id, PublishReviewPolicyChange change,
                                                                AppHandle& app) {
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<PublishReviewPolicy>(scope.error());
  Json detail = Json::object();
  // The policy's revision, not a row's, although the key has the same name in the row writes.
  detail["expected_revision"] = change.expected_revision;
  detail["operation"] = "review_policy";
  // Only the number of reviewers goes into the audit detail, not their ids.
  detail["reviewer_count"] = change.reviewer_user_ids.size();
  GuardedWrite write{audit::ActionType::MarketingPublishReviewPolicy, std::move(detail), "PUT", "/publish/review-policy",
                     write_json(change), 200};
  // Passes no row id, so the path is used whole. The reader ignores the expected status because
  // parse_review_policy accepts only 200.
  return guarded<PublishReviewPolicy>(
      "publish review policy change", std::move(*scope), std::nullopt, ReviewAction::ConfigurePolicy, std::move(write),
      [](std::uint16_t status, const std::string& body, std::uint16_t) { return parse_review_policy(status, body); }, app);
}

namespace {

// Works for any body that has expected_revision and expected_policy_revision. The whole body is
// sent, but only those two numbers reach the audit detail, so a rejection note or an approved date
// is not logged there.
template <class Decision>
Answer<PublishRow> decide(std::string_view label, std::string_view operation, audit::ActionType action,
                          std::string_view suffix, std::string tenant_id, std::string row_id, const Decision& decision,
                          AppHandle& app) {
  auto scope = auth::resolve_personal_scope(std::move(tenant_id));
  if (!scope) return refused<PublishRow>(scope.error());
  if (auto ok = validate_row_id(row_id); !ok) return refused<PublishRow>(ok.error());
  Json detail = Json::object();
  detail["expected_policy_revision"] = decision.expected_policy_revision;
  detail["expected_revision"] = decision.expected_revision;
  detail["operation"] = operation;
  detail["row_id"] = row_id;
  GuardedWrite write{action, std::move(detail), "POST", std::string(suffix), write_json(decision), 200};
  // ReviewAction::Review sets decisions apart from the ChangePosts used by add, edit, delete and
  // restore, so the guard can tell reviewing from editing.
  return guarded<PublishRow>(label, std::move(*scope), std::move(row_id), ReviewAction::Review, std::move(write),
                             row_reader(), app);
}

}  // namespace

// The body must hold the account and date that were on screen, not values read again just before
// sending; otherwise the approval would cover something the reviewer never saw.
Answer<PublishRow> marketing_publish_approve(std::string tenant_id, std::string row_id,
                                             PublishReviewDecisionBody decision, AppHandle& app) {
  return decide("marketing publish approve", "approve", audit::ActionType::MarketingPublishApprove, "/approve",
                std::move(tenant_id), std::move(row_id), decision, app);
}

Answer<PublishRow> marketing_publish_reject(std::string tenant_id, std::string row_id, PublishReviewRejectBody decision,
                                            AppHandle& app) {
  return decide("marketing publish reject", "reject", audit::ActionType::MarketingPublishReject, "/reject",
                std::move(tenant_id), std::move(row_id), decision, app);
}

}  // namespace velmoria::commands::publish
