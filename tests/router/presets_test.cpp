// The presets table: one primary and an optional fallback per category from what was detected, and
// the controls' readers and mappings.
#include <gtest/gtest.h>

#include "router/presets.h"

namespace velmoria::router {
namespace {

// Leaves the version and the support verdict empty, since the presets depend on which kinds are
// present and, for the local servers, on the daemon state.
DetectedCli found(CliKind kind, std::optional<bool> daemon = std::nullopt) {
  DetectedCli row;
  row.kind = kind;
  row.binary = std::string(program_name(kind));
  row.path = "/bin/" + row.binary;
  row.daemon_running = daemon;
  return row;
}

// "provider model reason" of a route, "-" for none.
std::string brief(const std::optional<PresetRoute>& route) {
  // The + chain binds tighter than ?:, so the whole joined text is one branch and "-" the other.
  return route ? route->provider + " " + route->model + " " + route->reason : "-";
}

struct PresetCase {
  std::string name;
  std::vector<DetectedCli> detected;
  // category -> "primary | fallback"; categories left out are as in the empty case.
  std::map<PresetCategory, std::string> differs;
  // Expected to be true just for the empty detection: a stopped local server is enough to turn it
  // off, even though it changes no route.
  bool needs_api_key_fallback = false;
};

// The baseline for the other cases: cloud routes that need an API key, and nothing for Privacy,
// which local servers alone can fill. It must have an entry for each category, because the lookup
// below uses at(), which throws on a missing key.
const std::map<PresetCategory, std::string> kEmptyCase = {
    {PresetCategory::CheapAndFast, "anthropic-api haiku fast classification + extraction | -"},
    {PresetCategory::Judgment, "anthropic-api sonnet judgment + multi-step writing | -"},
    {PresetCategory::Strategy, "anthropic-api opus strategy + multi-pass panel | -"},
    {PresetCategory::Code, "anthropic-api sonnet code with code-skills | -"},
    {PresetCategory::Vision, "anthropic-api sonnet vision-capable judgment | google-gemini-api gemini-flash vision fallback"},
    {PresetCategory::Image, "nano-banana nano-banana image generation | -"},
    {PresetCategory::Privacy, "- | -"},
};

TEST(BuildPresets, FollowsTheTableForEachDetection) {
  // With Claude and Codex, Code goes to claude-max and falls back to openai-codex; with Codex
  // alone, Codex leads and the API is the fallback. Gemini becomes the Vision primary alone, but
  // the fallback beside Claude. A server counts only when its daemon state is true, so an unknown
  // state leaves Privacy empty just as a stopped one does.
  const std::vector<PresetCase> cases = {
      {"nothing found", {}, {}, true},
      {"ollama installed, server stopped", {found(CliKind::Ollama, false), found(CliKind::LmStudio)}, {}},
      {"only codex (out of date still counts)",
       {[] { auto c = found(CliKind::Codex); c.version_supported = false; return c; }()},
       {{PresetCategory::Code, "openai-codex codex-default code via your Codex subscription | anthropic-api sonnet code fallback"}}},
      {"claude and codex",
       {found(CliKind::Claude), found(CliKind::Codex)},
       {{PresetCategory::CheapAndFast, "claude-max haiku fast classification + extraction | anthropic-api haiku classification fallback"},
        {PresetCategory::Judgment, "claude-max sonnet judgment + multi-step writing | anthropic-api sonnet judgment fallback"},
        {PresetCategory::Strategy, "claude-max opus strategy + multi-pass panel | anthropic-api opus strategy fallback"},
        {PresetCategory::Code, "claude-max sonnet code with code-skills | openai-codex codex-default code fallback"},
        {PresetCategory::Vision, "claude-max sonnet vision-capable judgment | -"}}},
      {"claude alone",
       {found(CliKind::Claude)},
       {{PresetCategory::CheapAndFast, "claude-max haiku fast classification + extraction | anthropic-api haiku classification fallback"},
        {PresetCategory::Judgment, "claude-max sonnet judgment + multi-step writing | anthropic-api sonnet judgment fallback"},
        {PresetCategory::Strategy, "claude-max opus strategy + multi-pass panel | anthropic-api opus strategy fallback"},
        {PresetCategory::Code, "claude-max sonnet code with code-skills | anthropic-api sonnet code fallback"},
        {PresetCategory::Vision, "claude-max sonnet vision-capable judgment | -"}}},
      {"claude and gemini",
       {found(CliKind::Claude), found(CliKind::Gemini)},
       {{PresetCategory::CheapAndFast, "claude-max haiku fast classification + extraction | anthropic-api haiku classification fallback"},
        {PresetCategory::Judgment, "claude-max sonnet judgment + multi-step writing | anthropic-api sonnet judgment fallback"},
        {PresetCategory::Strategy, "claude-max opus strategy + multi-pass panel | anthropic-api opus strategy fallback"},
        {PresetCategory::Code, "claude-max sonnet code with code-skills | anthropic-api sonnet code fallback"},
        {PresetCategory::Vision, "claude-max sonnet vision-capable judgment | google-gemini-cli gemini-flash cheap vision batch"}}},
      {"gemini alone", {found(CliKind::Gemini)},
       {{PresetCategory::Vision, "google-gemini-cli gemini-flash vision input | -"}}},
      {"both local servers", {found(CliKind::Ollama, true), found(CliKind::LmStudio, true)},
       {{PresetCategory::Privacy, "ollama llama3.1:70b local + air-gapped | lmstudio lmstudio-local local fallback"}}},
      {"lm studio alone", {found(CliKind::LmStudio, true)},
       {{PresetCategory::Privacy, "lmstudio lmstudio-local local + air-gapped | -"}}},
      {"ollama alone", {found(CliKind::Ollama, true)},
       {{PresetCategory::Privacy, "ollama llama3.1:70b local + air-gapped | -"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto built = build_presets(c.detected);
    // The detected rows must come back unchanged and in the same order, as they travel along with
    // the presets.
    EXPECT_EQ(built.detected, c.detected);
    EXPECT_EQ(built.needs_api_key_fallback, c.needs_api_key_fallback);
    // Fatal on purpose: the loop below indexes seven entries.
    ASSERT_EQ(built.presets.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
      const auto& preset = built.presets[i];
      // The position of each category is fixed, and the JSON test below relies on it when it picks
      // presets by number.
      EXPECT_EQ(preset.category, kPresetCategories[i]);
      EXPECT_EQ(preset.label, tile_label(preset.category));
      // A case lists just the categories its detection changes; the others are held to the
      // baseline, so an unintended change elsewhere fails too.
      auto want = c.differs.contains(preset.category) ? c.differs.at(preset.category) : kEmptyCase.at(preset.category);
      EXPECT_EQ(brief(preset.primary) + " | " + brief(preset.fallback), want) << enum_name(preset.category);
    }
  }
}

TEST(BuildPresets, RoutesCarryTheirProgramAndKey) {
  auto built = build_presets({found(CliKind::Claude)});
  const Json json = write_json(built);
  // Index 0 is CheapAndFast. Its Claude route names the program and needs no key, while the API
  // fallback is the reverse: a key and a null cli.
  EXPECT_EQ(json["presets"][0]["primary"].dump(),
            R"({"provider":"claude-max","cli":"claude","model":"haiku","reason":"fast classification + extraction","requires_api_key":null})");
  EXPECT_EQ(json["presets"][0]["fallback"]["requires_api_key"], "ANTHROPIC_API_KEY");
  EXPECT_EQ(json["presets"][0]["fallback"]["cli"], nullptr);
  // Index 5 is Image, whose key is GEMINI_API_KEY, unlike the GOOGLE_API_KEY of the Vision
  // fallback checked further down.
  EXPECT_EQ(json["presets"][5]["primary"]["requires_api_key"], "GEMINI_API_KEY");
  EXPECT_EQ(json["presets"][6].dump(), R"({"category":"privacy","label":"Local + privacy","primary":null,"fallback":null})");
  // The Vision fallback with a key exists when nothing is detected; with Claude alone Vision has
  // no fallback, so a second build is needed to check it.
  auto empty = write_json(build_presets({}));
  EXPECT_EQ(empty["presets"][4]["fallback"]["requires_api_key"], "GOOGLE_API_KEY");
  EXPECT_EQ(empty["detected"], Json::array());
  EXPECT_EQ(empty["needs_api_key_fallback"], true);
}

TEST(Controls, EffortMapsToAFlagWordAndATokenBudget) {
  // Auto yields neither a flag word nor a token budget, so nullopt here means "leave it to the
  // default" and not a zero limit.
  EXPECT_EQ(cli_effort(ReasoningEffort::Auto), std::nullopt);
  EXPECT_EQ(api_max_tokens(ReasoningEffort::Auto), std::nullopt);
  EXPECT_EQ(cli_effort(ReasoningEffort::Xhigh), "xhigh");
  EXPECT_EQ(api_max_tokens(ReasoningEffort::Xhigh), 12288u);
  EXPECT_EQ(api_max_tokens(ReasoningEffort::Low), 2048u);
  EXPECT_EQ(api_max_tokens(ReasoningEffort::Max), 16384u);
  // The display name is the capitalised enumerator, separate from the flag word "xhigh". In the
  // same way "CheapAndFast" below differs from the JSON form "cheap-and-fast".
  EXPECT_EQ(display_name(ReasoningEffort::Xhigh), "Xhigh");
  EXPECT_EQ(citation_limit(SearchWidth::Balanced), 6u);
  EXPECT_EQ(model_alias(AgentModel::Opus), "opus");
  EXPECT_EQ(display_name(PresetCategory::CheapAndFast), "CheapAndFast");
}

TEST(Controls, ReadersTakeTheTextOrAOneKeyObject) {
  EXPECT_EQ(read_json<PresetCategory>(Json("cheap-and-fast")), PresetCategory::CheapAndFast);
  // The object form carries the variant as its single key with null as the value, and has to read
  // the same as the plain text.
  EXPECT_EQ(read_json<ReasoningEffort>(Json::parse(R"({"xhigh": null})")), ReasoningEffort::Xhigh);
  EXPECT_EQ(read_json<SearchWidth>(Json("wide")), SearchWidth::Wide);
  // Matching is case-sensitive. The error repeats the text as given and lists the accepted words
  // in order, so renaming or reordering the variants changes this message.
  auto capital = read_json<SearchWidth>(Json("Wide"));
  ASSERT_FALSE(capital);
  EXPECT_EQ(capital.error().message, "unknown variant `Wide`, expected one of `narrow`, `balanced`, `wide`");
  // A bare null is refused as a wrong type, with a different message from an unknown word; it does
  // not fall back to Auto.
  auto null = read_json<ReasoningEffort>(Json(nullptr));
  ASSERT_FALSE(null);
  EXPECT_EQ(null.error().message, "invalid type: null, expected enum ReasoningEffort");
  // The three refusals of the object form: a value other than null, more than one key even when
  // both are known variants, and a key that is no variant.
  EXPECT_FALSE(read_json<AgentModel>(Json::parse(R"({"opus": 1})")));
  EXPECT_FALSE(read_json<AgentModel>(Json::parse(R"({"opus": null, "haiku": null})")));
  EXPECT_FALSE(read_json<OperatingRulesMode>(Json::parse(R"({"maybe": null})")));
  // Writing gives the plain text form, which the first reader check above accepts, so a written
  // value can be read back.
  EXPECT_EQ(write_json(PresetCategory::CheapAndFast), "cheap-and-fast");
}

}  // namespace
}  // namespace velmoria::router
