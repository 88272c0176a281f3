/*
 * Translates the per-run controls into what their consumers need: audit and tile texts, flag
 * words, token budgets and citation counts. The functions are plain lookups with no shared state,
 * so they need no order of calls. Where a result is optional, auto yields none instead of a word
 * or number.
 */
#include "router/controls.h"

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
  return {};
}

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
  return {};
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
  return {};
}

std::optional<std::string_view> cli_effort(ReasoningEffort effort) {
  // Auto has no flag word. The other levels reuse their serialized name, so Xhigh gives "xhigh",
  // and renaming it in the vocabulary would change the flag too.
  if (effort == ReasoningEffort::Auto) return std::nullopt;
  return enum_name(effort);
}

std::optional<std::uint32_t> api_max_tokens(ReasoningEffort effort) {
  switch (effort) {
    case ReasoningEffort::Auto: return std::nullopt;
    case ReasoningEffort::Low: return 2048;
    case ReasoningEffort::Medium: return 4096;
    case ReasoningEffort::High: return 8192;
    // Budgets double from Low to High; this one lies midway between High and Max: (8192 + 16384) /
    // 2 = 12288.
    case ReasoningEffort::Xhigh: return 12288;
    case ReasoningEffort::Max: return 16384;
  }
  return std::nullopt;
}

std::uint32_t citation_limit(SearchWidth width) {
  switch (width) {
    case SearchWidth::Narrow: return 3;
    case SearchWidth::Balanced: return 6;
    case SearchWidth::Wide: return 12;
  }
  // A value outside the enumeration gets the Balanced count.
  return 6;
}

std::optional<std::string_view> model_alias(AgentModel model) {
  // Checked first because auto has a serialized name as well, which would otherwise be returned as
  // an alias.
  if (model == AgentModel::Auto) return std::nullopt;
  return enum_name(model);
}

}  // namespace velmoria::router
