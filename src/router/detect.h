// Finding the supported programs: which are on the PATH, their versions from "--version" (the
// found programs asked at the same time), and whether the local model servers answer on their
// loopback ports. The machine is reached only through ProbeEnv, so the rules can be tested with a
// double.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "router/cli_kind.h"

namespace velmoria::router {

class ProbeEnv {
 public:
  virtual ~ProbeEnv() = default;
  // The absolute path of the program, or none.
  virtual std::optional<std::filesystem::path> which(std::string_view program) = 0;
  // The program's "--version" output, or none. May be called from several threads at once.
  virtual std::optional<std::string> version_output(const std::filesystem::path& program) = 0;
  // Whether a loopback connection to the port succeeds.
  virtual bool daemon_alive(std::uint16_t port) = 0;
};

// The machine itself, searching the given PATH value (the effective PATH of the login shell).
class DefaultProbeEnv final : public ProbeEnv {
 public:
  explicit DefaultProbeEnv(std::string path_value) : path_value_(std::move(path_value)) {}
  std::optional<std::filesystem::path> which(std::string_view program) override;
  std::optional<std::string> version_output(const std::filesystem::path& program) override;
  bool daemon_alive(std::uint16_t port) override;

 private:
  std::string path_value_;
};

struct CliPresence {
  std::string binary;
  CliKind kind = CliKind::Claude;
  bool operator==(const CliPresence&) const = default;
};

inline constexpr std::string_view kCodexMinimumVersion = "0.147.0";
inline constexpr std::uint16_t kOllamaPort = 11434;
inline constexpr std::uint16_t kLmStudioPort = 1234;

// The first "a.b.c" (three decimal numbers that fit in 32 bits, as written) in the output.
std::optional<std::string> extract_version(std::string_view output);
// Whether `version` is at or above `floor`; none when either does not begin with a digit.
std::optional<bool> version_at_least(std::string_view version, std::string_view floor);

// One row per kind found, in kind order; the found programs' versions are asked concurrently.
std::vector<DetectedCli> detect_with(ProbeEnv& env);
// detect_with on this machine, searching the effective PATH. Blocking: worker threads only.
std::vector<DetectedCli> detect_all();
// The listed kinds whose program is on the PATH, in the given order; starts nothing.
std::vector<CliPresence> detect_present_with(const std::vector<CliKind>& kinds, ProbeEnv& env);

}  // namespace velmoria::router
