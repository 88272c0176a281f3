// "Theme: system" follows the desktop's dark setting. The desktop portal's color-scheme
// (org.freedesktop.appearance), read at start and followed while it changes, becomes GTK's
// gtk-application-prefer-dark-theme, from which the web view answers the page's
// prefers-color-scheme. Without the portal GTK's own setting stays as the desktop set it.
#pragma once

namespace velmoria::gtk {

// Starts reading and following the setting on the session bus; nothing waits on the bus.
void follow_desktop_color_scheme();

// The portal's color-scheme value (0 no preference, 1 dark, 2 light) as GTK's dark preference:
// true for dark only.
constexpr bool prefers_dark(unsigned scheme) { return scheme == 1; }

}  // namespace velmoria::gtk
