// The command-line programs the router knows, in detection order.
#pragma once

#include <array>
#include <optional>
#include <source_location>
#include <string_view>

#include "core/record.h"

namespace velmoria::router {

enum class CliKind { Claude, Codex, Gemini, Ollama, LmStudio };

// The program's own name: "claude", "codex", "gemini", "ollama", "lms".
std::string_view program_name(CliKind kind);

}  // namespace velmoria::router

namespace velmoria {
template <>
struct EnumTraits<router::CliKind> {
  static constexpr std::string_view name = "CliKind";
  static constexpr std::string_view docs = " A supported command-line program.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants{
      EnumVariant<router::CliKind>{router::CliKind::Claude, "claude"},
      EnumVariant<router::CliKind>{router::CliKind::Codex, "codex"},
      EnumVariant<router::CliKind>{router::CliKind::Gemini, "gemini"},
      EnumVariant<router::CliKind>{router::CliKind::Ollama, "ollama"},
      EnumVariant<router::CliKind>{router::CliKind::LmStudio, "lmstudio"},
  };
};
}  // namespace velmoria
