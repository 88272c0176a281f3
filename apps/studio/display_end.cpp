/*
 * Keeps one clean-up callback for the process and, on an X11 display, has Xlib's I/O error handler
 * run it before the process ends with status 0.
 */
#include "display_end.h"

#include <unistd.h>

#include <gdk/gdkx.h>

#include "core/log.h"

namespace velmoria::studio {
namespace {

std::function<void()>& clean_up_slot() {
  static std::function<void()> slot;
  return slot;
}

int on_display_lost(Display*) {
  velmoria::log_line("[window] the display went away; the window ends as a clean exit");
  if (auto& clean_up = clean_up_slot()) clean_up();
  ::_exit(0);
}

}  // namespace

void on_display_end(std::function<void()> clean_up) {
  clean_up_slot() = std::move(clean_up);
  // Clearing leaves an installed handler in place; it then finds the slot empty and just logs and
  // exits.
  if (!clean_up_slot()) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display && GDK_IS_X11_DISPLAY(display)) XSetIOErrorHandler(on_display_lost);
}

}  // namespace velmoria::studio
