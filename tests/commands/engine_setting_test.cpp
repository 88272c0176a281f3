// The member's engine switch: the two commands through the back end, and the file's reading rules.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <thread>

#include "commands/agent/engine_setting.h"
#include "core/app_paths.h"
#include "core/atomic_file.h"
#include "core/state_file.h"
#include "support/backend_world.h"
#include "support/temp_dir.h"

namespace velmoria::testing {
namespace {

namespace fs = std::filesystem;
using namespace commands::engine_setting;

// The path comes from the fixture's context on every call, so it follows whatever environment the
// test has set up.
class EngineSetting : public BackendWorld {
 protected:
  fs::path file() const { return resolve_product_folder(context_).value() / "claude-code-engine.json"; }
};

TEST_F(EngineSetting, OffUntilSetThenTheFileHoldsExactlyThreeLines) {
  // The path is taken before the folder is removed, and the directory check runs before file() is
  // called again, so the folder it finds was made by the get command and not by the helper.
  const fs::path folder = file().parent_path();
  fs::remove_all(folder);
  EXPECT_EQ(ok("claude_code_engine_get"), false);
  EXPECT_TRUE(fs::is_directory(folder));  // the folder is made, the file is not
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(ensure_enabled(file()).error().display(),
            "shell error: Running your own Claude Code and Codex is turned off in Settings, so this session did not "
            "start.");

  EXPECT_EQ(ok("claude_code_engine_set", R"({"enabled": true})"), nullptr);
  // The whole text is compared: three lines parted by two newlines, with none after the closing
  // brace.
  EXPECT_EQ(read_file(file()).value(), "{\n  \"enabled\": true\n}");
  EXPECT_EQ(ok("claude_code_engine_get"), true);
  EXPECT_TRUE(ensure_enabled(file()));

  EXPECT_EQ(ok("claude_code_engine_set", R"({"enabled": false})"), nullptr);
  EXPECT_EQ(read_file(file()).value(), "{\n  \"enabled\": false\n}");  // rewritten, not deleted
  EXPECT_EQ(ok("claude_code_engine_get"), false);

  // A string is refused by its type, so "yes" is neither converted to true nor taken as false.
  EXPECT_EQ(err("claude_code_engine_set", R"({"enabled": "yes"})"),
            "invalid args `enabled` for command `claude_code_engine_set`: invalid type: string \"yes\", expected a boolean");
}

TEST_F(EngineSetting, NoDataFolderIsAnIoError) {
  // By the XDG convention a missing XDG_DATA_HOME falls back to a folder under HOME, so both must
  // be unset before no data folder can be found.
  env_->unset("XDG_DATA_HOME");
  env_->unset("HOME");
  EXPECT_EQ(err("claude_code_engine_get"), "io error: no app data dir");
  EXPECT_EQ(err("claude_code_engine_set", R"({"enabled": true})"), "io error: no app data dir");
}

// Unknown members and outer whitespace are allowed, and an "enabled" nested inside another member
// does not count as a repeat. A repeat at the top level reads as off even when both values are
// true. The last case passes a length of 18, one more than the 17 visible characters, to keep the
// NUL byte in the text; without the length it would equal the first case.
TEST_F(EngineSetting, OnlyAWholeWellFormedRecordReadsAsOn) {
  struct Case {
    std::string text;
    bool on;
  } cases[] = {
      {R"({"enabled": true})", true},
      {R"({"enabled": true, "other": [1, {"enabled": false}]})", true},
      {"  {\"enabled\": true}\n\n", true},
      {R"({"enabled": false})", false},
      {R"({"enabled": "true"})", false},
      {R"({"enabled": 1})", false},
      {R"({})", false},
      {R"({"enabled": true} x)", false},
      {R"({"enabled": true}{})", false},
      {R"({"enabled": true, "enabled": true})", false},
      {R"({"enabled": false, "enabled": true})", false},
      {R"([true])", false},
      {"{\"enabled\": tr", false},
      {"", false},
      {std::string("{\"enabled\": true}\0", 18), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A failed write must stop the test, or the previous case's record would be read against this
    // case's expectation.
    ASSERT_TRUE(write_file_atomic(file(), c.text));
    EXPECT_EQ(engine_enabled(file()), c.on);
  }
}

// A switch the member keeps in their dotfiles is read through its link; what stands refused in its
// place is said by the get command and by an agent run, never taken for "off", and the next set
// moves it aside rather than writing over it.
TEST_F(EngineSetting, ARefusedSettingIsSaidNotReadAsOffAndIsSetAsideBySet) {
  TempDir dotfiles("velmoria-engine-dotfiles");
  const fs::path kept = dotfiles.path() / "engine.json";
  ASSERT_TRUE(write_file_atomic(kept, serialise(true)));
  // Each case starts from an empty place, and its callback puts there what the get command and an
  // agent run will find.
  const struct {
    std::string name;
    std::function<void()> make;
    bool on;
  } served[] = {
      {"no file: off", [] {}, false},
      {"a file of theirs", [&] { ASSERT_TRUE(set_enabled(file(), true)); }, true},
      {"a link to their dotfiles", [&] { fs::create_symlink(kept, file()); }, true},
  };
  for (const auto& c : served) {
    SCOPED_TRACE(c.name);
    // On a link, remove_all deletes the link and not its target, so the kept dotfiles copy
    // survives.
    fs::remove_all(file());
    c.make();
    EXPECT_EQ(ok("claude_code_engine_get"), c.on);
    EXPECT_EQ(ensure_enabled(file()).has_value(), c.on);
  }

  // The last field is the file type expected of the thing once set aside. A link must still be a
  // link, which shows that it was moved rather than followed or copied.
  const struct {
    std::string name;
    std::function<void()> make;
    fs::file_type aside;
  } refused[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a folder", [&] { fs::create_directory(file()); }, fs::file_type::directory},
      {"a link to a device", [&] { fs::create_symlink("/dev/null", file()); }, fs::file_type::symlink},
      {"a file too large to be a state file",
       [&] { ASSERT_TRUE(write_file_atomic(file(), std::string(kStateFileMostBytes + 1, ' '))); },
       fs::file_type::regular},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.name);
    // The set that ends each case leaves a regular file under this name, and mkfifo and
    // create_symlink both fail on a name that exists.
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
      if (entry.path().filename().string().starts_with(std::string(kFileName))) fs::remove_all(entry.path());
    c.make();
    const std::string said = err("claude_code_engine_get");
    EXPECT_TRUE(said.starts_with("shell error: " + file().string())) << said;
    EXPECT_EQ(ensure_enabled(file()).error().display(), said) << "an agent run says the same";

    EXPECT_EQ(ok("claude_code_engine_set", R"({"enabled": true})"), nullptr);
    EXPECT_EQ(ok("claude_code_engine_get"), true);
    std::size_t aside = 0;
    // symlink_status does not follow links, so the moved link counts as a link and not as the
    // device it points to.
    for (const auto& entry : fs::directory_iterator(file().parent_path()))
      if (entry.path().filename().string().starts_with(std::string(kFileName) + ".unusable-") &&
          fs::symlink_status(entry.path()).type() == c.aside)
        ++aside;
    EXPECT_EQ(aside, 1u);
  }
  EXPECT_EQ(fs::symlink_status(kept).type(), fs::file_type::regular) << "the dotfiles copy is untouched";
}

TEST_F(EngineSetting, ConcurrentSetsNeverLeaveATornFile) {
  const fs::path path = file();
  std::atomic<bool> done = false;
  std::atomic<int> torn = 0;
  std::thread reader([&] {
    // The loop ends only through the flag, so it must be set before the reader is joined, and only
    // after the writers have finished.
    while (!done) {
      auto text = read_file(path);
      // A failed read is not counted, since the file may not exist before the first write; only
      // text that is neither complete record is torn.
      if (text && *text != serialise(true) && *text != serialise(false)) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([&, w] {
      // Writers 0 and 2 begin with true, 1 and 3 with false, so both records compete for the same
      // path.
      for (int i = 0; i < 200; ++i) EXPECT_TRUE(set_enabled(path, (i + w) % 2 == 0));
    });
  for (auto& writer : writers) writer.join();
  done = true;
  reader.join();
  EXPECT_EQ(torn, 0);
  // No temporary is left beside the file.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(path.parent_path()))
    entries += entry.path().filename().string().starts_with("claude-code-engine") ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace velmoria::testing
