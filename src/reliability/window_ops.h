// What the watchdogs need of the window program, behind small interfaces so that the back end
// never depends on GTK: the main event loop (to post the hang watchdog's heartbeat) and the web
// view windows (to clear a blank window's stored state, reload it, run the storage probe's script
// and close it). The window program registers its implementations as managed state; without
// them (the headless driver) the watchdogs that need them stand down.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace velmoria::reliability {

class MainLoop {
 public:
  static constexpr std::string_view state_name = "MainLoop";
  virtual ~MainLoop() = default;
  // Queues `task` to run on the main thread; the error says why it could not be queued.
  virtual Expected<void, std::string> post(std::function<void()> task) = 0;
  // The loop's current mode as the heartbeat last saw it ("default", or "nested:<depth>" inside a
  // modal loop); nothing when unknown.
  virtual std::optional<std::string> mode() = 0;
};

class WebviewWindows {
 public:
  static constexpr std::string_view state_name = "WebviewWindows";
  virtual ~WebviewWindows() = default;
  // Labels of the open web view windows.
  virtual std::vector<std::string> labels() = 0;
  // Clears every kind of stored website data of the window's web view (queued, not awaited).
  virtual Expected<void, std::string> clear_state(std::string_view label) = 0;
  // Queues a reload of the window's web view.
  virtual Expected<void, std::string> reload(std::string_view label) = 0;
  // Runs `script` in the window's web view; `done` later receives the value as JSON text ("null"
  // when the script failed).
  virtual Expected<void, std::string> evaluate(std::string_view label, std::string script,
                                               std::function<void(std::string)> done) = 0;
  // Calls `destroyed` once when the window is destroyed.
  virtual Expected<void, std::string> on_destroyed(std::string_view label, std::function<void()> destroyed) = 0;
  virtual Expected<void, std::string> close(std::string_view label) = 0;
};

}  // namespace velmoria::reliability
