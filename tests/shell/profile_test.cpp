// Profiles and where they are found, and how a bounded stream reads.
#include "shell/sandbox/profile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Checks three steps around a jailed run: finding profile and launcher files from the executable's
// path, turning a profile's text into an argument list, and joining the kept head and tail of a
// long output stream. The path tests use made-up locations first, then the files beside this test
// program. Those same bundled profiles are later loaded with placeholder values, so a profile that
// no longer parses fails here without a jail being started.
TEST(SandboxProfile, ResourcePathsBesideTheExecutable) {
  EXPECT_EQ(bundled_resource_path("/usr/bin/velmoria-studio", "sandbox/agent-bash.sb"),
            fs::path("/usr/share/velmoria-studio/sandbox/agent-bash.sb"));
  EXPECT_EQ(bundled_helper_path("/opt/v/bin/velmoria-studio", "velmoria-jail-exec"),
            fs::path("/opt/v/libexec/velmoria-studio/velmoria-jail-exec"));
  // The share folder sits beside the executable's own folder, so a program directly under the
  // root, or a bare relative name, yields no path.
  EXPECT_FALSE(bundled_resource_path("/velmoria-studio", "x"));
  EXPECT_FALSE(bundled_resource_path("velmoria-studio", "x"));
  // This test program runs from the build tree, which carries both profiles and the launcher.
  for (std::string_view name : {kHelperProfile, kAgentProfile}) {
    auto found = resolve_bundled_profile(name);
    ASSERT_TRUE(found) << found.error().display();
    EXPECT_TRUE(found->string().ends_with("share/velmoria-studio/" + std::string(name)));
  }
  auto missing = resolve_bundled_profile("sandbox/none.sb");
  ASSERT_FALSE(missing);
  EXPECT_THAT(missing.error().display(), ::testing::StartsWith("sandbox profile not found at /"));
  EXPECT_THAT(missing.error().display(), ::testing::EndsWith("/share/velmoria-studio/sandbox/none.sb"));
  EXPECT_TRUE(resolve_jail_exec());
}

TEST(SandboxProfile, PlaceholdersReplaceWholeArgumentsOnly) {
  ::velmoria::testing::TempDir dir("velmoria-profile");
  // Each call overwrites the same file. The temporary stream closes at the end of its statement,
  // so the text is on disk before load_profile reads it.
  auto profile = [&](const std::string& text) {
    std::ofstream(dir / "p.sb") << text;
    return dir / "p.sb";
  };
  // The space and the semicolon show that a value stays one argument and is never split or read as
  // shell text.
  const ProfileValues values = {{"@HOME@", "/home/a b"}, {"@WORKSPACE@", "/w;rm -rf /"}};
  auto args = load_profile(profile("# comment\n\n--bind\n@HOME@\n@HOME@/.ssh\n--chdir\n@WORKSPACE@\n"), values);
  ASSERT_TRUE(args) << args.error().display();
  EXPECT_EQ(*args, (std::vector<std::string>{"--bind", "/home/a b", "/home/a b/.ssh", "--chdir", "/w;rm -rf /"}));

  for (const char* bad : {"x@HOME@\n", "@HOME@x\n", "@HOME@/@WORKSPACE@\n", "@UNKNOWN@\n", "@HOME\n", "@REPO_GIT_DIR@\n"}) {
    auto refused = load_profile(profile(std::string("--bind\n") + bad), values);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind(), ShellError::Kind::SpawnFailed);
    EXPECT_THAT(refused.error().display(), HasSubstr("line 2"));
  }
  // The installed profiles load with their four values.
  auto agent = load_profile(*resolve_bundled_profile(kAgentProfile), {{"@HOME@", "/h"}, {"@WORKSPACE@", "/w"},
                                                                       {"@AGENT_CACHE@", "/c"}, {"@REPO_GIT_DIR@", "/g"}});
  ASSERT_TRUE(agent) << agent.error().display();
  EXPECT_THAT(*agent, ::testing::Contains("--unshare-all"));
  EXPECT_THAT(*agent, ::testing::Not(::testing::Contains("--share-net")));
  EXPECT_THAT(*agent, ::testing::Contains("/h/.cargo/bin"));
  auto helper = load_profile(*resolve_bundled_profile(kHelperProfile), {{"@HOME@", "/h"}});
  ASSERT_TRUE(helper) << helper.error().display();
  EXPECT_THAT(*helper, ::testing::Contains("--share-net"));
  EXPECT_THAT(*helper, ::testing::Contains("/h/.local/share/keyrings"));
}

TEST(BoundedStream, TrimsCutCharactersAndNamesWhatWasElided) {
  EXPECT_EQ(trim_partial_char_at_end(""), 0u);
  EXPECT_EQ(trim_partial_char_at_end("abc"), 3u);
  EXPECT_EQ(trim_partial_char_at_end("ab\xC3"), 2u);           // a 2-byte character cut after its lead
  EXPECT_EQ(trim_partial_char_at_end("ab\xC3\xA9"), 4u);       // whole
  EXPECT_EQ(trim_partial_char_at_end("a\xE2\x82"), 1u);        // a 3-byte character cut after 2
  EXPECT_EQ(trim_partial_char_at_end("a\xF0\x9F\x98"), 1u);    // a 4-byte character cut after 3
  EXPECT_EQ(trim_partial_char_at_end("\x80\x80\x80\x80\x80"), 5u);  // no lead within four bytes

  // With nothing dropped, the head length of 4 is ignored and no elision line appears.
  EXPECT_EQ(bounded_stream_text("whole", 4, 0), "whole");
  // "é" (C3 A9) cut by the head's end, "€" (E2 82 AC) cut at the tail's start.
  const std::string kept = std::string("abc\xC3") + std::string("\x82\xAC") + "xyz";
  // The 4-byte head "abc\xC3" trims to "abc", and the tail loses \x82\xAC to begin at "xyz". The
  // count stays 10: the three trimmed bytes are not added.
  EXPECT_EQ(bounded_stream_text(kept, 4, 10),
            "abc\n[... 10 bytes elided from the middle — re-run narrowed (grep / tail) if you need them ...]\nxyz");
}

}  // namespace
}  // namespace velmoria::shell
