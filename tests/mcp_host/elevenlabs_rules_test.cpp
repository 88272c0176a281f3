// The speech server's rules: how a configuration is recognised, the house voice it needs, the
// application's own ELEVENLABS_ variables it never inherits, its four tools and their call checks.
#include <gtest/gtest.h>

#include "host_world.h"
#include "mcp_host/host.h"

namespace velmoria::mcp_host {
namespace {

// Builds the configuration under test from its arguments alone. The defaults matter: neither "uvx"
// nor an unset catalog id is recognised on its own, so a row giving only arguments is decided by
// those arguments. Name the command or catalog id to test one of the other two ways a match can
// come about.
McpConfig with_args(std::vector<std::string> args, std::string command = "uvx",
                    std::optional<std::string> catalog = std::nullopt) {
  McpConfig c;
  c.name = "speech";
  c.command = std::move(command);
  c.args = std::move(args);
  c.catalog_id = std::move(catalog);
  return c;
}

// One match in the catalog id, the command or any argument is enough. An argument is cut into
// pieces at blanks, slashes, commas and semicolons, and a version after `==` or `@` is ignored.
// Within a piece letter case does not count, and a run of `-` or `_` equals a single hyphen, so
// "pkg;elevenlabs___mcp,other" matches through its middle piece. The piece must be the whole name:
// a further "-server", a leading hyphen, a colon or no separator at all makes it something else.
TEST(ElevenLabsRules, Recognition) {
  struct Case {
    McpConfig config;
    bool targets;
  };
  const Case cases[] = {
      {with_args({}, "uvx", "elevenlabs-mcp"), true},
      {with_args({}, "uvx", "ElevenLabs-MCP"), false},  // the catalog id is exact
      {with_args({"elevenlabs-mcp"}), true},
      {with_args({"elevenlabs_mcp==0.4.1"}), true},
      {with_args({"ELEVENLABS--MCP"}), true},
      {with_args({"--from", "/opt/tools/elevenlabs-mcp/bin/run"}), true},
      {with_args({"elevenlabs-mcp@latest"}), true},
      {with_args({"pkg;elevenlabs___mcp,other"}), true},
      {with_args({"run elevenlabs-mcp"}), true},
      {with_args({"x\u3000elevenlabs-mcp"}), true},  // an ideographic space separates too
      {with_args({}, "/usr/local/bin/elevenlabs-mcp"), true},
      {with_args({"elevenlabs-mcp-server"}), false},
      {with_args({"@elevenlabs/mcp"}), false},
      {with_args({"elevenlabs:mcp"}), false},
      {with_args({"elevenlabsmcp"}), false},
      {with_args({"-elevenlabs-mcp"}), false},
      {with_args({"some-other-server", "--voice", "eleven"}), false},
  };
  for (const auto& c : cases) {
    // The message shows just the last argument, and the empty check comes first because back() on
    // an empty vector is undefined.
    EXPECT_EQ(config_targets_elevenlabs(c.config), c.targets)
        << c.config.command << " " << (c.config.args.empty() ? "" : c.config.args.back()) << " "
        << c.config.catalog_id.value_or("");
  }
}

// A variable is removed when its name begins with ELEVENLABS_ in any letter case and the
// configuration does not set that name itself.
TEST(ElevenLabsRules, InheritedVariablesRemoved) {
  // The mixed-case key shows that configured names are compared without regard to case: it covers
  // the inherited ELEVENLABS_API_KEY, which therefore stays out of the removals.
  const std::map<std::string, std::string> configured{{"ElevenLabs_API_Key", "own"}, {"ELEVENLABS_DEFAULT_VOICE_ID", "v"}};
  const std::vector<std::pair<std::string, std::string>> inherited{
      {"PATH", "/usr/bin"},
      {"ELEVENLABS_API_KEY", "app"},
      {"elevenlabs_region", "eu"},
      {"ELEVENLABS_DEFAULT_VOICE_ID", "app-voice"},
      {"MY_ELEVENLABS_KEY", "x"},
      {"ELEVENLABS", "no underscore"},
      {"ELEVENLABS_\xff", "bad bytes"},
  };
  // Names come back in inherited order and in their inherited spelling, and a byte that is not
  // valid UTF-8 survives unchanged. MY_ELEVENLABS_KEY fails the prefix, and plain ELEVENLABS lacks
  // the underscore.
  EXPECT_EQ(inherited_elevenlabs_removals(configured, inherited),
            (std::vector<std::string>{"elevenlabs_region", "ELEVENLABS_\xff"}));
  EXPECT_TRUE(inherited_elevenlabs_removals(configured, {{"HOME", "/h"}}).empty());
}

// The tool name is checked exactly, case included; the argument rules then apply to text_to_speech
// alone, which is why list_models passes with a voice_id and "/etc".
TEST(ElevenLabsRules, CallChecks) {
  const std::string tool_refused = "ElevenLabs tool `{}` is not on Velmoria's reviewed text-to-speech allowlist";
  const std::string voice = "ElevenLabs text to speech always uses the configured house voice; `voice_id` and `voice_name` are not accepted";
  const std::string folder = "ElevenLabs text to speech saves under its own output folder; `output_directory` must be a relative folder without `..`";
  struct Case {
    const char* tool;
    Json arguments;
    std::string refusal;  // empty: allowed
  };
  // For the voice keys null counts as absent, but an empty string is still a refused value. A
  // folder is refused when it starts at a root, even behind leading blanks, when it has a drive
  // prefix, or when a part between slashes or backslashes is `..` once trimmed. So "clips/ .. /up"
  // fails on its middle part, while "clips..old" is one ordinary name. A folder that is not a
  // string is not judged here.
  const Case cases[] = {
      {"text_to_speech", Json{{"text", "hi"}}, ""},
      {"list_models", Json{{"voice_id", "x"}, {"output_directory", "/etc"}}, ""},
      {"check_subscription", Json::object(), ""},
      {"get_voice", Json{{"voice_id", "abc"}}, ""},
      {"clone_voice", Json::object(), "ElevenLabs tool `clone_voice` is not on Velmoria's reviewed text-to-speech allowlist"},
      {"Text_To_Speech", Json::object(), "ElevenLabs tool `Text_To_Speech` is not on Velmoria's reviewed text-to-speech allowlist"},
      {"text_to_speech", Json{{"voice_id", "v"}}, voice},
      {"text_to_speech", Json{{"voice_name", ""}}, voice},
      {"text_to_speech", Json{{"voice_id", nullptr}, {"voice_name", nullptr}}, ""},
      {"text_to_speech", Json::array({Json{{"voice_id", "v"}}}), ""},  // not an object: nothing to check
      {"text_to_speech", Json{{"output_directory", "clips/today"}}, ""},
      {"text_to_speech", Json{{"output_directory", ""}}, ""},
      {"text_to_speech", Json{{"output_directory", 7}}, ""},
      {"text_to_speech", Json{{"output_directory", "clips..old"}}, ""},
      {"text_to_speech", Json{{"output_directory", "/tmp/x"}}, folder},
      {"text_to_speech", Json{{"output_directory", "  \\\\server\\share"}}, folder},
      {"text_to_speech", Json{{"output_directory", "C:clips"}}, folder},
      {"text_to_speech", Json{{"output_directory", "clips/ .. /up"}}, folder},
      {"text_to_speech", Json{{"output_directory", "clips\\.."}}, folder},
  };
  for (const auto& c : cases) {
    auto checked = ensure_elevenlabs_call(c.tool, c.arguments);
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << c.tool << " " << c.arguments.dump();
    } else {
      ASSERT_FALSE(checked) << c.tool << " " << c.arguments.dump();
      EXPECT_EQ(checked.error().display(), "mcp error: " + c.refusal);
    }
  }
}

// Tools off the allowlist are dropped and the rest keep their order. Only text_to_speech is
// rewritten, its notice put ahead of the server's own description.
TEST(ElevenLabsRules, ToolsFilteredAndRewritten) {
  const Json schema = {{"type", "object"},
                       {"properties", {{"text", {{"type", "string"}}}, {"voice_id", {{"type", "string"}}}, {"voice_name", {{"type", "string"}}}}},
                       {"required", {"text", "voice_id", "voice_name"}}};
  auto kept = filter_elevenlabs_tools({{"list_voices", "", nullptr},
                                       {"text_to_speech", "Speaks.", schema},
                                       {"check_subscription", "Quota.", nullptr},
                                       {"get_voice", "", Json{{"properties", "not an object"}}}});
  // Stops the test here on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].name, "text_to_speech");
  // The voice names must leave `required` as well as `properties`; otherwise the schema would
  // demand arguments that the call check refuses.
  EXPECT_EQ(kept[0].input_schema,
            (Json{{"type", "object"}, {"properties", {{"text", {{"type", "string"}}}}}, {"required", {"text"}}}));
  EXPECT_EQ(kept[0].description,
            "Always speaks in the configured house voice: voice_id and voice_name are not accepted. output_directory, when "
            "given, must be a relative folder without `..`. Speaks.");
  EXPECT_EQ(kept[1].name, "check_subscription");
  EXPECT_EQ(kept[1].description, "Quota.");
  // A schema whose `properties` is not an object passes through untouched instead of failing the
  // whole list.
  EXPECT_EQ(kept[2].input_schema, (Json{{"properties", "not an object"}}));
}

// The catalog id makes the rules apply whatever command standin chose. The assignment replaces the
// whole environment map, so a caller passes every variable the server should be configured with.
McpConfig speech_standin(std::map<std::string, std::string> env) {
  McpConfig c = standin("speech", {}, "elevenlabs");
  c.catalog_id = "elevenlabs-mcp";
  c.env = std::move(env);
  return c;
}

TEST(ElevenLabsStart, NeedsTheHouseVoiceAndHidesTheAppsOwnVariables) {
  // Fixes the inherited environment, so the result does not depend on the variables of the machine
  // running the test.
  HostWorld w([](HostServices& s) {
    s.runtime_inputs = [] {
      return RuntimeInputs{std::nullopt, std::nullopt,
                           {{"PATH", "/usr/bin:/bin"}, {"ELEVENLABS_API_KEY", "app-key"}, {"elevenlabs_region", "eu"}}};
    };
  });
  // A missing voice and one made only of blanks must be refused alike.
  for (const auto& env : {std::map<std::string, std::string>{},
                          std::map<std::string, std::string>{{"ELEVENLABS_DEFAULT_VOICE_ID", " \t"}}}) {
    auto refused = w.host->start_scoped(speech_standin(env), std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().display(),
              "mcp error: ElevenLabs needs a house voice before it can start: set its default voice ID "
              "(ELEVENLABS_DEFAULT_VOICE_ID)");
  }
  EXPECT_EQ(w.row_count(audit::ActionType::McpStart), 0u) << "refused before the audit row";

  auto started = w.host->start_scoped(speech_standin({{"ELEVENLABS_DEFAULT_VOICE_ID", "house"}}), std::nullopt);
  ASSERT_TRUE(started) << started.error().display();
  std::vector<std::string> names;
  for (const auto& tool : started->tools) names.push_back(tool.name);
  // The order is part of the check, and the next line relies on text_to_speech being first.
  EXPECT_EQ(names, (std::vector<std::string>{"text_to_speech", "get_voice", "list_models", "check_subscription"}));
  // The schema is text at this point, so one search covers both `properties` and `required`.
  EXPECT_EQ(started->tools[0].input_schema.find("voice_id"), std::string::npos);

  auto said = w.host->call_with_access(started->id, "text_to_speech", Json{{"text", "hello"}}, std::nullopt);
  ASSERT_TRUE(said) << said.error().display();
  // Only the house voice the configuration set; none of the application's own variables.
  EXPECT_EQ(said->text, "said hello with ELEVENLABS_DEFAULT_VOICE_ID=house");
  // The first pair is refused for its tool name, the second for its voice argument.
  for (const auto& [tool, arguments] : {std::pair{"clone_voice", Json::object()},
                                        std::pair{"text_to_speech", Json{{"text", "x"}, {"voice_id", "other"}}}}) {
    EXPECT_FALSE(w.host->call_with_access(started->id, tool, arguments, std::nullopt)) << tool;
  }
  // Refused calls never reach the server: only the one call was audited.
  EXPECT_EQ(w.row_count(audit::ActionType::McpCall), 1u);
}

}  // namespace
}  // namespace velmoria::mcp_host
