// The boot watchdog: notices a launch whose window stays blank, runs a one-time recovery ladder
// (clear the web view's stored state, let it settle, reload, escalate once), and records how every
// launch's first paint went in the boot record journal. The interface stands it down by reporting
// its first paint; earlier launches that never painted and left crash classes behind make it clear
// the stored state before this launch starts watching.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/context.h"
#include "core/record.h"
#include "reliability/boot_records.h"
#include "reliability/window_ops.h"

namespace velmoria {
class ProcessControl;
}

namespace velmoria::reliability {

inline constexpr std::string_view kDisableBootWatchdogVariable = "VELMORIA_DISABLE_BOOT_WATCHDOG";
inline constexpr std::string_view kForceNoFirstPaintVariable = "VELMORIA_FORCE_NO_FIRST_PAINT";
inline constexpr std::uint64_t kWatchWindowMs = 20000;
inline constexpr std::uint64_t kTickMs = 500;
inline constexpr std::uint64_t kMaxCreditMs = 2000;

enum class PaintedSurface { app, root_error };

// The process-wide flags of the watchdog; each changes once.
struct BootFlags {
  std::atomic<bool> armed{false};
  std::atomic<bool> painted{false};
  std::atomic<bool> recovery_claimed{false};
  std::atomic<bool> terminal_recorded{false};
  void set_armed_at(std::chrono::steady_clock::time_point at);
  std::optional<std::chrono::steady_clock::time_point> armed_at() const;

 private:
  std::once_flag armed_at_once_;
  std::chrono::steady_clock::time_point armed_at_{};
  std::atomic<bool> armed_at_set_{false};
};
BootFlags& boot_flags();

// The time since the previous tick, in milliseconds, at most 2,000.
std::uint64_t credited_ms(std::chrono::steady_clock::duration since_previous);

// What the give-up line says about the ladder's first rung (none: the ladder never ran).
std::string_view give_up_reason(std::optional<Recovery> rung);

struct BootWatchSetup {
  const Context* context = nullptr;
  BootFlags* flags = nullptr;
  std::string version;
  std::string launch;
  std::optional<std::filesystem::path> boot_dir;
  std::optional<std::filesystem::path> crash_dir;
  WebviewWindows* windows = nullptr;   // none: there is no window to act on
  const Clock* clock = nullptr;        // the monotonic clock of ticks and waits
  // Sleeps (or, in tests, advances the clock); false when the watch was asked to stop.
  std::function<bool(std::chrono::milliseconds)> sleep;
};

// The watchdog thread's work, one decision at a time.
class BootWatch {
 public:
  explicit BootWatch(BootWatchSetup setup);

  // Before watching: the pre-clear decision, the "armed" record, the armed instant.
  void arm();
  // Watches until the launch painted or the second window ran out; false when stopped early.
  bool watch();

  // The ladder's pieces, exposed for their own tests.
  std::optional<Recovery> pre_clear();
  Recovery recover_seq(const std::optional<std::string>& target, int settle_seconds);
  bool wait_for_paint(int seconds);
  std::optional<std::string> ladder_target();

  std::uint64_t credited_total() const { return total_ms_; }
  std::optional<Recovery> first_rung() const { return rung_; }

 private:
  void record(std::string_view outcome, std::optional<Recovery> recovery, std::uint64_t watched_ms);

  BootWatchSetup s_;
  std::uint64_t total_ms_ = 0;
  std::optional<Recovery> rung_;
};

// The "exited_unresolved" record of a launch closed while still blank.
void record_exit_if_unresolved(const Context& context, std::string_view version, BootFlags& flags);

// The paint report's calling side: whether the report counted (it is ignored while the injection
// switch is set), logging as it goes.
bool note_first_paint(const Context& context, PaintedSurface surface, BootFlags& flags);

// The storage probe of an outside harness (two launches in an isolated home): writes a nonce to the
// main window's local storage and closes it, or reads it back, and logs what it found.
void run_storage_probe(const Context& context, WebviewWindows* windows, ProcessControl* process, PaintedSurface surface);
// The isolated home's checks (the harness's folder layout).
bool isolated_home_valid(const Context& context);

}  // namespace velmoria::reliability

namespace velmoria {
template <>
struct EnumTraits<reliability::PaintedSurface> {
  static constexpr std::string_view name = "PaintedSurface";
  static constexpr std::string_view docs =
      " Which surface reported the first paint: the application itself, or the root error card. Both mean the\n"
      " window is not blank; they are opposite diagnoses.";
  static constexpr std::source_location where() { return std::source_location::current(); }
  static constexpr std::array variants = {
      EnumVariant<reliability::PaintedSurface>{reliability::PaintedSurface::app, "app",
                                               " The application itself rendered: the shell or an onboarding screen."},
      EnumVariant<reliability::PaintedSurface>{reliability::PaintedSurface::root_error, "root_error",
                                               " The root error boundary rendered its card."},
  };
};
}  // namespace velmoria
