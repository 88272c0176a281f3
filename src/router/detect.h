// Which of the five supported programs the member has installed: where (on the effective PATH),
// which version ("--version", run for every found program at once), whether Codex is new enough,
// and whether the two local model servers listen. Nothing is cached but the PATH: every call looks
// again. Detection blocks (up to 3 s per program, 1 s per silent server): blocking workers only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "core/record.h"

namespace velmoria::router {

enum class CliKind { Claude, Codex, Gemini, Ollama, LmStudio };

}  // namespace velmoria::router

namespace velmoria {
template <>
struct EnumTraits<router::CliKind> {
  static constexpr std::string_view name = "CliKind";
  static constexpr std::string_view docs = " A supported command-line program, in detection order.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array<EnumVariant<router::CliKind>, 5> variants = {{
      {router::CliKind::Claude, "claude"},
      {router::CliKind::Codex, "codex"},
      {router::CliKind::Gemini, "gemini"},
      {router::CliKind::Ollama, "ollama"},
      {router::CliKind::LmStudio, "lmstudio"},
  }};
};
}  // namespace velmoria

namespace velmoria::router {

inline constexpr std::array<CliKind, 5> kCliKinds = {CliKind::Claude, CliKind::Codex, CliKind::Gemini, CliKind::Ollama,
                                                     CliKind::LmStudio};
inline constexpr std::chrono::milliseconds kVersionTimeout{3000};
inline constexpr std::chrono::milliseconds kConnectTimeout{500};

// The program's file name ("lms" for LM Studio).
std::string_view program_name(CliKind kind);
// The oldest version that works ("0.147.0" for Codex; none for the others).
std::optional<std::string_view> minimum_version(CliKind kind);

struct DetectedCli {
  CliKind kind = CliKind::Claude;
  std::string binary;  // the program name: a label, never what is started
  std::string path;    // the PATH folder joined with the name, not resolved further: what routing starts
  std::optional<std::string> version;
  std::optional<bool> daemon_running;
  std::optional<bool> version_supported;
  std::optional<std::string> minimum_version;

  VELMORIA_RECORD(DetectedCli, " One supported program found on the member's PATH.")
  static constexpr auto fields() {
    return std::tuple{
        field("kind", &DetectedCli::kind, " Which program."),
        field("binary", &DetectedCli::binary, " The program's name, for display."),
        field("path", &DetectedCli::path, " Where it was found on the effective PATH."),
        field("version", &DetectedCli::version, " major.minor.patch from its --version output, when it gave one."),
        field("daemon_running", &DetectedCli::daemon_running,
              " Ollama and LM Studio: whether their local server accepts connections."),
        field("version_supported", &DetectedCli::version_supported,
              " Whether the version meets the kind's floor; null without a floor or a version."),
        field("minimum_version", &DetectedCli::minimum_version, " The floor, where the kind has one."),
    };
  }
  bool operator==(const DetectedCli&) const = default;
};

struct CliPresence {
  std::string binary;
  CliKind kind = CliKind::Claude;
  bool operator==(const CliPresence&) const = default;
};

// Where detection touches the machine. Implementations must allow concurrent calls.
class ProbeEnv {
 public:
  virtual ~ProbeEnv() = default;
  // The absolute path of the program named `name` on the effective PATH, or none.
  virtual std::optional<std::string> which(std::string_view name) const = 0;
  // The program's "--version" output when it exits 0 within the limit with something besides white
  // space; else none.
  virtual std::optional<std::string> version_output(const std::string& path) const = 0;
  // Whether a loopback connection to `port` succeeds.
  virtual bool daemon_alive(std::uint16_t port) const = 0;
};

// The real machine, seen through `context` (its PATH and login shell, its environment for the
// programs started).
class DefaultProbeEnv final : public ProbeEnv {
 public:
  explicit DefaultProbeEnv(const Context& context) : context_(context) {}
  std::optional<std::string> which(std::string_view name) const override;
  std::optional<std::string> version_output(const std::string& path) const override;
  bool daemon_alive(std::uint16_t port) const override;

 private:
  const Context& context_;
};

// The local servers' ports: VELMORIA_OLLAMA_PORT (11434) and VELMORIA_LMSTUDIO_PORT (1234).
struct LocalPorts {
  std::uint16_t ollama = 11434;
  std::uint16_t lmstudio = 1234;
  static LocalPorts from(const Context& context);
};

// The first entry of `path_list` (':'-separated) where `name`, following links, is a regular file
// with an execute bit.
std::optional<std::string> find_on_path(std::string_view path_list, std::string_view name);

// The first "a.b.c" (three 32-bit decimal numbers, as written) in a version output.
std::optional<std::string> extract_version(std::string_view output);
// Whether `version` is at or above `floor`, position by position; none when either does not begin
// with a digit.
std::optional<bool> version_at_least(std::string_view version, std::string_view floor);

// One row per found kind, in kind order; the found programs' --version runs and the port probes go
// in parallel. Never fails.
std::vector<DetectedCli> detect_all_with(const ProbeEnv& env, LocalPorts ports = {});
std::vector<DetectedCli> detect_all(const Context& context);
// Whether the real machine's look (DefaultProbeEnv::which) found a program of `kind` at least once
// in this process.
bool found_before(CliKind kind);

// The listed kinds whose program `which` finds, in the given order. Starts nothing.
std::vector<CliPresence> detect_present_with(const std::vector<CliKind>& kinds, const ProbeEnv& env);

}  // namespace velmoria::router
