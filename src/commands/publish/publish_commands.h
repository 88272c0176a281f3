// The social publish queue's commands: the queue read, the guarded writes and review decisions,
// the review policy, media uploads and the credential state. Each names its workspace in
// `tenantId` and checks its own arguments before any audit, keychain or network work.
#pragma once

#include <optional>
#include <string>

#include "commands/publish/publish_records.h"
#include "ipc/command_table.h"

namespace velmoria::commands::publish {

template <class T>
using Answer = Async<Expected<T, IpcError>>;

Answer<PublishQueueResponse> marketing_publish_queue(std::string tenant_id);
Answer<PublishRow> marketing_publish_add(std::string tenant_id, PublishRowCreate draft, AppHandle& app);
Answer<PublishRow> marketing_publish_edit(std::string tenant_id, std::string row_id, PublishRowChange change,
                                          AppHandle& app);
Answer<PublishRow> marketing_publish_delete(std::string tenant_id, std::string row_id, std::uint32_t expected_revision,
                                            AppHandle& app);
Answer<PublishRow> marketing_publish_restore(std::string tenant_id, std::string row_id, std::uint32_t expected_revision,
                                             AppHandle& app);
Answer<PublishReviewPolicy> marketing_publish_review_policy(std::string tenant_id);
Answer<PublishReviewPolicy> marketing_publish_review_policy_set(std::string tenant_id, PublishReviewPolicyChange change,
                                                                AppHandle& app);
Answer<PublishRow> marketing_publish_approve(std::string tenant_id, std::string row_id,
                                             PublishReviewDecisionBody decision, AppHandle& app);
Answer<PublishRow> marketing_publish_reject(std::string tenant_id, std::string row_id, PublishReviewRejectBody decision,
                                            AppHandle& app);
Answer<MediaAsset> marketing_publish_media_upload(std::string tenant_id, std::string filename, std::string content_type,
                                                  std::string bytes_b64);
Answer<std::optional<MediaAsset>> marketing_publish_media_pick_video(std::string tenant_id, AppHandle& app);
Answer<PublishCredentials> marketing_publish_credentials(std::string tenant_id);

void declare_publish_commands(CommandTable& table);

}  // namespace velmoria::commands::publish
