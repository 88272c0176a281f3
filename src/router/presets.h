// The router's one table of routing knowledge: from the programs found on this machine, a primary
// and an optional fallback route for each of the seven categories. Keys are never consulted here:
// whether a keyed route can run is settled at call time. Pure: no I/O, no state.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "router/controls.h"
#include "router/detect.h"

namespace velmoria::router {

// Route provider ids.
inline constexpr std::string_view kClaudeMax = "claude-max";
inline constexpr std::string_view kOpenAiCodex = "openai-codex";
inline constexpr std::string_view kGoogleGeminiCli = "google-gemini-cli";
// The keyed way to the models that claude-max also serves: the presets pass the same model name,
// such as "sonnet", to either provider.
inline constexpr std::string_view kAnthropicApi = "anthropic-api";
inline constexpr std::string_view kGoogleGeminiApi = "google-gemini-api";
inline constexpr std::string_view kOllama = "ollama";
inline constexpr std::string_view kLmStudio = "lmstudio";
// The image route uses this same text as its model name.
inline constexpr std::string_view kNanoBanana = "nano-banana";
inline constexpr std::string_view kOpenAiApi = "openai-api";
inline constexpr std::string_view kNvidiaBuild = "nvidia-build";

struct PresetRoute {
  std::string provider;
  std::optional<CliKind> cli;  // the program that runs it; null for API routes
  std::string model;
  std::string reason;
  // The name of the key, such as "GEMINI_API_KEY", never its value. The routes made for the
  // presets set either this or cli, not both.
  std::optional<std::string> requires_api_key;

  VELMORIA_RECORD(PresetRoute, " One way to run a call: provider, program, model, why, and the key it needs.")
  static constexpr auto fields() {
    return std::tuple{
        field("provider", &PresetRoute::provider, " A route provider id."),
        field("cli", &PresetRoute::cli, " The detected program that runs it; null for API routes."),
        field("model", &PresetRoute::model, " The model alias or name passed on."),
        field("reason", &PresetRoute::reason, " One line on why this route serves the category."),
        field("requires_api_key", &PresetRoute::requires_api_key, " The key this route needs; null when none."),
    };
  }
  // Compares the reason too, so two routes that differ only in wording are unequal.
  bool operator==(const PresetRoute&) const = default;
};

struct Preset {
  // The default is only a starting value; build_presets sets the category of every preset it
  // makes.
  PresetCategory category = PresetCategory::CheapAndFast;
  std::string label;
  std::optional<PresetRoute> primary;
  // In built presets this is never set without a primary, so a null primary means the category has
  // no route at all.
  std::optional<PresetRoute> fallback;

  VELMORIA_RECORD(Preset, " The offer for one category: its primary route and the one fallback.")
  static constexpr auto fields() {
    return std::tuple{
        field("category", &Preset::category),
        field("label", &Preset::label, " The tile label."),
        field("primary", &Preset::primary, " The default route; null when the category has none."),
        field("fallback", &Preset::fallback, " The route to try when the primary fails at call time."),
    };
  }
  bool operator==(const Preset&) const = default;
};

struct RouterPresets {
  std::vector<DetectedCli> detected;
  std::vector<Preset> presets;
  // Follows the detected list, not the routes. With only a stopped Ollama found it is false,
  // although Privacy then has no route.
  bool needs_api_key_fallback = false;

  VELMORIA_RECORD(RouterPresets, " The detected programs and the seven routing presets built against them.")
  static constexpr auto fields() {
    return std::tuple{
        field("detected", &RouterPresets::detected, " One entry per program found."),
        field("presets", &RouterPresets::presets, " The seven presets, one per category, in category order."),
        field("needs_api_key_fallback", &RouterPresets::needs_api_key_fallback,
              " True when no program was found: the interface shows the API-key form."),
    };
  }
};

// Does not check that the Claude program was found; the caller decides that, as for the other
// program routes below.
PresetRoute claude_max_route(std::string model, std::string reason);
// Needs ANTHROPIC_API_KEY and no program, which is why it can stand in when nothing was detected.
PresetRoute anthropic_api_route(std::string model, std::string reason);
PresetRoute codex_route(std::string reason);
// Names the same model, "gemini-flash", as the Gemini API route used for vision, but runs through
// the program and needs no key.
PresetRoute gemini_cli_route(std::string reason);
PresetRoute lmstudio_route(std::string reason);

// Takes the list by value and hands it back in the result, so a caller that no longer needs its
// own can move it in.
RouterPresets build_presets(std::vector<DetectedCli> detected);

}  // namespace velmoria::router
