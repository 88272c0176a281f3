// The script bridge on WebKitGTK (docs/bridge.md): the page's invocations arrive through the
// "velmoria" script-message handler with reply and go to the dispatcher; the answer goes back from
// whichever thread produced it, through the main context. Events go the other way by evaluating
// window.__VELMORIA_BRIDGE__.__emit in every page of the application.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "ipc/dispatcher.h"

namespace velmoria::gtk {

inline constexpr const char* kBridgeHandler = "velmoria";

struct BridgeEndpoint {
  const Dispatcher* dispatcher = nullptr;
  std::string window_label;
  std::string origin;  // messages from pages of any other origin are refused
  // The page reported its first paint: a {"firstPaint": true} message or an invocation of the
  // boot watchdog's painted command.
  std::function<void()> on_first_paint;
};

// Registers the handler on the view's content manager; it lives as long as the view.
void attach_bridge(WebKitWebView* view, BridgeEndpoint endpoint);

// The script that hands one event to the page's listeners.
std::string emit_script(std::string_view event, const Json& payload);

// Events to every page of the application (best effort: a page that is loading misses them).
class WebViewEventSink final : public EventSink {
 public:
  using Views = std::function<std::vector<WebKitWebView*>()>;
  // The views that receive events; read on the main thread only.
  void set_views(Views views);
  void emit(std::string_view event, const Json& payload) override;

 private:
  std::mutex mutex_;
  Views views_;
};

}  // namespace velmoria::gtk
