#include <gtest/gtest.h>

#include "mcp_host/command_line.h"

namespace velmoria::mcp_host {
namespace {

using Words = std::vector<std::string>;

TEST(CommandLine, SplitsByShellWords) {
  struct Case {
    std::string line;
    Words words;
  } cases[] = {
      {"npx -y @modelcontextprotocol/server-everything", {"npx", "-y", "@modelcontextprotocol/server-everything"}},
      {"  node\tserver.js \n --port 3000  ", {"node", "server.js", "--port", "3000"}},
      {"single", {"single"}},
      {"", {}},
      {"   \t ", {}},
      // Quoted parts stay whole, the quotes themselves go.
      {"node '/home/ana/My Servers/run.js'", {"node", "/home/ana/My Servers/run.js"}},
      {"node \"/home/ana/My Servers/run.js\" --x", {"node", "/home/ana/My Servers/run.js", "--x"}},
      {"run --name='a b'c\"d e\"", {"run", "--name=a bcd e"}},
      {"run '' \"\"", {"run", "", ""}},
      // Single quotes keep every character, backslashes too.
      {"echo 'a\\b \"c\"'", {"echo", "a\\b \"c\""}},
      // In double quotes a backslash escapes only " \\ $ and `, and stays before anything else.
      {"echo \"say \\\"hi\\\" \\\\ \\$HOME \\n\"", {"echo", "say \"hi\" \\ $HOME \\n"}},
      {"echo \"Ana's tools\"", {"echo", "Ana's tools"}},
      // Outside quotes a backslash keeps the next character; before a line break it joins lines.
      {"my\\ server --flag\\=1", {"my server", "--flag=1"}},
      {"python -m\\\nserver", {"python", "-mserver"}},
      {"a \\'b", {"a", "'b"}},
      // Nothing is expanded: no shell ever reads these words.
      {"run $HOME ~/x *.json | tee log", {"run", "$HOME", "~/x", "*.json", "|", "tee", "log"}},
      {"über --naïve 日本", {"über", "--naïve", "日本"}},
  };
  for (const auto& c : cases) {
    auto words = split_command_line(c.line);
    ASSERT_TRUE(words) << c.line << ": " << words.error();
    EXPECT_EQ(*words, c.words) << c.line;
  }
}

TEST(CommandLine, RefusesAnOpenQuoteOrALoneBackslashWithASentence) {
  const std::string kDouble =
      "The command has a double quote (\") that is not closed. Close it, or put each argument on its own line in "
      "Arguments.";
  const std::string kSingle =
      "The command has a single quote (') that is not closed. Close it, or put each argument on its own line in "
      "Arguments.";
  const std::string kBackslash =
      "The command ends with a backslash that stands before nothing. Remove it, or put each argument on its own line "
      "in Arguments.";
  struct Case {
    std::string line;
    std::string refusal;
  } cases[] = {
      {"uvx \"unclosed", kDouble},
      {"uvx \"closed\" \"", kDouble},
      {"echo \"it\\\"", kDouble},  // the escaped quote does not close it
      {"node 'My Servers/run.js", kSingle},
      {"echo 'it\\''", kSingle},  // a backslash in single quotes escapes nothing
      {"tail\\", kBackslash},
  };
  for (const auto& c : cases) {
    auto words = split_command_line(c.line);
    ASSERT_FALSE(words) << c.line;
    EXPECT_EQ(words.error(), c.refusal) << c.line;
  }
}

}  // namespace
}  // namespace velmoria::mcp_host
