// The window program's entry without a window: the rollback sentinel mode ends with status 0 and
// never opens a display or a session bus.
#include <gtest/gtest.h>

#include "core/child_process.h"

namespace velmoria {
namespace {

#ifdef VELMORIA_STUDIO_PATH
TEST(StudioEntry, TheRollbackSentinelFlagExitsZeroWithoutAWindow) {
  const std::vector<std::vector<std::string>> runs = {
      {VELMORIA_STUDIO_PATH, "--velmoria-rollback-sentinel", "arm-1"},
      {VELMORIA_STUDIO_PATH, "velmoria-studio://onboarding/team-admin", "--velmoria-rollback-sentinel"},
  };
  for (const auto& args : runs) {
    ChildOptions options;
    // No display and no bus: anything that tried to open a window or register would fail loudly.
    options.env = std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + testing::TempDir(),
                                           "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};
    options.timeout = std::chrono::seconds(30);
    auto result = run_child(args, options);
    ASSERT_TRUE(result) << "not started";
    EXPECT_TRUE(result->succeeded()) << result->stderr_text;
    EXPECT_EQ(result->stderr_text, "");
    EXPECT_EQ(result->stdout_text, "");
  }
}
#endif

}  // namespace
}  // namespace velmoria
