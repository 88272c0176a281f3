// The command-line programs the router knows, in detection order, and one program found.
#pragma once

#include <array>
#include <optional>
#include <source_location>
#include <string>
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

namespace velmoria::router {

// One program found on this machine.
struct DetectedCli {
  CliKind kind = CliKind::Claude;
  std::string binary;                            // the bare program name, a label only
  std::string path;                              // what routing starts
  std::optional<std::string> version;            // major.minor.patch from "--version"
  std::optional<bool> daemon_running;            // Ollama and LM Studio only
  std::optional<bool> version_supported;         // against the kind's floor, when both are known
  std::optional<std::string> minimum_version;    // the kind's floor, where there is one
  bool operator==(const DetectedCli&) const = default;
  VELMORIA_RECORD(DetectedCli, " One supported program found on this machine.")
  static constexpr auto fields() {
    return std::tuple{field("kind", &DetectedCli::kind), field("binary", &DetectedCli::binary),
                      field("path", &DetectedCli::path), field("version", &DetectedCli::version),
                      field("daemon_running", &DetectedCli::daemon_running),
                      field("version_supported", &DetectedCli::version_supported),
                      field("minimum_version", &DetectedCli::minimum_version)};
  }
};

}  // namespace velmoria::router
