// Sharing diagnostic reports through the save dialog: the dialog offers the text filter, a cancel
// answers null, a destination without a local path is refused rather than taken for a cancel, and
// a chosen file receives the bundle.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <mutex>

#include "app/backend.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "platform/dialogs.h"
#include "support/backend_call.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

// Answers each save dialog with the next scripted choice and keeps what it was asked.
class ScriptedSaves final : public Dialogs {
 public:
  // Calls back at once, so a caller that waits for the message to be dismissed is not left
  // hanging. The callback may be empty.
  Expected<void, std::string> message(std::string, std::string, Level, std::function<void()> dismissed) override {
    if (dismissed) dismissed();
    return {};
  }
  // Folder picks and the save dialog without filters answer as cancelled and are not recorded, so
  // a command that used either would leave `asked` short.
  void pick_folder(std::string, Chosen chosen) override { chosen(std::nullopt); }
  void save_file(std::string, std::string, Chosen chosen) override { chosen(std::nullopt); }
  void save_file(std::string title, std::string suggested_name, std::vector<FileFilter> filters,
                 FileChosen chosen) override {
    // Stays at its default value when the script has run out, so an unexpected extra dialog still
    // gets an answer.
    FileChoice next;
    {
      std::lock_guard lock(mutex_);
      asked.push_back({std::move(title), std::move(suggested_name), std::move(filters)});
      if (!choices.empty()) {
        next = std::move(choices.front());
        choices.pop_front();
      }
    }
    // Runs after the lock is released: a callback that opened another save dialog from here would
    // otherwise block on the same mutex.
    chosen(std::move(next));
  }

  struct Asked {
    std::string title, suggested_name;
    std::vector<FileFilter> filters;
  };
  std::mutex mutex_;
  std::deque<FileChoice> choices;
  std::vector<Asked> asked;
};

class DiagnosticsExport : public ::testing::Test {
 protected:
  DiagnosticsExport() {
    auto options = testing::test_backend_options();
    // The lambda holds its own shared pointer to the fixture's dialogs, so the backend asks the
    // very object the test scripts and inspects. It must be set before the options are moved into
    // the backend.
    options.register_window_plugins = [dialogs = dialogs_](AppHandle& app) { app.manage<Dialogs>(dialogs); };
    backend_ = std::make_unique<Backend>(context_, nullptr, std::move(options));
    const auto hangs = *resolve_app_data(context_) / "hangs";
    std::filesystem::create_directories(hangs);
    // The export below names this report by its file name, so it has to exist before the first
    // command.
    EXPECT_TRUE(write_file_atomic(hangs / "hang-1.txt", "Velmoria Studio hang report\nversion: 1.0.0\n"));
  }
  Reply export_bundle() {
    return testing::call_command(*backend_, "diagnostics_export_bundle",
                                 Json{{"ids", Json::array({"hang-1.txt"})}, {"consented", true}});
  }

  // Declaration order matters: the environment reads this folder's path and the context takes the
  // environment.
  testing::TempDir home_{"diagnostics-export"};
  std::shared_ptr<MapEnvironment> env_ = std::make_shared<MapEnvironment>(
      std::initializer_list<std::pair<const std::string, std::string>>{
          {"HOME", home_.path().string()}, {"VELMORIA_DISABLE_BOOT_WATCHDOG", ""}});
  Context context_{env_, std::make_shared<SystemClock>()};
  std::shared_ptr<ScriptedSaves> dialogs_ = std::make_shared<ScriptedSaves>();
  // Declared last, so the backend is destroyed first, while its dialogs, context and home folder
  // still exist.
  std::unique_ptr<Backend> backend_;
};

TEST_F(DiagnosticsExport, TheSaveDialogsAnswerDecidesWhatIsWritten) {
  const auto target = home_.path() / "shared.txt";
  // In order: not chosen, which is a cancel; chosen but without a path, which is an error; chosen
  // with a path, which is written.
  dialogs_->choices = {Dialogs::FileChoice{false, std::nullopt}, Dialogs::FileChoice{true, std::nullopt},
                       Dialogs::FileChoice{true, target}};

  auto cancelled = export_bundle();
  ASSERT_TRUE(cancelled.ok) << cancelled.json;
  EXPECT_EQ(cancelled.json, "null");

  auto elsewhere = export_bundle();
  ASSERT_FALSE(elsewhere.ok) << elsewhere.json;
  EXPECT_EQ(Json::parse(elsewhere.json),
            "diagnostics error: unusable destination: the chosen place is not a file on this computer");
  // Neither the cancel nor the refusal may leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(target));

  auto saved = export_bundle();
  ASSERT_TRUE(saved.ok) << saved.json;
  const Json receipt = Json::parse(saved.json);
  EXPECT_EQ(receipt.at("path"), target.string());
  EXPECT_EQ(receipt.at("report_count"), 1);
  EXPECT_EQ(receipt.at("bytes_written"), std::filesystem::file_size(target));

  // The cancelled and the refused export asked too, so three calls make three dialogs.
  ASSERT_EQ(dialogs_->asked.size(), 3u);
  for (const auto& asked : dialogs_->asked) {
    EXPECT_EQ(asked.title, "Save diagnostic reports to share with Velmoria");
    EXPECT_TRUE(asked.suggested_name.starts_with("velmoria-diagnostics-")) << asked.suggested_name;
    EXPECT_TRUE(asked.suggested_name.ends_with(".txt")) << asked.suggested_name;
    ASSERT_EQ(asked.filters.size(), 1u);
    EXPECT_EQ(asked.filters[0].name, "Text");
    EXPECT_EQ(asked.filters[0].extensions, std::vector<std::string>{"txt"});
  }
}

}  // namespace
}  // namespace velmoria
