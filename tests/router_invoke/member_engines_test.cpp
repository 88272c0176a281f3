// The member's engine order: its file beside the Claude account registry, what reads as the
// reversed order, and what a set refuses.
#include "router_invoke/member_engines.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/atomic_file.h"
#include "support/app_home.h"
#include "support/temp_dir.h"

namespace velmoria::router_invoke::member_engines {
namespace {

const EngineOrder kDefault{"claude-max", "openai-codex"};
const EngineOrder kReversed{"openai-codex", "claude-max"};

TEST(MemberEngines, HandWrittenFilesReadAsTheirOrderOrTheDefault) {
  testing::TempDir dir("engines");
  const auto file = dir.path() / std::string(kFileName);
  EXPECT_EQ(read(file), kDefault);  // no file
  // Only a list of exactly the two names, in lower case and in reversed order, counts as reversed.
  // An extra key beside it is tolerated, but a repeated "engines" key gives the default even
  // though both of its lists are the reversed one. Wrong types, missing names and text after the
  // object also give the default and not an error.
  const std::vector<std::pair<std::string, EngineOrder>> cases{
      {R"({"engines":["openai-codex","claude-max"]})", kReversed},
      {R"({"engines":["openai-codex","claude-max"],"note":"x"})", kReversed},
      {R"({"engines":["claude-max","openai-codex"]})", kDefault},
      {R"({"engines":["openai-codex"]})", kDefault},
      {R"({"engines":["openai-codex","claude-max","x"]})", kDefault},
      {R"({"engines":["OpenAI-Codex","claude-max"]})", kDefault},
      {R"({"engines":["openai-codex","claude-max"],"engines":["openai-codex","claude-max"]})", kDefault},
      {R"({"engines":["openai-codex","claude-max"]} trailing)", kDefault},
      {R"({"engines":"openai-codex"})", kDefault},
      {R"({})", kDefault},
      {"not json", kDefault},
  };
  for (const auto& [text, order] : cases) {
    // The stream is a temporary and closes at the end of this statement, so the text is on disk
    // before read() opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    EXPECT_EQ(read(file), order) << text;
  }
}

TEST(MemberEngines, SetWritesEitherOrderAndRefusesAnythingElse) {
  testing::TempDir dir("engines");
  // The "nested" folder does not exist yet, so write() has to create it.
  const auto file = dir.path() / "nested" / std::string(kFileName);
  auto reversed = write(file, {"openai-codex", "claude-max"});
  ASSERT_TRUE(reversed.has_value()) << reversed.error().display();
  EXPECT_EQ(*reversed, kReversed);
  // The exact bytes are fixed: two-space indentation and no newline at the end.
  EXPECT_EQ(read_file(file).value(), "{\n  \"engines\": [\n    \"openai-codex\",\n    \"claude-max\"\n  ]\n}");
  EXPECT_EQ(read(file), kReversed);

  // The file holds the reversed order at this point, so a refused set that wrote the default or
  // emptied the file would show up in the comparison.
  const std::string before = read_file(file).value();
  const std::vector<std::vector<std::string>> refused{
      {"claude-max", "claude-max"}, {"claude-max", "openai-codex", "ollama"}, {}, {"Claude-Max", "openai-codex"}};
  for (const auto& engines : refused) {
    auto answer = write(file, engines);
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error().display(), "shell error: An engine order lists claude-max and openai-codex, each once.");
    EXPECT_EQ(read_file(file).value(), before);
  }
  EXPECT_EQ(write(file, {"claude-max", "openai-codex"}).value(), kDefault);
  EXPECT_EQ(read(file), kDefault);
}

TEST(MemberEngines, TheFileFollowsTheClaudeRegistry) {
  testing::TempDir home("engines-home");
  auto env = testing::home_environment(home.path());
  // The context shares `env`, so the later set() calls take effect without building a new one.
  Context context(env, std::make_shared<SystemClock>());
  auto standard = claude_registry_path(context);
  ASSERT_TRUE(standard.has_value());
  EXPECT_EQ(standard->filename(), "claude_max_accounts.json");
  EXPECT_EQ(path(*standard).parent_path(), standard->parent_path());

  env->set("VELMORIA_CLAUDE_ACCOUNTS_PATH", (home.path() / "elsewhere" / "registry.json").string());
  // Only the folder is taken from the registry's path. The name registry.json is dropped and the
  // order file's own name put in its place.
  EXPECT_EQ(path(claude_registry_path(context).value()), home.path() / "elsewhere" / std::string(kFileName));
  env->set("VELMORIA_CLAUDE_ACCOUNTS_PATH", "");
  EXPECT_EQ(claude_registry_path(context).value(), *standard);
}

}  // namespace
}  // namespace velmoria::router_invoke::member_engines
