#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "auth/active_tenant.h"
#include "auth/session.h"
#include "core/app_paths.h"
#include "standins/runtime/routes_publish.h"
#include "wishes/desk_world.h"

namespace velmoria::testing {
namespace {

constexpr auto kReconnect = "runtime error: scope_bearer_reconnect_required: sign in to this workspace again before changing its posts";

// The seeded administrator signed in personally to the seeded workspace, which is active.
class PublishFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    ASSERT_TRUE(auth::store_personal_session(
        world_.tenant(), auth::PersonalSessionRecord{"access", "refresh", static_cast<std::uint64_t>(now.count()) + 86400,
                                                     world_.standin().seed().user_id, ""}));
    active()->set(world_.tenant());
  }
  // The app owns this state; the pointer is good for as long as `world_` lives.
  auth::ActiveTenant* active() { return world_.backend().app().state<auth::ActiveTenant>(); }
  // The seeded tenant is put into the arguments here, so a test that moves the active workspace
  // gets a mismatch between the two.
  Answer call(const std::string& name, Json args) {
    args["tenantId"] = world_.tenant();
    return world_.call(name, std::move(args));
  }
  // Method and path both have to match exactly, so a GET of the queue does not count as an added
  // post.
  std::size_t requests_to(std::string_view method, std::string_view path) {
    std::size_t n = 0;
    for (const auto& r : world_.standin().requests())
      if (r.method == method && r.path == path) ++n;
    return n;
  }
  // The action types of the local audit log, oldest first, as its JSON export lists them.
  std::vector<std::string> audited() {
    auto exported = world_.call("audit_export", {{"format", "json"}});
    EXPECT_TRUE(exported.ok) << exported.value.dump();
    std::string text;
    // The export answers with an array of byte values, which are joined into text again before the
    // JSON can be parsed.
    for (const auto& byte : exported.value) text += static_cast<char>(byte.get<int>());
    std::vector<std::string> kinds;
    for (const auto& row : Json::parse(text)) kinds.push_back(row["action_type"]);
    return kinds;
  }
  Json add_post() {
    auto added = call("marketing_publish_add", {{"draft", {{"platform", "instagram"}, {"caption", "Launch day"}}}});
    // An EXPECT is used because gtest's ASSERT macros return without a value and so do not compile
    // in a function that returns one.
    EXPECT_TRUE(added.ok) << added.value.dump();
    return added.value;
  }
  DeskWorld world_;
};

TEST_F(PublishFlow, AReviewerApprovesTheRevisionShownAndTheTickPublishesIt) {
  // The policy is read first because the change has to name the revision it was based on.
  auto policy = call("marketing_publish_review_policy", {});
  ASSERT_TRUE(policy.ok) << policy.value.dump();
  auto set = call("marketing_publish_review_policy_set",
                  {{"change", {{"expected_revision", policy.value["revision"]},
                               {"reviewer_user_ids", Json::array({world_.standin().seed().user_id})}}}});
  ASSERT_TRUE(set.ok) << set.value.dump();
  EXPECT_TRUE(set.value["current_user"]["can_review"].get<bool>());

  Json row = add_post();
  EXPECT_EQ(row["status"], "held");
  // The policy read above left no row; the two writes did, in the order they were made.
  EXPECT_EQ(audited(), (std::vector<std::string>{"marketing_publish_review_policy", "marketing_publish_add"}));
  // An approval names two revisions, that of the post as shown and that of the policy after the
  // change, so a move in either can be noticed.
  auto approved = call("marketing_publish_approve",
                       {{"rowId", row["id"]},
                        {"decision", {{"expected_revision", row["revision"]}, {"expected_policy_revision", set.value["revision"]},
                                      {"account_id", ""}, {"scheduled_at", ""}}}});
  ASSERT_TRUE(approved.ok) << approved.value.dump();
  EXPECT_EQ(approved.value["review_status"], "approved");
  EXPECT_EQ(approved.value["approval"]["reviewer_user_id"], world_.standin().seed().user_id);
  EXPECT_EQ(audited().back(), "marketing_publish_approve");

  // A decision prepared under the old policy revision is the runtime's to refuse.
  auto stale = call("marketing_publish_reject",
                    {{"rowId", row["id"]},
                     {"decision", {{"expected_revision", approved.value["revision"]}, {"expected_policy_revision", policy.value["revision"]},
                                   {"note", "late"}}}});
  EXPECT_EQ(stale.error(), "runtime error: that post has already moved on: the review policy changed");

  EXPECT_EQ(standin::publish_tick(world_.standin().store())["published"], 1);
  auto queue = call("marketing_publish_queue", {});
  ASSERT_TRUE(queue.ok) << queue.value.dump();
  ASSERT_EQ(queue.value["rows"].size(), 1u);
  EXPECT_EQ(queue.value["rows"][0]["status"], "published");
  EXPECT_TRUE(queue.value["rows"][0]["post_url"].is_string());
  EXPECT_EQ(queue.value["published_count"], 1);
}

// This test leaves the policy as the world seeds it, with no reviewer set, so being an
// administrator is not enough to approve.
TEST_F(PublishFlow, AnAdminNotListedMayAddPostsButNotApprove) {
  Json row = add_post();
  auto approved = call("marketing_publish_approve",
                       {{"rowId", row["id"]},
                        {"decision", {{"expected_revision", row["revision"]}, {"expected_policy_revision", 1},
                                      {"account_id", ""}, {"scheduled_at", ""}}}});
  EXPECT_EQ(approved.error(), "runtime error: you do not have permission for this post action");
  // Zero requests show that the refusal was made locally, before the approval was sent.
  EXPECT_EQ(requests_to("POST", "/publish/queue/" + row["id"].get<std::string>() + "/approve"), 0u);
}

TEST_F(PublishFlow, ASignInThatMovedBeforeTheCallSendsNothing) {
  // The session for the seeded tenant is still stored; just the active workspace differs from the
  // tenant in the call.
  active()->set(std::string("another-workspace"));
  auto added = call("marketing_publish_add", {{"draft", {{"platform", "instagram"}, {"caption", "x"}}}});
  EXPECT_EQ(added.error(), kReconnect);
  EXPECT_EQ(requests_to("POST", "/publish/queue"), 0u);
  // Even the policy read that a permission check needs is not sent, so the sign-in check comes
  // before it.
  EXPECT_EQ(requests_to("GET", "/publish/review-policy"), 0u);
  EXPECT_EQ(audited(), std::vector<std::string>{});
}

// A write is recorded before it is sent: an audit log that refuses the row stops the write, and
// the runtime hears nothing of it.
TEST_F(PublishFlow, AnAuditLogThatRefusesTheRowSendsNothing) {
  const auto product = resolve_product_folder(world_.backend().app().context()).value();
  std::filesystem::remove_all(product);
  // A plain file now stands where the product folder was, so no audit log can be created beneath
  // that path.
  std::ofstream(product) << "not a folder";
  auto added = call("marketing_publish_add", {{"draft", {{"platform", "instagram"}, {"caption", "Launch day"}}}});
  ASSERT_FALSE(added.ok) << added.value.dump();
  EXPECT_TRUE(added.error().starts_with("audit log error: publish audit failed: ")) << added.error();
  EXPECT_EQ(requests_to("POST", "/publish/queue"), 0u);
  std::filesystem::remove(product);
}

TEST_F(PublishFlow, LocalRefusalsWriteNoRowAndAnAcceptKeepsItsRowWhenTheCallFails) {
  // A platform of one space counts as no platform at all.
  auto blank = call("marketing_publish_add", {{"draft", {{"platform", " "}, {"caption", "x"}}}});
  EXPECT_EQ(blank.error(), "runtime error: pick where this post goes");
  auto type = call("marketing_publish_media_upload", {{"filename", "a.gif"}, {"contentType", "image/gif"}, {"bytesB64", "AAAA"}});
  EXPECT_EQ(type.error(), "runtime error: that file type cannot be posted. Use a JPEG or a PNG image, or an mp4 video");
  EXPECT_EQ(audited(), std::vector<std::string>{});
  // The stand-in holds no such idea: the accept's row was written before the call and stays.
  auto accepted = call("marketing_idea_accept", {{"ideaRef", "00c0ffee"}, {"expectedAngle", "a"}, {"expectedStatus", "proposed"}});
  // The prefix appears twice because idea failures are wrapped in a second runtime error.
  EXPECT_EQ(accepted.error(), "runtime error: runtime error: content idea was not found: no such content idea");
  EXPECT_EQ(audited(), std::vector<std::string>{"marketing_idea_write"});
  // An accept through the update command writes the same row.
  auto updated = call("marketing_idea_update", {{"ideaRef", "00c0ffee"},
                                                {"change", {{"action", "accept"}, {"expected_angle", "a"}, {"expected_status", "proposed"}}}});
  EXPECT_FALSE(updated.ok);
  EXPECT_EQ(audited(), (std::vector<std::string>{"marketing_idea_write", "marketing_idea_write"}));
}

// The scripted answer is held back for 800 ms, which gives the other thread time to move the
// workspace while the command waits.
TEST_F(PublishFlow, ASignInThatMovedDuringADelayedCallIsSaidEvenThoughItLanded) {
  standin::ScriptRule slow;
  slow.method = "POST";
  slow.path = "/publish/queue";
  slow.status = 201;
  slow.body = R"({"detail":"never read"})";
  slow.delay = std::chrono::milliseconds(800);
  world_.standin().script(slow);
  std::thread mover([this] {
    // Once the request is on its way, the active workspace moves.
    for (int i = 0; i < 200 && requests_to("POST", "/publish/queue") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    active()->set(std::string("another-workspace"));
  });
  auto added = call("marketing_publish_add", {{"draft", {{"platform", "instagram"}, {"caption", "x"}}}});
  // The thread uses the fixture through `this`, so it is joined before the checks and before the
  // fixture goes away.
  mover.join();
  // The scripted status is 201, yet the command answers with an error: the changed sign-in
  // outranks the reply, and the text leaves open whether the write landed.
  EXPECT_EQ(added.error(),
            "runtime error: your sign-in changed while this action was running; it may have completed. Refresh the posts before "
            "trying again");
  // One request means the command did not send the write again by itself.
  EXPECT_EQ(requests_to("POST", "/publish/queue"), 1u);
}

}  // namespace
}  // namespace velmoria::testing
