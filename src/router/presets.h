// The router's vocabulary: the seven routing categories, the reasoning-effort dial, one route and
// the per-category offer of a primary and a fallback route.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "core/record.h"
#include "router/cli_kind.h"

namespace velmoria::router {

enum class PresetCategory { CheapAndFast, Judgment, Strategy, Code, Vision, Image, Privacy };
enum class ReasoningEffort { Auto, Low, Medium, High, Xhigh, Max };

// "CheapAndFast", "Judgment", ...: how the category reads inside the router's own texts.
std::string_view display_name(PresetCategory category);
// "Auto", "Low", ...
std::string_view display_name(ReasoningEffort effort);
// The word for a program's effort flag; none for Auto.
std::optional<std::string_view> cli_effort(ReasoningEffort effort);
// The per-turn output budget of an API call; none for Auto.
std::optional<std::uint32_t> api_max_tokens(ReasoningEffort effort);

struct PresetRoute {
  std::string provider;
  std::optional<CliKind> cli;
  std::string model;
  std::string reason;
  std::optional<std::string> requires_api_key;
  bool operator==(const PresetRoute&) const = default;
  VELMORIA_RECORD(PresetRoute, " One way to run a routed call.")
  static constexpr auto fields() {
    return std::tuple{field("provider", &PresetRoute::provider), field("cli", &PresetRoute::cli),
                      field("model", &PresetRoute::model), field("reason", &PresetRoute::reason),
                      field("requires_api_key", &PresetRoute::requires_api_key)};
  }
};

struct Preset {
  PresetCategory category = PresetCategory::CheapAndFast;
  std::string label;
  std::optional<PresetRoute> primary;
  std::optional<PresetRoute> fallback;
  bool operator==(const Preset&) const = default;
  VELMORIA_RECORD(Preset, " The routes offered for one category.")
  static constexpr auto fields() {
    return std::tuple{field("category", &Preset::category), field("label", &Preset::label),
                      field("primary", &Preset::primary), field("fallback", &Preset::fallback)};
  }
};

struct RouterPresets {
  std::vector<DetectedCli> detected;
  std::vector<Preset> presets;  // seven, in category order
  bool needs_api_key_fallback = false;
  bool operator==(const RouterPresets&) const = default;
  VELMORIA_RECORD(RouterPresets, " The programs found and the routes offered for every category.")
  static constexpr auto fields() {
    return std::tuple{field("detected", &RouterPresets::detected), field("presets", &RouterPresets::presets),
                      field("needs_api_key_fallback", &RouterPresets::needs_api_key_fallback)};
  }
};

// "Cheap and fast", "Judgment + writing", ...: the category's tile label.
std::string_view tile_label(PresetCategory category);

// The routes for every category from the programs found: one table, no I/O, never fails.
RouterPresets build_presets(std::vector<DetectedCli> detected);

}  // namespace velmoria::router

namespace velmoria {
template <>
struct EnumTraits<router::PresetCategory> {
  static constexpr std::string_view name = "PresetCategory";
  static constexpr std::string_view docs = " A routing category.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<router::PresetCategory>{router::PresetCategory::CheapAndFast, "cheap-and-fast"},
      EnumVariant<router::PresetCategory>{router::PresetCategory::Judgment, "judgment"},
      EnumVariant<router::PresetCategory>{router::PresetCategory::Strategy, "strategy"},
      EnumVariant<router::PresetCategory>{router::PresetCategory::Code, "code"},
      EnumVariant<router::PresetCategory>{router::PresetCategory::Vision, "vision"},
      EnumVariant<router::PresetCategory>{router::PresetCategory::Image, "image"},
      EnumVariant<router::PresetCategory>{router::PresetCategory::Privacy, "privacy"},
  };
};
template <>
struct EnumTraits<router::ReasoningEffort> {
  static constexpr std::string_view name = "ReasoningEffort";
  static constexpr std::string_view docs = " The per-run reasoning-effort dial.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Auto, "auto"},
      EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Low, "low"},
      EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Medium, "medium"},
      EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::High, "high"},
      EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Xhigh, "xhigh"},
      EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Max, "max"},
  };
};
}  // namespace velmoria
