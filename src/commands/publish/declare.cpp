/*
 * Registers the publish commands in the command table. Each entry ties a command name to its
 * handler and lists the handler's arguments by name, followed by an owner number and a
 * description. The handlers themselves are not run here.
 */
#include "commands/publish/publish_commands.h"

namespace velmoria::commands::publish {

// A function pointer carries no parameter names, so the lists are kept in step by hand: same
// names, same order as the declarations in publish_commands.h. A handler's AppHandle parameter is
// left out of its list.
void declare_publish_commands(CommandTable& table) {
  table.add("marketing_publish_queue", &marketing_publish_queue, {"tenant_id"})
      .owner(22)
      .doc(" The whole publish queue, deleted rows included, with the review policy and the recent counts.");
  table.add("marketing_publish_add", &marketing_publish_add, {"tenant_id", "draft"})
      .owner(22)
      .doc(" Prepare a nonpublishing post. Creating it is not approval.");
  table.add("marketing_publish_edit", &marketing_publish_edit, {"tenant_id", "row_id", "change"})
      .owner(22)
      .doc(" An effective edit returns the post to held and invalidates approval.");
  table.add("marketing_publish_delete", &marketing_publish_delete, {"tenant_id", "row_id", "expected_revision"})
      .owner(22)
      .doc(" Soft-delete the exact revision; this does not delete a live provider post.");
  table.add("marketing_publish_restore", &marketing_publish_restore, {"tenant_id", "row_id", "expected_revision"})
      .owner(22)
      .doc(" Restore the exact revision to held; restoration never approves it.");
  table.add("marketing_publish_review_policy", &marketing_publish_review_policy, {"tenant_id"})
      .owner(22)
      .doc(" Read the current workspace's shared review policy and real member IDs.");
  table.add("marketing_publish_review_policy_set", &marketing_publish_review_policy_set, {"tenant_id", "change"})
      .owner(22)
      .doc(" Only a current signed-in workspace admin may replace the reviewer IDs.");
  table.add("marketing_publish_approve", &marketing_publish_approve, {"tenant_id", "row_id", "decision"})
      .owner(22)
      .doc(" Approve the exact row/policy revisions, persisted account and date shown.\n"
           " The server compares them atomically; approval never edits the post.");
  // Shares the argument name "decision" with approve, but the type differs:
  // PublishReviewRejectBody here, PublishReviewDecisionBody there.
  table.add("marketing_publish_reject", &marketing_publish_reject, {"tenant_id", "row_id", "decision"})
      .owner(22)
      .doc(" Reject an exact reviewed revision.");
  // The whole file travels inside bytes_b64, four characters for every three bytes: an image at
  // the limit of 8,388,608 bytes arrives as 11,184,812 characters.
  table.add("marketing_publish_media_upload", &marketing_publish_media_upload,
            {"tenant_id", "filename", "content_type", "bytes_b64"})
      .owner(22)
      .doc(" Uploads one image (or mp4) sent as base64; the receipt's media_id goes into a post.");
  // Lists the workspace alone, because the handler gets the file from the dialog it reaches
  // through its AppHandle.
  table.add("marketing_publish_media_pick_video", &marketing_publish_media_pick_video, {"tenant_id"})
      .owner(22)
      .doc(" Picks, reads and uploads one mp4 video in the back end; null when the picker was closed.");
  table.add("marketing_publish_credentials", &marketing_publish_credentials, {"tenant_id"})
      .owner(22)
      .doc(" The masked credential state of each publishing platform; no token crosses.");
}

}  // namespace velmoria::commands::publish
