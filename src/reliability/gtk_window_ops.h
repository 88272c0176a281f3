// The window program's side of the watchdogs' interfaces, on GLib's main loop and WebKitGTK. Every
// call may come from any thread: the work hops to the main thread, and a call that needs an answer
// waits for it a bounded time (a blocked main thread is exactly what the watchdogs look at).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "reliability/window_ops.h"

namespace velmoria::reliability {

std::shared_ptr<MainLoop> gtk_main_loop();

// `view_of` and `labels` are read on the main thread only.
std::shared_ptr<WebviewWindows> gtk_webview_windows(std::function<WebKitWebView*(std::string_view label)> view_of,
                                                    std::function<std::vector<std::string>()> labels);

}  // namespace velmoria::reliability
