#include "router/presets.h"

namespace velmoria::router {

std::string_view display_name(PresetCategory category) {
  switch (category) {
    case PresetCategory::CheapAndFast: return "CheapAndFast";
    case PresetCategory::Judgment: return "Judgment";
    case PresetCategory::Strategy: return "Strategy";
    case PresetCategory::Code: return "Code";
    case PresetCategory::Vision: return "Vision";
    case PresetCategory::Image: return "Image";
    case PresetCategory::Privacy: return "Privacy";
  }
  return "";
}

std::string_view display_name(ReasoningEffort effort) {
  switch (effort) {
    case ReasoningEffort::Auto: return "Auto";
    case ReasoningEffort::Low: return "Low";
    case ReasoningEffort::Medium: return "Medium";
    case ReasoningEffort::High: return "High";
    case ReasoningEffort::Xhigh: return "Xhigh";
    case ReasoningEffort::Max: return "Max";
  }
  return "";
}

std::optional<std::string_view> cli_effort(ReasoningEffort effort) {
  if (effort == ReasoningEffort::Auto) return std::nullopt;
  return enum_name(effort);
}

std::optional<std::uint32_t> api_max_tokens(ReasoningEffort effort) {
  switch (effort) {
    case ReasoningEffort::Auto: return std::nullopt;
    case ReasoningEffort::Low: return 2048;
    case ReasoningEffort::Medium: return 4096;
    case ReasoningEffort::High: return 8192;
    case ReasoningEffort::Xhigh: return 12288;
    case ReasoningEffort::Max: return 16384;
  }
  return std::nullopt;
}

}  // namespace velmoria::router

namespace velmoria::router {

namespace {

PresetRoute claude_max_route(std::string model, std::string reason) {
  return {"claude-max", CliKind::Claude, std::move(model), std::move(reason), std::nullopt};
}
PresetRoute anthropic_api_route(std::string model, std::string reason) {
  return {"anthropic-api", std::nullopt, std::move(model), std::move(reason), "ANTHROPIC_API_KEY"};
}
PresetRoute codex_route(std::string reason) {
  return {"openai-codex", CliKind::Codex, "codex-default", std::move(reason), std::nullopt};
}
PresetRoute gemini_cli_route(std::string reason) {
  return {"google-gemini-cli", CliKind::Gemini, "gemini-flash", std::move(reason), std::nullopt};
}
PresetRoute lmstudio_route(std::string reason) {
  return {"lmstudio", CliKind::LmStudio, "lmstudio-local", std::move(reason), std::nullopt};
}
PresetRoute ollama_route(std::string reason) {
  return {"ollama", CliKind::Ollama, "llama3.1:70b", std::move(reason), std::nullopt};
}

struct Found {
  bool claude = false, codex = false, gemini = false, ollama = false, lmstudio = false;
};

Found facts(const std::vector<DetectedCli>& detected) {
  Found f;
  for (const auto& cli : detected) {
    const bool running = cli.daemon_running.value_or(false);
    switch (cli.kind) {
      case CliKind::Claude: f.claude = true; break;
      case CliKind::Codex: f.codex = true; break;
      case CliKind::Gemini: f.gemini = true; break;
      case CliKind::Ollama: f.ollama = f.ollama || running; break;
      case CliKind::LmStudio: f.lmstudio = f.lmstudio || running; break;
    }
  }
  return f;
}

using Routes = std::pair<std::optional<PresetRoute>, std::optional<PresetRoute>>;

Routes routes_for(PresetCategory category, const Found& f) {
  switch (category) {
    case PresetCategory::CheapAndFast:
      if (f.claude)
        return {claude_max_route("haiku", "fast classification + extraction"),
                anthropic_api_route("haiku", "classification fallback")};
      return {anthropic_api_route("haiku", "fast classification + extraction"), std::nullopt};
    case PresetCategory::Judgment:
      if (f.claude)
        return {claude_max_route("sonnet", "judgment + multi-step writing"),
                anthropic_api_route("sonnet", "judgment fallback")};
      return {anthropic_api_route("sonnet", "judgment + multi-step writing"), std::nullopt};
    case PresetCategory::Strategy:
      if (f.claude)
        return {claude_max_route("opus", "strategy + multi-pass panel"), anthropic_api_route("opus", "strategy fallback")};
      return {anthropic_api_route("opus", "strategy + multi-pass panel"), std::nullopt};
    case PresetCategory::Code:
      if (f.claude && f.codex) return {claude_max_route("sonnet", "code with code-skills"), codex_route("code fallback")};
      if (f.claude)
        return {claude_max_route("sonnet", "code with code-skills"), anthropic_api_route("sonnet", "code fallback")};
      if (f.codex) return {codex_route("code via your Codex subscription"), anthropic_api_route("sonnet", "code fallback")};
      return {anthropic_api_route("sonnet", "code with code-skills"), std::nullopt};
    case PresetCategory::Vision:
      if (f.claude && f.gemini)
        return {claude_max_route("sonnet", "vision-capable judgment"), gemini_cli_route("cheap vision batch")};
      if (f.claude) return {claude_max_route("sonnet", "vision-capable judgment"), std::nullopt};
      if (f.gemini) return {gemini_cli_route("vision input"), std::nullopt};
      return {anthropic_api_route("sonnet", "vision-capable judgment"),
              PresetRoute{"google-gemini-api", std::nullopt, "gemini-flash", "vision fallback", "GOOGLE_API_KEY"}};
    case PresetCategory::Image:
      return {PresetRoute{"nano-banana", std::nullopt, "nano-banana", "image generation", "GEMINI_API_KEY"}, std::nullopt};
    case PresetCategory::Privacy:
      if (f.ollama && f.lmstudio) return {ollama_route("local + air-gapped"), lmstudio_route("local fallback")};
      if (f.ollama) return {ollama_route("local + air-gapped"), std::nullopt};
      if (f.lmstudio) return {lmstudio_route("local + air-gapped"), std::nullopt};
      return {std::nullopt, std::nullopt};
  }
  return {std::nullopt, std::nullopt};
}

}  // namespace

std::string_view tile_label(PresetCategory category) {
  switch (category) {
    case PresetCategory::CheapAndFast: return "Cheap and fast";
    case PresetCategory::Judgment: return "Judgment + writing";
    case PresetCategory::Strategy: return "Strategy + architecture";
    case PresetCategory::Code: return "Code";
    case PresetCategory::Vision: return "Vision input";
    case PresetCategory::Image: return "Image generation";
    case PresetCategory::Privacy: return "Local + privacy";
  }
  return "";
}

RouterPresets build_presets(std::vector<DetectedCli> detected) {
  const Found found = facts(detected);
  RouterPresets out;
  for (const auto& variant : EnumTraits<PresetCategory>::variants) {
    auto [primary, fallback] = routes_for(variant.value, found);
    out.presets.push_back(Preset{variant.value, std::string(tile_label(variant.value)), std::move(primary), std::move(fallback)});
  }
  out.needs_api_key_fallback = detected.empty();
  out.detected = std::move(detected);
  return out;
}

}  // namespace velmoria::router
