/*
 * Covers the local checks that stand in front of a publishing request: who may act on a post,
 * which row ids can go into a URL, how an upload body is put together and which picked files are
 * turned away. Most of it calls the functions directly on values made in the test; the last part
 * uses real files in a temporary folder. The permission check works on a policy and a user id
 * handed to it, so a table of policies can cover it without a server.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands/publish/media_upload.h"
#include "commands/publish/publish_frame.h"
#include "commands/publish/review_guard.h"

namespace velmoria::commands::publish {
namespace {

// The user under test, u1, is placed second, behind an admin, so a check that took the first
// member's role would give wrong answers. `listed` decides whether u1 is among the reviewers,
// apart from the `can_review` flag.
PublishReviewPolicy policy_with(std::string role, bool configured, bool can_review, bool can_configure, bool listed) {
  PublishReviewPolicy policy;
  policy.configured = configured;
  policy.members = {PublishReviewMember{"other", "admin"}, PublishReviewMember{"u1", std::move(role)}};
  policy.current_user = PublishReviewCurrentUser{"u1", can_configure, can_review};
  if (listed) policy.reviewer_user_ids = {"u1"};
  return policy;
}

constexpr const char* kAllowed = "";
constexpr const char* kNoPermission = "runtime error: you do not have permission for this post action";

struct ActorCase {
  const char* name;
  PublishReviewPolicy policy;
  ReviewAction action;
  const char* refusal;
};

// The rows differ by a condition or two, to show which ones count. Reviewing needs a configured
// policy, `can_review`, a place in the reviewer list and a role above viewer; an admin outside the
// list is refused. Configuring needs both the admin role and `can_configure`. Changing posts is
// open to a member even while the policy is unconfigured.
TEST(EnforceReviewActor, RoleListingAndFlagsDecide) {
  const ActorCase cases[] = {
      {"member changes posts", policy_with("member", false, false, false, false), ReviewAction::ChangePosts, kAllowed},
      {"viewer changes nothing", policy_with("viewer", true, true, true, true), ReviewAction::ChangePosts, kNoPermission},
      {"listed member reviews", policy_with("member", true, true, false, true), ReviewAction::Review, kAllowed},
      {"listed viewer may not review", policy_with("viewer", true, true, false, true), ReviewAction::Review, kNoPermission},
      {"unlisted admin may not review", policy_with("admin", true, true, true, false), ReviewAction::Review, kNoPermission},
      {"not while unconfigured", policy_with("member", false, true, false, true), ReviewAction::Review, kNoPermission},
      {"not without can_review", policy_with("member", true, false, false, true), ReviewAction::Review, kNoPermission},
      {"admin configures", policy_with("admin", true, false, true, false), ReviewAction::ConfigurePolicy, kAllowed},
      {"member may not configure", policy_with("member", true, false, true, false), ReviewAction::ConfigurePolicy, kNoPermission},
      {"admin without can_configure", policy_with("admin", true, false, false, false), ReviewAction::ConfigurePolicy,
       kNoPermission},
  };
  for (const auto& c : cases) {
    auto verdict = enforce_review_actor("u1", c.policy, c.action);
    if (std::string(c.refusal).empty()) {
      EXPECT_TRUE(verdict) << c.name;
    } else {
      ASSERT_FALSE(verdict) << c.name;
      EXPECT_EQ(verdict.error().display(), c.refusal) << c.name;
    }
  }
}

TEST(EnforceReviewActor, AnotherUserBehindTheBearerIsAReconnectNotAPermission) {
  auto policy = policy_with("admin", true, true, true, true);
  // The policy now describes a different user than the session does. Every flag would allow the
  // action, so the refusal comes from the id alone.
  policy.current_user.user_id = "someone-else";
  auto verdict = enforce_review_actor("u1", policy, ReviewAction::ChangePosts);
  ASSERT_FALSE(verdict);
  EXPECT_EQ(verdict.error(), review_reconnect_refusal());
  auto missing = policy_with("admin", true, true, true, true);
  // u1 is the last member, so this removes the acting user and leaves the other admin. The message
  // differs from the one for a role that is too low.
  missing.members.pop_back();
  EXPECT_EQ(enforce_review_actor("u1", missing, ReviewAction::ChangePosts).error().display(),
            "runtime error: you do not have permission to change these posts");
}

TEST(CurrentReviewPrincipal, NoSessionStateIsTheReconnectRefusal) {
  Pools pools(1, 1);
  // No session state is registered with this app, and the lookup has to answer with a refusal
  // instead of failing on the absent state.
  AppHandle app(Context::process(), pools, nullptr);
  auto principal = current_review_principal(app, "velmoria-dev");
  ASSERT_FALSE(principal);
  EXPECT_EQ(principal.error(), review_reconnect_refusal());
}

TEST(RowIds, OneSegmentOfUpTo128Bytes) {
  // 128 bytes is the longest id accepted; 129 is the first refused below. Dots, spaces, slashes
  // and non-ASCII letters are refused too, so an id stays one path segment.
  EXPECT_TRUE(validate_row_id(std::string(128, 'a')));
  for (std::string bad : {std::string(129, 'a'), std::string(), std::string("a.b"), std::string("a b"),
                          std::string("a/b"), std::string("\xc3\xa9")})
    EXPECT_FALSE(validate_row_id(bad)) << bad;
  // Trailing slashes on the base are dropped, both of them here, and the query is appended as
  // given.
  EXPECT_EQ(row_url("http://h//", "abc", "?expected_revision=7"), "http://h/publish/queue/abc?expected_revision=7");
}

TEST(Multipart, PartFileNameDropsQuotesAndLineBreaks) {
  // The name ends up inside a quoted header value, where a quote or a line break would end the
  // value early and let the rest be read as header text.
  EXPECT_EQ(part_file_name("we\"ird\\\r\nname.mp4"), "weirdname.mp4");
  EXPECT_EQ(part_file_name("    "), "upload");
  // The 300-byte name is cut to 200.
  EXPECT_EQ(part_file_name(std::string(300, 'n')), std::string(200, 'n'));
  EXPECT_EQ(part_file_name("  clip.mp4  "), "clip.mp4");
}

TEST(Multipart, OnePartInOneBufferWithAFreshBoundary) {
  MultipartBody first("clip.mp4", "video/mp4", 3);
  MultipartBody second("clip.mp4", "video/mp4", 3);
  // Two bodies with the same name, type and size still get different boundaries.
  EXPECT_NE(first.boundary(), second.boundary());
  EXPECT_TRUE(first.boundary().starts_with("----VelmoriaStudioBoundary"));
  // After the fixed prefix come 32 more characters, the part that changes from body to body.
  EXPECT_EQ(first.boundary().size(), std::string("----VelmoriaStudioBoundary").size() + 32);
  // The file's bytes go straight into the body's own buffer: ask for space, fill it, then report
  // how much was written. `file_bytes` counts what was reported.
  std::memcpy(first.file_space(3), "abc", 3);
  first.file_written(3);
  // The boundary is copied first because `finish` is called on an rvalue and may take the buffer
  // with it.
  const std::string boundary = first.boundary();
  EXPECT_EQ(first.file_bytes(), 3u);
  EXPECT_EQ(std::move(first).finish(), "--" + boundary +
                                           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"clip.mp4\"\r\n"
                                           "Content-Type: video/mp4\r\n\r\nabc\r\n--" +
                                           boundary + "--\r\n");
}

class PickedFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run side by side out of each other's
    // folders.
    dir_ = std::filesystem::temp_directory_path() / ("velmoria-pick-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string refusal(const std::filesystem::path& path) {
    // No app handle or session is passed in here, so a path that is refused is judged from the
    // file alone.
    auto result = upload_picked_video("velmoria-dev", path);
    return result ? std::string("uploaded") : result.error().display();
  }
  std::filesystem::path dir_;
};

TEST_F(PickedFile, RefusedBeforeAnyAuditOrRequest) {
  const std::string r = "runtime error: ";
  std::ofstream(dir_ / "clip.mov") << "x";
  std::ofstream(dir_ / "clip") << "x";
  // Closed at once and left with no bytes. The upper-case extension passes, so this file gets as
  // far as the size check.
  std::ofstream(dir_ / "empty.MP4");
  std::filesystem::create_directory(dir_ / "reel.mp4");
  // Opening a FIFO for reading blocks until a writer appears, so its type has to be found out
  // before an ordinary open.
  ASSERT_EQ(::mkfifo((dir_ / "pipe.mp4").c_str(), 0600), 0);
  // The link's name ends in .mp4 but it leads to a device, so the check has to look at what the
  // link points to.
  std::filesystem::create_symlink("/dev/null", dir_ / "device.mp4");
  {
    std::ofstream big(dir_ / "big.mp4");
  }
  // 100 MB is counted as 100 * 1024 * 1024 = 104857600 bytes; this is one byte more.
  std::filesystem::resize_file(dir_ / "big.mp4", 104'857'601);  // sparse: never read
  EXPECT_EQ(refusal(dir_ / "clip.mov"), r + "only an .mp4 video can be posted. Convert it first");
  EXPECT_EQ(refusal(dir_ / "clip"), r + "only an .mp4 video can be posted. Convert it first");
  // The extension is fine here, so the refusal comes from looking the file up.
  EXPECT_EQ(refusal(dir_ / "missing.mp4"), r + "that file is unavailable");
  EXPECT_EQ(refusal(dir_ / "reel.mp4"), r + "pick a file, not a folder");
  EXPECT_EQ(refusal(dir_ / "pipe.mp4"), r + "pick a file, not a folder");
  EXPECT_EQ(refusal(dir_ / "device.mp4"), r + "pick a file, not a folder");
  EXPECT_EQ(refusal(dir_ / "big.mp4"), r + "that video is too large. Videos go up to 100 MB");
  EXPECT_EQ(refusal(dir_ / "empty.MP4"), r + "that file is empty");
}

}  // namespace
}  // namespace velmoria::commands::publish
