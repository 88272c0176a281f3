/*
 * Checks the NAME=value strings that entries() gives for the real process environment and for an
 * in-memory one, comparing whole strings so that order does not matter but a wrong value does.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "core/context.h"

namespace velmoria {
namespace {

bool holds(const std::vector<std::string>& entries, const std::string& entry) {
  return std::ranges::find(entries, entry) != entries.end();
}

// A program started with the application's environment gets every variable, value and all.
TEST(EnvironmentEntries, TheProcessListsEveryVariableAsNameAndValue) {
  // The value holds "=" and a space, so an entry cut at either would not match.
  ASSERT_EQ(::setenv("VELMORIA_ENTRY_TEST", "a=b c", 1), 0);
  const auto entries = ProcessEnvironment().entries();
  ::unsetenv("VELMORIA_ENTRY_TEST");
  EXPECT_TRUE(holds(entries, "VELMORIA_ENTRY_TEST=a=b c"));
  const char* path = std::getenv("PATH");
  if (path) {
    EXPECT_TRUE(holds(entries, std::string("PATH=") + path));
  }
  // A new listing no longer has the variable, while `entries`, taken before the unset, still did.
  EXPECT_FALSE(holds(ProcessEnvironment().entries(), "VELMORIA_ENTRY_TEST=a=b c"));
}

TEST(EnvironmentEntries, AFixedEnvironmentListsWhatIsSetNow) {
  MapEnvironment env{{"HOME", "/home/m"}, {"EMPTY", ""}};
  env.set("HTTPS_PROXY", "http://proxy:3128");
  env.unset("HOME");
  const auto entries = env.entries();
  // Two names at the start, one added and one removed leave two; EMPTY counts although its value
  // is empty.
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_TRUE(holds(entries, "EMPTY="));
  EXPECT_TRUE(holds(entries, "HTTPS_PROXY=http://proxy:3128"));
}

}  // namespace
}  // namespace velmoria
