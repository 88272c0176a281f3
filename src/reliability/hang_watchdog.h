// The hang watchdog: a thread wakes every second, posts a heartbeat to the main thread's event
// loop and measures how long ago the main thread last ran one. A main thread that has not answered
// for five seconds gets one plain-text report per stall in <app data>/hangs, with its sampled
// stack, a class telling a busy application frame from an idle loop, a blocked system call or a
// suspended process, the interface's last breadcrumb and the last machine probes.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/context.h"
#include "reliability/window_ops.h"

namespace velmoria::reliability {

inline constexpr std::string_view kDisableHangWatchdogVariable = "VELMORIA_DISABLE_HANG_WATCHDOG";
inline constexpr std::uint64_t kStallMs = 5000;

std::uint64_t now_ms();

// ---- machine probes and the breadcrumb (any thread) ------------------------------------------------

// A fresh correlation id for one probe's start and end events.
std::uint64_t next_probe_id();
// Records one content-free probe event into the ring of the last 20. `executable_class` is one of
// "cli-presence", "cli-version", "login-shell-path"; `outcome` one of "started", "ok", "timeout",
// "error".
void machine_probe_event(std::uint64_t correlation_id, std::string_view phase, std::string_view executable_class,
                         std::string_view outcome);
struct MachineProbeEvent {
  std::string_view phase;
  std::uint64_t correlation_id = 0;
  std::uint64_t monotonic_ms = 0;
  std::string_view executable_class;
  std::string_view outcome;
};
std::vector<MachineProbeEvent> recent_probe_events();

// The interface's breadcrumb; dropped while the watchdog never initialised it.
void report_context(std::string surface, std::string scope_type);
void initialise_context();
struct HangContext {
  std::string surface;
  std::string scope_type;
};
HangContext current_context();

// ---- stack texts and classes -------------------------------------------------------------------------

// "symbol (image + 0xoffset)  [load 0xbase slide 0xslide]" per sampled address; library frames keep
// "?" as their symbol, the executable's own frames are named.
std::vector<std::string> frame_texts(const std::vector<std::uint64_t>& addresses);
std::optional<std::string> frame_image(std::string_view frame_text);
bool is_own_image_frame(std::string_view frame_text, std::string_view own_image);
std::string classify_stack(const std::vector<std::string>& frames, std::uint64_t stall_ms, std::uint64_t gap_ms,
                           std::string_view own_image);

// ---- the watchdog ----------------------------------------------------------------------------------

struct HangWatchSetup {
  const Context* context = nullptr;
  MainLoop* loop = nullptr;
  std::filesystem::path hangs_dir;
  std::string version;
  std::string own_image;                       // the executable's file name
  std::atomic<std::uint64_t>* modal_notices = nullptr;
  std::function<std::uint64_t()> now;          // wall-clock milliseconds
  // The main thread's frames as texts; nothing when the main thread could not be sampled.
  std::function<std::optional<std::vector<std::string>>()> sample_main_thread;
};

class HangWatch {
 public:
  explicit HangWatch(HangWatchSetup setup);
  // One iteration after the second's sleep: heartbeat, stall check, at most one report per stall.
  void run_once();
  // The heartbeat task's work (on the main thread).
  void heartbeat() { last_heartbeat_.store(setup_.now()); }
  const std::optional<std::filesystem::path>& last_report() const { return last_report_; }

 private:
  void capture(std::uint64_t stall, std::uint64_t gap);

  HangWatchSetup setup_;
  std::atomic<std::uint64_t> last_heartbeat_;
  std::atomic<std::uint64_t> last_tick_;
  std::atomic<bool> captured_this_stall_{false};
  std::atomic<int> heartbeat_post_{0};
  std::optional<std::filesystem::path> last_report_;
};

// Keeps the newest 25 "hang-" reports.
void prune_hangs(const std::filesystem::path& hangs_dir);

}  // namespace velmoria::reliability
