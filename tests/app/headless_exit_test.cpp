// The headless driver's exit: a clean end removes the run's pending crash file, so the next launch
// in the same home has nothing to report, while a killed run is still found by the next launch.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>

#include "core/app_paths.h"
#include "core/child_process.h"
#include "support/app_home.h"
#include "support/clean_exit.h"
#include "support/file_text.h"
#include "support/headless_process.h"
#include "support/temp_dir.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kRemoved = "[crash] clean exit — removed this run's arm-time sentinel";
constexpr std::string_view kNeverExited = "never exited cleanly";

std::vector<std::string> pending_files(const fs::path& home) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    auto name = entry.path().filename().string();
    if (name.starts_with("pending-") && name.ends_with(".crash")) found.push_back(name);
  }
  return found;
}

ChildResult launch(const fs::path& home, std::vector<std::string> args, std::string input = "") {
  args.insert(args.begin(), VELMORIA_HEADLESS_PATH);
  ChildOptions options;
  options.stdin_bytes = std::move(input);
  options.env = testing::child_environment(home, {"VELMORIA_RUNTIME_URL=http://127.0.0.1:9"});
  options.timeout = 60s;
  options.head_bytes = 1u << 20;
  auto result = run_child(args, options);
  EXPECT_TRUE(result) << "not started";
  return result ? *result : ChildResult{};
}

std::string app_log_text(const fs::path& home) {
  std::string text;
  for (const auto& entry : fs::recursive_directory_iterator(home))
    if (entry.path().filename() == "app.log") text += testing::file_text(entry.path());
  return text;
}

// A one-line script ends before the start's late jobs are due: it is answered as a longer script
// would be, what it logged is in the application log on disk, its crash file is gone, and none of
// the start's warm-ups (the hydration measurement among them) ran, or was waited for.
TEST(HeadlessExit, AOneLineScriptIsAnsweredAndLeavesItsStateWithoutTheStartsWarmUps) {
  struct Case {
    std::string line;
    std::string reply;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"peek_pending_deep_link_nav"})", R"({"id":1,"ok":null})"},
      {R"({"id":2,"cmd":"nope"})", R"({"id":2,"err":"Command nope not found"})"},
      {R"({"id":3,"cmd":"read_file"})",
       R"({"id":3,"err":"invalid args `path` for command `read_file`: command read_file missing required key path"})"},
      {R"({"id":4,"cmd":"open_external_url","args":{"url":"http://example.com"}})",
       R"j({"id":4,"err":"external URL must be https:// (got: http://example.com)"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    testing::TempDir home("velmoria-headless-one-line");
    // An index the hydration measurement cannot read: had it run, it would have said so.
    const fs::path app_data = home / "data" / std::string(configured_bundle_identifier());
    fs::create_directories(app_data);
    std::ofstream(app_data / "tenants.json") << "not an index";
    auto r = launch(home.path(), {}, c.line + "\n");
    ASSERT_TRUE(testing::ended_cleanly(r)) << r.stderr_text;
    EXPECT_EQ(r.stdout_text, c.reply + "\n");
    const std::string logged = app_log_text(home.path());
    EXPECT_NE(logged.find(kRemoved), std::string::npos) << logged;
    EXPECT_EQ(pending_files(home.path()), std::vector<std::string>{});
    EXPECT_EQ(r.stderr_text.find("[tenants-index] hydration measurement"), std::string::npos) << r.stderr_text;
  }
}

TEST(HeadlessExit, EveryModeRemovesItsCrashFileAndTheNextLaunchFindsNothing) {
  testing::TempDir home("velmoria-headless-exit");
  const std::vector<std::pair<std::vector<std::string>, std::string>> runs = {
      {{}, R"({"id":1,"cmd":"peek_pending_deep_link_nav"})" "\n"},
      {{}, ""},
      {{"--list-commands"}, ""},
      {{"--schema"}, ""},
      {{}, R"({"id":2,"cmd":"tenant_list"})" "\n"},
  };
  for (const auto& [args, input] : runs) {
    SCOPED_TRACE(args.empty() ? "lines" : args.front());
    auto r = launch(home.path(), args, input);
    ASSERT_TRUE(testing::ended_cleanly(r)) << r.stderr_text;
    EXPECT_NE(r.stderr_text.find(kRemoved), std::string::npos) << r.stderr_text;
    EXPECT_EQ(r.stderr_text.find(kNeverExited), std::string::npos) << r.stderr_text;
    EXPECT_EQ(pending_files(home.path()), std::vector<std::string>{});
  }
}

TEST(HeadlessExit, AKilledRunIsFoundByTheNextLaunch) {
  testing::TempDir home("velmoria-headless-killed");
  auto driver = testing::HeadlessProcess::start(
      {VELMORIA_HEADLESS_PATH}, testing::child_environment(home.path(), {"VELMORIA_RUNTIME_URL=http://127.0.0.1:9"}),
      home / "killed-stderr.txt");
  ASSERT_TRUE(driver);
  const pid_t pid = driver->pid();
  // An answer means the back end is assembled, so its crash file is armed.
  ASSERT_TRUE(driver->send(R"({"id":1,"cmd":"peek_pending_deep_link_nav"})" "\n"));
  ASSERT_TRUE(driver->next_line(60s));
  driver->kill(SIGKILL);
  EXPECT_EQ(pending_files(home.path()), std::vector<std::string>{fmt::format("pending-{}.crash", pid)});

  auto next = launch(home.path(), {});
  ASSERT_TRUE(testing::ended_cleanly(next)) << next.stderr_text;
  EXPECT_NE(next.stderr_text.find(fmt::format("[crash] discarding header-only sentinel from pid {} ", pid)),
            std::string::npos)
      << next.stderr_text;
  EXPECT_NE(next.stderr_text.find(kNeverExited), std::string::npos);
  EXPECT_EQ(pending_files(home.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmoria
