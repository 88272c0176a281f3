#include <gtest/gtest.h>

#include "core/context.h"
#include "mcp_host/command_line.h"
#include "mcp_host/stored_servers.h"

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


TEST(CommandLine, AProgramBegunWithTheHomeFolderIsToldThatNothingExpandsIt) {
  const std::string lead = "Velmoria does not expand $HOME or ~ in a tool server's command, so ";
  struct Case {
    std::string program;
    std::optional<std::string> home;
    std::string refusal;
  } stopped[] = {
      {"$HOME/my tools/log args.sh", "/home/ana",
       lead + "$HOME/my tools/log args.sh names no program. Write the full path (/home/ana/my tools/log args.sh) instead."},
      {"${HOME}/bin/server", "/home/ana", lead + "${HOME}/bin/server names no program. Write the full path (/home/ana/bin/server) instead."},
      {"~/bin/server", "/home/ana", lead + "~/bin/server names no program. Write the full path (/home/ana/bin/server) instead."},
      {"~", "/home/ana", lead + "~ names no program. Write the full path (/home/ana) instead."},
      {"$HOME", "/home/ana", lead + "$HOME names no program. Write the full path (/home/ana) instead."},
      // Another member's home, or no home known: the way forward without a path to copy.
      {"~ana/bin/server", "/home/bo",
       lead + "~ana/bin/server names no program. Write the full path instead, beginning with the home folder."},
      {"~/bin/server", std::nullopt,
       lead + "~/bin/server names no program. Write the full path instead, beginning with the home folder."},
  };
  for (const auto& c : stopped) {
    auto said = unexpanded_home(c.program, c.home ? std::optional<std::string_view>(*c.home) : std::nullopt);
    ASSERT_TRUE(said) << c.program;
    EXPECT_EQ(*said, c.refusal) << c.program;
  }
  // Words a shell would not begin with the home folder pass as they are.
  for (std::string_view program : {"npx", "/usr/bin/node", "./server", "$HOMEBREW/bin/server", "${HOME_DIR}/server",
                                   "$PATH", "/opt/a~b/server", "server~", "uvx", "C:~x", ""})
    EXPECT_FALSE(unexpanded_home(program, "/home/ana")) << program;
}

TEST(CommandLine, ARegistrationWhoseProgramBeginsWithTheHomeFolderIsRefusedBeforeAnyStart) {
  McpConfig config;
  config.name = "log-args";
  config.command = "\"$HOME/my tools/log args.sh\" --verbose";
  auto refused = validate_config(config);
  ASSERT_FALSE(refused);
  const auto home = Context::process().var("HOME");
  const std::string tail = home && home->starts_with('/') ? "Write the full path (" + *home + "/my tools/log args.sh) instead."
                                                          : "Write the full path instead, beginning with the home folder.";
  EXPECT_EQ(refused.error().without_kind_prefix(),
            "Velmoria does not expand $HOME or ~ in a tool server's command, so $HOME/my tools/log args.sh names no "
            "program. " + tail);
  // The full path, and an ordinary command line, are taken.
  config.command = "/bin/sh -c true";
  auto taken = validate_config(config);
  ASSERT_TRUE(taken) << taken.error().display();
  EXPECT_EQ(taken->command, "/bin/sh");
}

}  // namespace
}  // namespace velmoria::mcp_host
