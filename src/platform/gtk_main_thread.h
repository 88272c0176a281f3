// Running work on the thread of the window's event loop (the default main context), from any
// thread: GTK and WebKit may only be touched there.
#pragma once

#include <functional>

namespace velmoria::gtk {

// Runs `work` on the main context: at once when called there, otherwise at its next iteration.
void on_main_thread(std::function<void()> work);

}  // namespace velmoria::gtk
