// A config value as git itself reads it: each raw value is written into a config file, git is asked
// for it, and the reader must give what git gives, or refuse where git refuses the file.
#include "shell/sandbox/git_config_value.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "core/child_process.h"
#include "support/temp_dir.h"

namespace velmoria::shell {
namespace {

// What git reads for core.probe written as `raw` after "probe =" (to the end of the file); none when
// git refuses the file.
std::optional<std::string> git_reads(const std::filesystem::path& dir, const std::string& raw) {
  const auto file = dir / "config";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << "[core]\n\tprobe =" << raw << "\n[user]\n\tname = after\n";
  auto run = run_child({"git", "config", "--file", file.string(), "--get", "core.probe"});
  if (!run || !run->succeeded()) return std::nullopt;
  std::string value = run->stdout_text;
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}

std::optional<std::string> we_read(const std::string& raw) {
  const std::string text = raw + "\n[user]\n\tname = after\n";
  std::size_t at = 0;
  auto value = read_git_config_value(text, at);
  if (value) {
    EXPECT_EQ(text.substr(at, 7), "\n[user]") << "the reader stops on the line's end: " << raw;
  }
  return value;
}

TEST(GitConfigValue, ReadsAValueAsGitDoes) {
  testing::TempDir dir;
  const std::string read_as_git_does[] = {
      " plain",
      "   blanks   folded  \t and trimmed   ",
      " \"  quoted blanks kept  \"",
      " half\" quoted \"half",
      " a \\\"quote\\\" and a \\\\ backslash",
      " escapes \\n \\t \\b",
      " before ; a comment",
      " before # a comment",
      " \"inside ; quotes # not a comment\"",
      " continued \\\n onto the next line",
      " continued over CRLF \\\r\n here",
      " ",
      "",
      " path/with spaces/C:\\\\dir",
  };
  for (const std::string& raw : read_as_git_does) {
    const auto git = git_reads(dir.path(), raw);
    ASSERT_TRUE(git.has_value()) << "git refused the fixture " << raw;
    EXPECT_EQ(we_read(raw), git) << raw;
  }
}

TEST(GitConfigValue, RefusesWhatGitRefuses) {
  testing::TempDir dir;
  const std::string refused[] = {
      " \"a quote left open",
      " \"open over a line\n\"",
      " an unknown escape \\q",
      " a lone CR after a backslash \\\rx",
  };
  for (const std::string& raw : refused) {
    EXPECT_EQ(git_reads(dir.path(), raw), std::nullopt) << "git took the fixture " << raw;
    EXPECT_EQ(we_read(raw), std::nullopt) << raw;
  }
  // A backslash with nothing after it: git joins it onto the line after, which a single line lacks.
  std::size_t at = 0;
  EXPECT_EQ(read_git_config_value(" ends in a backslash \\", at), std::nullopt);
}

}  // namespace
}  // namespace velmoria::shell
