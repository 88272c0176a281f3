#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "headless_driver.h"
#include "support/temp_dir.h"
#include "wishes/desk_world.h"

namespace velmoria::testing {
namespace {

// The picker as the headless driver scripts it, its questions written to `printed`.
class PickVideo : public ::testing::Test {
 protected:
  // `dialogs_` is declared before `world_`, so it exists when the set-up lambda copies the pointer
  // and registers it with the app.
  PickVideo()
      : dialogs_(std::make_shared<ScriptedDialogs>()),
        world_([dialogs = dialogs_](AppHandle& app) { app.manage<Dialogs>(dialogs); }) {
    dialogs_->set_writer(std::make_shared<LineWriter>(printed_));
  }
  Answer pick() { return world_.call("marketing_publish_media_pick_video", {{"tenantId", world_.tenant()}}); }
  std::size_t uploads() {
    std::size_t n = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& r : world_.standin().requests()) n += r.method == "POST" && r.path == "/publish/media";
    return n;
  }

  std::ostringstream printed_;
  std::shared_ptr<ScriptedDialogs> dialogs_;
  DeskWorld world_;
  TempDir files_{"velmoria-pick-video"};
};

TEST_F(PickVideo, EachPickIsPrintedAndAClosedPickerIsNoAsset) {
  auto closed = pick();  // nothing queued: the picker is closed
  ASSERT_TRUE(closed.ok) << closed.value.dump();
  EXPECT_TRUE(closed.value.is_null());
  dialogs_->queue_file_choice(std::nullopt);
  EXPECT_TRUE(pick().value.is_null());
  EXPECT_EQ(printed_.str(),
                R"({"dialog":{"kind":"open_file","title":"Choose a video","filters":[{"name":"Video","extensions":["mp4"]}]}})" "\n"
                R"({"dialog":{"kind":"open_file","title":"Choose a video","filters":[{"name":"Video","extensions":["mp4"]}]}})" "\n");
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(PickVideo, AChosenMp4IsReadAndUploadedAsOneVideoPart) {
  // The upper-case extension shows that the check for mp4 ignores case.
  const auto path = files_.path() / "Clip.MP4";
  // The temporary stream closes at the end of this statement, so all 70000 bytes are on disk
  // before the pick reads them.
  std::ofstream(path, std::ios::binary) << std::string(70000, 'v');
  dialogs_->queue_file_choice(path);
  auto uploaded = pick();
  ASSERT_TRUE(uploaded.ok) << uploaded.value.dump();
  EXPECT_EQ(uploaded.value["kind"], "video");
  EXPECT_EQ(uploaded.value["content_type"], "video/mp4");
  EXPECT_EQ(uploaded.value["bytes"], 70000);
  ASSERT_EQ(uploads(), 1u);
  for (const auto& r : world_.standin().requests()) {
    if (r.path != "/publish/media") continue;
    for (const auto& [name, value] : r.headers) {
      if (name == "Content-Type") {
        // Just the prefix is compared, because the rest of the boundary changes from one upload to
        // the next.
        EXPECT_TRUE(value.starts_with("multipart/form-data; boundary=----VelmoriaStudioBoundary")) << value;
      }
    }
  }
}

TEST_F(PickVideo, AFolderNamedLikeAVideoIsRefusedUnread) {
  std::filesystem::create_directory(files_.path() / "reel.mp4");
  // The name passes an extension check, so the refusal has to come from the file type.
  dialogs_->queue_file_choice(files_.path() / "reel.mp4");
  EXPECT_EQ(pick().error(), "runtime error: pick a file, not a folder");
  EXPECT_EQ(uploads(), 0u);
}

}  // namespace
}  // namespace velmoria::testing
