// The teammate folder commands through the headless driver: the pair's derived folder, a link that
// leads out of the root, two calls at once, and the picker's cancel, local choice and URI choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "core/app_paths.h"
#include "headless_driver.h"
#include "support/temp_dir.h"
#include "wishes/desk_world.h"

namespace velmoria::testing {
namespace {

namespace fs = std::filesystem;

class TeammateFolders : public ::testing::Test {
 protected:
  TeammateFolders() : world_([dialogs = dialogs_](AppHandle& app) { app.manage<Dialogs>(dialogs); }) {}

  // Each line to the driver in order; the replies by id.
  std::map<int, Json> drive(const std::vector<Json>& lines) {
    std::ostringstream out;
    auto writer = std::make_shared<LineWriter>(out);
    HeadlessDriver driver(world_.backend(), writer);
    driver.set_dialogs(dialogs_);
    for (const auto& line : lines) driver.handle_line(line.dump());
    EXPECT_EQ(driver.finish(std::chrono::seconds(20)), 0u);
    std::map<int, Json> replies;
    std::istringstream read(out.str());
    for (std::string text; std::getline(read, text);) {
      auto j = Json::parse(text);
      if (j.contains("id")) replies[j["id"].get<int>()] = j;
    }
    return replies;
  }
  static Json dir(int id, std::string scope, std::string desk) {
    return {{"id", id}, {"cmd", "teammate_workspace_dir"}, {"args", {{"scopeId", scope}, {"mushroom", desk}}}};
  }
  fs::path root() {
    return fs::canonical(resolve_app_data(world_.backend().app().context()).value() / "teammate-workspaces");
  }

  std::shared_ptr<ScriptedDialogs> dialogs_ = std::make_shared<ScriptedDialogs>();
  DeskWorld world_;
  TempDir elsewhere_{"velmoria-elsewhere"};
};

TEST_F(TeammateFolders, ThePairsFolderIsDerivedAndTwoCallsAtOnceAnswerOnePath) {
  auto replies = drive({dir(1, "team-1", "sales"), dir(2, "team-1", "sales"), dir(3, "team-2", "sales")});
  ASSERT_TRUE(replies[1].contains("ok")) << replies[1];
  EXPECT_EQ(replies[1]["ok"], (root() / "sales-3cafce426803dd26").string());
  EXPECT_EQ(replies[2]["ok"], replies[1]["ok"]);
  const std::string other = replies[3]["ok"].get<std::string>();
  EXPECT_NE(other, replies[1]["ok"].get<std::string>());
  EXPECT_TRUE(fs::path(other).filename().string().starts_with("sales-"));
}

TEST_F(TeammateFolders, ALinkAtThePairsPlaceLeadingOutIsRefusedAndKept) {
  drive({dir(1, "team-1", "warm-up")});  // creates the root
  const fs::path place = root() / "sales-3cafce426803dd26";
  fs::create_directory_symlink(elsewhere_.path(), place);
  auto replies = drive({dir(1, "team-1", "sales")});
  EXPECT_EQ(replies[1]["err"], "shell error: " + fs::canonical(elsewhere_.path()).string() + " resolves outside " +
                                   root().string() + " \u2014 refusing to use it as a workspace");
  EXPECT_TRUE(fs::is_symlink(place));
}

TEST_F(TeammateFolders, ThePickerTellsACancelFromAChoiceAndFromAFolderThatIsNotLocal) {
  // One choice and one pick at a time: a pick takes the next queued choice when it runs.
  auto pick = [&](std::optional<Json> choice) {
    std::vector<Json> lines;
    if (choice) lines.push_back(Json{{"folder_choice", *choice}});
    lines.push_back(Json{{"id", 1}, {"cmd", "teammate_workspace_pick_folder"}});
    return drive(lines)[1];
  };
  EXPECT_EQ(pick(Json(nullptr)), (Json{{"id", 1}, {"ok", nullptr}}));
  EXPECT_EQ(pick(Json(elsewhere_.path().string()))["ok"], elsewhere_.path().string());
  EXPECT_EQ(pick(Json("sftp://files.example/share"))["err"], "runtime error: the selected folder is unavailable");
  EXPECT_EQ(pick(Json("file://" + elsewhere_.path().string()))["ok"], elsewhere_.path().string());
  EXPECT_EQ(pick(std::nullopt)["ok"], nullptr);  // nothing queued: the picker was closed
}

}  // namespace
}  // namespace velmoria::testing
