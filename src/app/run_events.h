// The run-event handler: what the application does when its event loop ends, when the shell wants
// to end because the last window went away (it does not), and when the member activates the
// running application while no window is visible (a second launch without links): the main window
// is brought forward, rebuilt, or one notice explains why it could not be.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_context.h"
#include "core/error.h"

namespace velmoria {

// The windows as the handler needs them; the GTK shell implements it, tests use a double.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool has(std::string_view label) const = 0;
  virtual std::vector<std::string> labels() const = 0;  // every open web-view window
  virtual Expected<void, std::string> show(std::string_view label) = 0;
  virtual Expected<void, std::string> unminimize(std::string_view label) = 0;
  virtual Expected<void, std::string> focus(std::string_view label) = 0;
  virtual Expected<bool, std::string> is_visible(std::string_view label) = 0;
  virtual Expected<void, std::string> create(const WindowConfig& config) = 0;
  // A warning with one OK button and no parent window. `dismissed` runs once, when the member
  // dismisses it; the error says why it could not be raised at all.
  virtual Expected<void, std::string> raise_notice(std::string title, std::string message,
                                                   std::function<void()> dismissed) = 0;
};

// Reliability state read at exit. Each is empty until crash capture and the boot watchdog exist.
struct ExitProbes {
  // This run's pending crash file, when crash capture was armed.
  std::function<std::optional<std::filesystem::path>()> pending_crash_path;
  // Reads a pending crash file's text: nothing when it is not one, else whether a crash kind was
  // recorded in it.
  std::function<std::optional<bool>(std::string_view text)> crash_recorded;
  // Appends the "exited_unresolved" boot record when the boot watchdog is armed and neither a first
  // paint nor a final outcome was recorded.
  std::function<void()> record_unpainted_boot;
};

// The exit clean-up: this run's pending crash file is deleted when it records no crash (so the next
// launch has nothing to report), then a boot that never painted is recorded. The window runs it on
// its exit event, the headless driver when it ends.
void run_exit_clean_up(const ExitProbes& probes);

// Modal notices on screen; the hang watchdog records no stall while it is above zero.
std::atomic<std::uint64_t>& modal_notice_count();

// What the reliability subsystem lends the handler, registered as managed state by the setup hook;
// the window reads it when it starts. Unregistered: no exit probes and the count above.
struct RunEventServices {
  static constexpr std::string_view state_name = "RunEventServices";
  ExitProbes exit;
  std::atomic<std::uint64_t>* modal_notices = nullptr;  // the hang watchdog's own count
};

inline constexpr std::string_view kStuckNoticeTitle = "Velmoria could not open its window";

class RunEvents {
 public:
  RunEvents(WindowHost& host, std::vector<WindowConfig> windows, ExitProbes probes = {},
            std::atomic<std::uint64_t>& modal_notices = modal_notice_count());

  // An exit request without an exit code (the last window was destroyed) is prevented: answers true.
  static bool prevent_exit(std::optional<int> exit_code) { return !exit_code.has_value(); }
  void on_reopen(bool has_visible_windows);
  void on_exit();

  bool notice_outstanding() const { return notice_outstanding_.load(std::memory_order_acquire); }

 private:
  // Nothing on success, else the reason no window appeared.
  std::optional<std::string> recreate();
  void show_stuck_notice(const std::string& reason);
  void notice_dismissed();

  WindowHost& host_;
  std::vector<WindowConfig> windows_;
  ExitProbes probes_;
  std::atomic<std::uint64_t>& modal_notices_;
  std::atomic<bool> notice_outstanding_{false};
};

}  // namespace velmoria
