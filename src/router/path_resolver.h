// The effective PATH: the PATH the member's login shell sets up, merged in front of the process's
// own, resolved once per process and kept until someone asks to look again. It never fails: every
// problem leaves a shorter PATH.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/context.h"

namespace velmoria::router {

// One run of the member's login shell printing its PATH between markers.
class ShellProbe {
 public:
  virtual ~ShellProbe() = default;
  // `shell` run with `flags` ("-ilc" or "-lc") from `start_folder`; the PATH it printed, or none.
  virtual std::optional<std::string> run_login_shell(const std::string& shell, std::string_view flags,
                                                     const std::string& start_folder) = 0;
};

// The real run: /bin/sh changes into the start folder and execs the shell in a session of its
// own, killed with its whole group after 5 seconds; reported to the hang watchdog.
class DefaultShellProbe final : public ShellProbe {
 public:
  std::optional<std::string> run_login_shell(const std::string& shell, std::string_view flags,
                                             const std::string& start_folder) override;
};

// The text after the last "VMA_PATH_BEGIN" up to the next "VMA_PATH_END", when not empty.
std::optional<std::string> extract_path(std::string_view output);
// The absolute entries of `first` then `second`, each kept once, joined by ":".
std::string merge_paths(std::string_view first, std::string_view second);

class PathResolver {
 public:
  explicit PathResolver(ShellProbe& probe) : probe_(probe) {}
  // Blocks while the login shell runs on a cold cache: worker threads only.
  std::string effective_path(const Context& context);
  // The next call resolves again; the PATH held so far still leads if that run ranks lower.
  void invalidate();

 private:
  ShellProbe& probe_;
  std::mutex mutex_;
  std::optional<std::string> resolved_;
  std::optional<std::string> last_good_;
  std::uint64_t generation_ = 0;
  std::uint8_t source_rank_ = 0;  // 0 no shell PATH, 1 "-lc", 2 "-ilc"
};

// The process's resolver, on the real shell and the process's environment.
std::string effective_path();
void invalidate_effective_path();

}  // namespace velmoria::router
