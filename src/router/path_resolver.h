// The effective PATH: the PATH the member's login shell sets up, merged with the process's own,
// resolved once and cached, because starting a login shell is slow. Programs installed after
// launch stay invisible until the cache is dropped (on the member's explicit "check again").
// Nothing here fails: every problem degrades to a shorter PATH.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"

namespace velmoria::router {

// What is read of a login shell's output; markers past it are not looked for.
inline constexpr std::size_t kShellOutputLimit = 65536;
inline constexpr std::chrono::milliseconds kShellProbeTimeout{5000};

// The pieces of `first` then `second` (split on ':') that are absolute, each exact text once, in
// that order, joined by ':'.
std::string merge_paths(std::string_view first, std::string_view second);

// The text after the last "VMA_PATH_BEGIN" up to the next "VMA_PATH_END" of the shell's output
// (only its first kShellOutputLimit bytes count); none when a marker is missing or nothing lies
// between them.
std::optional<std::string> extract_path(std::string_view output);

// The environment the member's programs are started with: this process's own, with the names the
// context answers for (HOME, PATH, SHELL, XDG folders, our own settings) taken from the context, so
// a back end running with a replaced context starts its programs in that world.
std::vector<std::string> application_environment(const Context& context);

// One login-shell run that answers the PATH it printed, or none.
class ShellProbe {
 public:
  virtual ~ShellProbe() = default;
  // `flags` is "-ilc" or "-lc".
  virtual std::optional<std::string> run_login_shell(const std::string& shell, std::string_view flags) = 0;
};

// Starts `shell` through /bin/sh in the start folder (HOME, else USERPROFILE, else "/"), in a
// session of its own, with SHELL_SESSIONS_DISABLE=1 and standard error on the null device; kills its whole group when it ends or at the
// time limit; reads the marked PATH only after a clean exit. Reports each run to the hang watchdog.
class DefaultShellProbe final : public ShellProbe {
 public:
  explicit DefaultShellProbe(const Context& context, std::chrono::milliseconds timeout = kShellProbeTimeout)
      : context_(context), timeout_(timeout) {}
  std::optional<std::string> run_login_shell(const std::string& shell, std::string_view flags) override;

 private:
  const Context& context_;
  std::chrono::milliseconds timeout_;
};

// The cache. One instance serves the process (process_path_resolver); tests build their own.
class PathResolver {
 public:
  struct Snapshot {
    std::optional<std::string> resolved;
    std::optional<std::string> last_good;
    std::uint64_t generation = 0;
    std::uint8_t source_rank = 0;  // 0 no shell PATH, 1 login shell (-lc), 2 interactive (-ilc)
  };

  // The cached PATH, or a fresh resolution through `probe` (the cache lock is never held while
  // the shell runs). A context whose SHELL, PATH, HOME or USERPROFILE differ from the cached
  // one's starts from a cold cache: several back ends may share one test process.
  std::string effective_path(const Context& context, ShellProbe& probe);
  // Moves the cached PATH to last_good and raises the generation; the next call resolves again.
  void invalidate();
  Snapshot snapshot() const;

 private:
  mutable std::mutex mutex_;
  std::string key_;
  Snapshot cache_;
};

PathResolver& process_path_resolver();

// The process resolver with the real login shell. Blocks on a cold cache (up to about 10 s):
// blocking workers only.
std::string effective_path(const Context& context);
void invalidate_effective_path();

}  // namespace velmoria::router
