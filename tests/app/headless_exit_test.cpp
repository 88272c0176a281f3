// The headless driver's exit: a clean end removes the run's pending crash file, so the next launch
// in the same home has nothing to report, while a killed run is still found by the next launch.
#include <gtest/gtest.h>

#include <signal.h>

#include "core/child_process.h"
#include "support/app_home.h"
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
    ASSERT_TRUE(r.succeeded()) << r.stderr_text;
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
  ASSERT_TRUE(next.succeeded()) << next.stderr_text;
  EXPECT_NE(next.stderr_text.find(fmt::format("[crash] discarding header-only sentinel from pid {} ", pid)),
            std::string::npos)
      << next.stderr_text;
  EXPECT_NE(next.stderr_text.find(kNeverExited), std::string::npos);
  EXPECT_EQ(pending_files(home.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmoria
