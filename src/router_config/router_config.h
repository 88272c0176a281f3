// The member's choice per routing category (the preset's primary route, its fallback, or nothing),
// kept in router-config.json in the product folder. Only the interface reads it back (its presence
// also marks onboarding as done); no routing decision consults it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>

#include "core/context.h"
#include "core/record.h"
#include "ipc/ipc_error.h"

namespace velmoria::router_config {

enum class ChoiceMode { Primary, Fallback, Disabled };

}  // namespace velmoria::router_config

namespace velmoria {
template <>
struct EnumTraits<router_config::ChoiceMode> {
  static constexpr std::string_view name = "ChoiceMode";
  static constexpr std::string_view docs = " The member's choice for one routing category.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<router_config::ChoiceMode>{router_config::ChoiceMode::Primary, "primary"},
      EnumVariant<router_config::ChoiceMode>{router_config::ChoiceMode::Fallback, "fallback"},
      EnumVariant<router_config::ChoiceMode>{router_config::ChoiceMode::Disabled, "disabled"},
  };
};
}  // namespace velmoria

namespace velmoria::router_config {

struct RouterConfig {
  std::uint32_t version = 0;
  // Keyed by the category's kebab-case value; any key is kept as given.
  std::map<std::string, ChoiceMode> provider_choices;
  std::string updated_utc;
  bool operator==(const RouterConfig&) const = default;
  VELMORIA_RECORD(RouterConfig, " The member's route choice for each category.")
  static constexpr auto fields() {
    return std::tuple{field("version", &RouterConfig::version),
                      field("provider_choices", &RouterConfig::provider_choices),
                      field("updated_utc", &RouterConfig::updated_utc)};
  }
};

// <product folder>/router-config.json, creating the folder (and its parents) on every call.
Expected<std::filesystem::path, IpcError> config_path(const Context& context);

// The file form: two-space indentation, choices in key order, no final newline.
std::string encode_config(const RouterConfig& config);
// The file read back; a refusal carries the reader's message.
Expected<RouterConfig, std::string> parse_config(std::string_view text);

// The stored record; none when there is no file. An unreadable file is left as it is.
Expected<std::optional<RouterConfig>, IpcError> load_router_config(const Context& context);
// Stores the record stamped with `now`, replacing the file whole (a reader or a crash sees the old
// record or the new one); writers in this process take turns.
Expected<void, IpcError> save_router_config(const Context& context, RouterConfig config,
                                            std::chrono::system_clock::time_point now);

}  // namespace velmoria::router_config
