/*
 * Turns the list of detected programs into one preset per category. build_presets reduces the list
 * to yes-or-no facts, asks routes_for for the primary and fallback of each category, and packs the
 * answers with their tile labels. The route makers differ only in the values they hand to route().
 * Nothing is kept between calls, so equal input gives equal output.
 */
#include "router/presets.h"

#include <algorithm>

namespace velmoria::router {
namespace {

// Fills the record in field order. The provider is a view and is copied; the strings are moved in.
// In this file a call passes either a program or a key name, never both.
PresetRoute route(std::string_view provider, std::optional<CliKind> cli, std::string model, std::string reason,
                  std::optional<std::string> key) {
  return PresetRoute{std::string(provider), cli, std::move(model), std::move(reason), std::move(key)};
}

PresetRoute ollama_route(std::string reason) {
  return route(kOllama, CliKind::Ollama, "llama3.1:70b", std::move(reason), std::nullopt);
}
PresetRoute image_route() { return route(kNanoBanana, std::nullopt, "nano-banana", "image generation", "GEMINI_API_KEY"); }
PresetRoute gemini_api_route(std::string reason) {
  return route(kGoogleGeminiApi, std::nullopt, "gemini-flash", std::move(reason), "GOOGLE_API_KEY");
}

// For Claude, Codex and Gemini being found is enough; Ollama and LM Studio count only while their
// server runs.
struct Found {
  bool claude = false, codex = false, gemini = false, ollama = false, lmstudio = false;
};

Found facts(const std::vector<DetectedCli>& detected) {
  Found f;
  // With need_server set, an entry whose daemon_running does not equal true is passed over, so an
  // installed but stopped server looks the same as a missing one.
  auto any = [&](CliKind kind, bool need_server) {
    return std::ranges::any_of(detected, [&](const DetectedCli& d) {
      return d.kind == kind && (!need_server || d.daemon_running == true);
    });
  };
  f.claude = any(CliKind::Claude, false);
  f.codex = any(CliKind::Codex, false);
  f.gemini = any(CliKind::Gemini, false);
  f.ollama = any(CliKind::Ollama, true);
  f.lmstudio = any(CliKind::LmStudio, true);
  return f;
}

using Pair = std::pair<std::optional<PresetRoute>, std::optional<PresetRoute>>;

// With Claude found, "haiku" gives claude-max first and anthropic-api as fallback, both on
// "haiku". Without it, anthropic-api moves up to primary, takes the main reason, and no fallback
// is left.
Pair claude_tier(const Found& f, const char* model, const char* reason, const char* fallback_reason) {
  if (f.claude) return {claude_max_route(model, reason), anthropic_api_route(model, fallback_reason)};
  return {anthropic_api_route(model, reason), std::nullopt};
}

Pair routes_for(PresetCategory category, const Found& f) {
  switch (category) {
    case PresetCategory::CheapAndFast:
      return claude_tier(f, "haiku", "fast classification + extraction", "classification fallback");
    case PresetCategory::Judgment:
      return claude_tier(f, "sonnet", "judgment + multi-step writing", "judgment fallback");
    case PresetCategory::Strategy:
      return claude_tier(f, "opus", "strategy + multi-pass panel", "strategy fallback");
    case PresetCategory::Code:
      // The test for both programs must come first: either single test below would also match and
      // drop the Codex fallback.
      if (f.claude && f.codex) return {claude_max_route("sonnet", "code with code-skills"), codex_route("code fallback")};
      if (f.claude)
        return {claude_max_route("sonnet", "code with code-skills"), anthropic_api_route("sonnet", "code fallback")};
      if (f.codex)
        return {codex_route("code via your Codex subscription"), anthropic_api_route("sonnet", "code fallback")};
      return {anthropic_api_route("sonnet", "code with code-skills"), std::nullopt};
    case PresetCategory::Vision:
      if (f.claude && f.gemini)
        return {claude_max_route("sonnet", "vision-capable judgment"), gemini_cli_route("cheap vision batch")};
      // Unlike Code, a single program found here gets no API fallback; the two API routes are
      // offered only when neither program is there.
      if (f.claude) return {claude_max_route("sonnet", "vision-capable judgment"), std::nullopt};
      if (f.gemini) return {gemini_cli_route("vision input"), std::nullopt};
      return {anthropic_api_route("sonnet", "vision-capable judgment"), gemini_api_route("vision fallback")};
    case PresetCategory::Image:
      return {image_route(), std::nullopt};
    // Offers local servers only. With none running both routes stay null rather than going to a
    // hosted provider.
    case PresetCategory::Privacy:
      if (f.ollama && f.lmstudio) return {ollama_route("local + air-gapped"), lmstudio_route("local fallback")};
      if (f.ollama) return {ollama_route("local + air-gapped"), std::nullopt};
      if (f.lmstudio) return {lmstudio_route("local + air-gapped"), std::nullopt};
      return {std::nullopt, std::nullopt};
  }
  // Reached only by a value that no case names, since every case returns.
  return {std::nullopt, std::nullopt};
}

}  // namespace

PresetRoute claude_max_route(std::string model, std::string reason) {
  return route(kClaudeMax, CliKind::Claude, std::move(model), std::move(reason), std::nullopt);
}
PresetRoute anthropic_api_route(std::string model, std::string reason) {
  return route(kAnthropicApi, std::nullopt, std::move(model), std::move(reason), "ANTHROPIC_API_KEY");
}
PresetRoute codex_route(std::string reason) {
  return route(kOpenAiCodex, CliKind::Codex, "codex-default", std::move(reason), std::nullopt);
}
PresetRoute gemini_cli_route(std::string reason) {
  return route(kGoogleGeminiCli, CliKind::Gemini, "gemini-flash", std::move(reason), std::nullopt);
}
PresetRoute lmstudio_route(std::string reason) {
  return route(kLmStudio, CliKind::LmStudio, "lmstudio-local", std::move(reason), std::nullopt);
}

RouterPresets build_presets(std::vector<DetectedCli> detected) {
  const Found found = facts(detected);
  RouterPresets out;
  for (PresetCategory category : kPresetCategories) {
    auto [primary, fallback] = routes_for(category, found);
    out.presets.push_back(Preset{category, std::string(tile_label(category)), std::move(primary), std::move(fallback)});
  }
  // Must be read before the move below, which may leave the list empty and so turn the flag true.
  out.needs_api_key_fallback = detected.empty();
  out.detected = std::move(detected);
  return out;
}

}  // namespace velmoria::router
