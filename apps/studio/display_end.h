// The end of the window's display as an exit of its own.
#pragma once

#include <functional>

namespace velmoria::studio {

// The X server ending first (the desktop session closing, or a virtual session's teardown stopping
// its display before the window's TERM is read) ends the process inside Xlib, past every shutdown
// hook. That is the end of the session, not a crash: `clean_up` (the exit clean-up) runs first, then
// the process ends with status 0. Null forgets it; on a display that is not X nothing is set.
void on_display_end(std::function<void()> clean_up);

}  // namespace velmoria::studio
