// The member's choice per routing category (primary route, fallback route, or off), kept for the
// interface in router-config.json in the product folder. The back end only stores and returns it:
// no routing decision reads it. Its presence tells the interface that onboarding was done.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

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
  static constexpr std::array<EnumVariant<router_config::ChoiceMode>, 3> variants = {{
      {router_config::ChoiceMode::Primary, "primary", " Use the preset's primary route, as detected."},
      {router_config::ChoiceMode::Fallback, "fallback", " Use the preset's fallback route."},
      {router_config::ChoiceMode::Disabled, "disabled", " Skip this category."},
  }};
};
}  // namespace velmoria

namespace velmoria::router_config {

inline constexpr std::string_view kFileName = "router-config.json";

struct RouterConfig {
  std::uint32_t version = 0;
  // Keyed by category wire value; any key is kept as given.
  std::map<std::string, ChoiceMode> provider_choices;
  std::string updated_utc;

  VELMORIA_RECORD(RouterConfig, " The interface's router configuration: one choice per routing category.")
  static constexpr auto fields() {
    return std::tuple{
        field("version", &RouterConfig::version, " The schema version, stored as given."),
        field("provider_choices", &RouterConfig::provider_choices, " Category (kebab-case) to choice."),
        field("updated_utc", &RouterConfig::updated_utc, " When it was last written (RFC 3339, UTC); set on write."),
    };
  }
  bool operator==(const RouterConfig&) const = default;
};

// <product folder>/router-config.json; creates the product folder.
Expected<std::filesystem::path, IpcError> config_path(const Context& context);

// The file form: two-space indentation, no newline after the closing brace.
Expected<std::string, IpcError> encode(const RouterConfig& config);
// The file read back: "router-config parse: " and the reader's message when it is not a record.
Expected<RouterConfig, IpcError> decode(std::string_view text);

// The stored record, or none when there is no file. An unreadable file stays as it is.
Expected<std::optional<RouterConfig>, IpcError> load(const Context& context);
// Stamps updated_utc with the context's clock and replaces the file atomically (flushed temporary
// with a unique name, renamed); writers in this process take turns, so the file only ever holds
// one whole record and no temporary is left behind.
Expected<void, IpcError> save(const Context& context, RouterConfig config);

}  // namespace velmoria::router_config
