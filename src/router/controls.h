// The per-run controls that travel with a routed call or an agent run, and the routing categories.
// Every vocabulary reads from its exact lower-case text (kebab-case for categories), or from a
// one-key object {"value": null}; anything else is the reader's unknown-variant or invalid-type
// message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/record.h"

namespace velmoria::router {

enum class PresetCategory { CheapAndFast, Judgment, Strategy, Code, Vision, Image, Privacy };
enum class ReasoningEffort { Auto, Low, Medium, High, Xhigh, Max };
enum class OperatingRulesMode { On, Off };
enum class SearchWidth { Narrow, Balanced, Wide };
enum class AgentModel { Auto, Haiku, Sonnet, Opus };

inline constexpr std::array<PresetCategory, 7> kPresetCategories = {
    PresetCategory::CheapAndFast, PresetCategory::Judgment, PresetCategory::Strategy, PresetCategory::Code,
    PresetCategory::Vision,       PresetCategory::Image,    PresetCategory::Privacy};

// "CheapAndFast", ...: how a category is named in texts (refusals, the audit row).
std::string_view display_name(PresetCategory category);
// "Cheap and fast", ...: the interface's tile label.
std::string_view tile_label(PresetCategory category);

// "Auto", "Low", ...: how the effort is named in the audit row.
std::string_view display_name(ReasoningEffort effort);
// The word for the program's --effort flag; none for auto.
std::optional<std::string_view> cli_effort(ReasoningEffort effort);
// The per-turn token budget on API routes; none for auto.
std::optional<std::uint32_t> api_max_tokens(ReasoningEffort effort);

// How many citations an agent run's recall asks for: 3, 6, 12.
std::uint32_t citation_limit(SearchWidth width);
// The Claude alias an agent model override stands for; none for auto.
std::optional<std::string_view> model_alias(AgentModel model);

namespace detail {
template <class E>
JsonResult<E> read_variant_text(std::string_view text) {
  for (const auto& v : EnumTraits<E>::variants)
    if (v.name == text) return v.value;
  std::string expected;
  for (const auto& v : EnumTraits<E>::variants) {
    if (!expected.empty()) expected += ", ";
    expected += fmt::format("`{}`", v.name);
  }
  return std::unexpected(JsonReadError{fmt::format("unknown variant `{}`, expected one of {}", text, expected)});
}

// A unit variant: its text, or an object holding only that text as a key with a null value.
template <class E>
JsonResult<E> read_unit_variant(const Json& j) {
  if (j.is_object() && j.size() == 1 && j.begin().value().is_null()) return read_variant_text<E>(j.begin().key());
  if (j.is_string()) return read_variant_text<E>(j.get_ref<const std::string&>());
  return std::unexpected(invalid_type(j, fmt::format("enum {}", EnumTraits<E>::name)));
}
}  // namespace detail

}  // namespace velmoria::router

#define VELMORIA_ROUTER_VOCABULARY(Type, docs_text, ...)                                               \
  template <>                                                                                         \
  struct EnumTraits<router::Type> {                                                                   \
    static constexpr std::string_view name = #Type;                                                   \
    static constexpr std::string_view docs = docs_text;                                               \
    static constexpr std::source_location where() { return std::source_location::current(); }        \
    static constexpr auto variants = std::to_array<EnumVariant<router::Type>>({__VA_ARGS__});         \
  };                                                                                                  \
  template <>                                                                                         \
  struct JsonCodec<router::Type> {                                                                    \
    static JsonResult<router::Type> read(const Json& j) { return router::detail::read_unit_variant<router::Type>(j); } \
    static Json write(router::Type v) { return std::string(enum_name(v)); }                           \
  };

namespace velmoria {
VELMORIA_ROUTER_VOCABULARY(PresetCategory, " A routing category; each has a primary and an optional fallback route.",
                           EnumVariant<router::PresetCategory>{router::PresetCategory::CheapAndFast, "cheap-and-fast"},
                           EnumVariant<router::PresetCategory>{router::PresetCategory::Judgment, "judgment"},
                           EnumVariant<router::PresetCategory>{router::PresetCategory::Strategy, "strategy"},
                           EnumVariant<router::PresetCategory>{router::PresetCategory::Code, "code"},
                           EnumVariant<router::PresetCategory>{router::PresetCategory::Vision, "vision"},
                           EnumVariant<router::PresetCategory>{router::PresetCategory::Image, "image"},
                           EnumVariant<router::PresetCategory>{router::PresetCategory::Privacy, "privacy"})
VELMORIA_ROUTER_VOCABULARY(ReasoningEffort, " A per-run effort dial: the --effort word, or a per-turn token budget on API routes.",
                           EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Auto, "auto"},
                           EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Low, "low"},
                           EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Medium, "medium"},
                           EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::High, "high"},
                           EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Xhigh, "xhigh"},
                           EnumVariant<router::ReasoningEffort>{router::ReasoningEffort::Max, "max"})
VELMORIA_ROUTER_VOCABULARY(OperatingRulesMode, " Whether an agent run carries the organisation's operating-rules block.",
                           EnumVariant<router::OperatingRulesMode>{router::OperatingRulesMode::On, "on"},
                           EnumVariant<router::OperatingRulesMode>{router::OperatingRulesMode::Off, "off"})
VELMORIA_ROUTER_VOCABULARY(SearchWidth, " How widely an agent run's recall searches: 3, 6 or 12 citations.",
                           EnumVariant<router::SearchWidth>{router::SearchWidth::Narrow, "narrow", " Few, highest-confidence sources: tight grounding."},
                           EnumVariant<router::SearchWidth>{router::SearchWidth::Balanced, "balanced",
                                                             " The default: 6 sources, the breadth recall had before the setting."},
                           EnumVariant<router::SearchWidth>{router::SearchWidth::Wide, "wide", " Many sources: broad grounding across the brain."})
VELMORIA_ROUTER_VOCABULARY(AgentModel, " A per-run model override: a Claude alias, or auto for the route's own model.",
                           EnumVariant<router::AgentModel>{router::AgentModel::Auto, "auto", " The category preset's model (the default)."},
                           EnumVariant<router::AgentModel>{router::AgentModel::Haiku, "haiku"},
                           EnumVariant<router::AgentModel>{router::AgentModel::Sonnet, "sonnet"},
                           EnumVariant<router::AgentModel>{router::AgentModel::Opus, "opus"})
}  // namespace velmoria
