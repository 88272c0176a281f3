// The preset table: which routes each category offers for the programs found.
#include "router/presets.h"

#include <gtest/gtest.h>

namespace velmoria::router {
namespace {

DetectedCli found(CliKind kind, std::optional<bool> daemon = std::nullopt) {
  DetectedCli cli;
  cli.kind = kind;
  cli.binary = std::string(program_name(kind));
  cli.path = "/usr/bin/" + cli.binary;
  cli.daemon_running = daemon;
  return cli;
}

// "provider model | reason" for a route, "-" for none.
std::string show(const std::optional<PresetRoute>& r) {
  return r ? r->provider + " " + r->model + " | " + r->reason : "-";
}

struct Case {
  std::string name;
  std::vector<DetectedCli> detected;
  // Per category in order: primary, fallback.
  std::vector<std::pair<std::string, std::string>> routes;
};

TEST(BuildPresets, OneTableOfDetections) {
  const std::pair<std::string, std::string> image{"nano-banana nano-banana | image generation", "-"};
  const std::vector<std::pair<std::string, std::string>> empty_case{
      {"anthropic-api haiku | fast classification + extraction", "-"},
      {"anthropic-api sonnet | judgment + multi-step writing", "-"},
      {"anthropic-api opus | strategy + multi-pass panel", "-"},
      {"anthropic-api sonnet | code with code-skills", "-"},
      {"anthropic-api sonnet | vision-capable judgment", "google-gemini-api gemini-flash | vision fallback"},
      image,
      {"-", "-"},
  };
  auto with = [&](std::size_t index, std::pair<std::string, std::string> routes) {
    auto out = empty_case;
    out[index] = std::move(routes);
    return out;
  };
  const std::vector<std::pair<std::string, std::string>> claude_codex_gemini{
      {"claude-max haiku | fast classification + extraction", "anthropic-api haiku | classification fallback"},
      {"claude-max sonnet | judgment + multi-step writing", "anthropic-api sonnet | judgment fallback"},
      {"claude-max opus | strategy + multi-pass panel", "anthropic-api opus | strategy fallback"},
      {"claude-max sonnet | code with code-skills", "openai-codex codex-default | code fallback"},
      {"claude-max sonnet | vision-capable judgment", "google-gemini-cli gemini-flash | cheap vision batch"},
      image,
      {"ollama llama3.1:70b | local + air-gapped", "lmstudio lmstudio-local | local fallback"},
  };
  auto claude_only = claude_codex_gemini;
  claude_only[3] = {"claude-max sonnet | code with code-skills", "anthropic-api sonnet | code fallback"};
  claude_only[4] = {"claude-max sonnet | vision-capable judgment", "-"};
  claude_only[6] = {"-", "-"};

  const std::vector<Case> cases{
      {"nothing found", {}, empty_case},
      {"ollama installed, not running", {found(CliKind::Ollama, false)}, empty_case},
      {"ollama running state unknown", {found(CliKind::Ollama)}, empty_case},
      {"only codex", {found(CliKind::Codex)},
       with(3, {"openai-codex codex-default | code via your Codex subscription", "anthropic-api sonnet | code fallback"})},
      {"only gemini", {found(CliKind::Gemini)}, with(4, {"google-gemini-cli gemini-flash | vision input", "-"})},
      {"only lm studio running", {found(CliKind::LmStudio, true)},
       with(6, {"lmstudio lmstudio-local | local + air-gapped", "-"})},
      {"only ollama running", {found(CliKind::Ollama, true)}, with(6, {"ollama llama3.1:70b | local + air-gapped", "-"})},
      {"everything", {found(CliKind::Claude), found(CliKind::Codex), found(CliKind::Gemini), found(CliKind::Ollama, true),
                      found(CliKind::LmStudio, true)}, claude_codex_gemini},
      {"claude only", {found(CliKind::Claude)}, claude_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RouterPresets presets = build_presets(c.detected);
    EXPECT_EQ(presets.detected, c.detected);
    EXPECT_EQ(presets.needs_api_key_fallback, c.detected.empty());
    ASSERT_EQ(presets.presets.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(presets.presets[i].category, EnumTraits<PresetCategory>::variants[i].value);
      EXPECT_EQ(show(presets.presets[i].primary), c.routes[i].first) << i;
      EXPECT_EQ(show(presets.presets[i].fallback), c.routes[i].second) << i;
    }
  }
}

TEST(BuildPresets, RoutesCarryTheirProgramAndKey) {
  RouterPresets presets = build_presets({found(CliKind::Claude), found(CliKind::Codex)});
  const Preset& code = presets.presets[3];
  EXPECT_EQ(code.label, "Code");
  EXPECT_EQ(code.primary->cli, CliKind::Claude);
  EXPECT_FALSE(code.primary->requires_api_key.has_value());
  EXPECT_EQ(code.fallback->cli, CliKind::Codex);
  const Preset& cheap = presets.presets[0];
  EXPECT_EQ(cheap.fallback->requires_api_key, "ANTHROPIC_API_KEY");
  EXPECT_FALSE(cheap.fallback->cli.has_value());
  const Preset& image = presets.presets[5];
  EXPECT_EQ(image.primary->requires_api_key, "GEMINI_API_KEY");
  const RouterPresets none = build_presets({});
  EXPECT_EQ(none.presets[4].fallback->requires_api_key, "GOOGLE_API_KEY");

  // The JSON form: absent values are null, never left out.
  EXPECT_EQ(write_json(found(CliKind::Gemini)).dump(),
            R"({"kind":"gemini","binary":"gemini","path":"/usr/bin/gemini","version":null,"daemon_running":null,)"
            R"("version_supported":null,"minimum_version":null})");
  EXPECT_EQ(write_json(presets.presets[6]).dump(),
            R"({"category":"privacy","label":"Local + privacy","primary":null,"fallback":null})");
}

TEST(Efforts, WordsAndBudgets) {
  EXPECT_FALSE(cli_effort(ReasoningEffort::Auto).has_value());
  EXPECT_FALSE(api_max_tokens(ReasoningEffort::Auto).has_value());
  EXPECT_EQ(cli_effort(ReasoningEffort::Xhigh), "xhigh");
  EXPECT_EQ(api_max_tokens(ReasoningEffort::Xhigh), 12288u);
  EXPECT_EQ(api_max_tokens(ReasoningEffort::Low), 2048u);
  EXPECT_EQ(api_max_tokens(ReasoningEffort::Max), 16384u);
  EXPECT_EQ(display_name(ReasoningEffort::Xhigh), "Xhigh");
  EXPECT_EQ(display_name(PresetCategory::CheapAndFast), "CheapAndFast");
}

}  // namespace
}  // namespace velmoria::router
