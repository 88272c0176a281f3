// The agent jail's escape tables and bounds once more as nobody, where this program runs as root:
// an unprivileged member's jail has no cgroup of its own, and its bounds are the launcher's.
#include <gtest/gtest.h>

#include "as_nobody.h"

namespace velmoria::shell {
namespace {

TEST(JailAsNobody, TheJailTestsHoldForAnUnprivilegedMember) {
  as_nobody::rerun("AgentJailTest.*:JailGitTest.*:JailGitSettingsTest.*:GitDirGrantsTest.*:JailBoundsTest.*:"
                   "JailFilterTest.*:GitDirTest.*:AgentJail.*:JailRefusals.*:JailDisks.*"
                   "-GitDirTest.AFolderOfAnotherUserIsNeverOpened",
                   std::filesystem::path(VELMORIA_BINARY_DIR) / "tests" / "shell");
}

}  // namespace
}  // namespace velmoria::shell
