/*
 * Drives the desktop by putting pointer and key events into the X server and by looking up the GTK
 * widgets to aim at. The lookups walk this process's own widget trees and hand back borrowed
 * widgets, whose middle is turned into screen coordinates for a click. All X calls share GDK's
 * default display connection, so GTK must be running on X11 first. Sending an event only flushes
 * it to the server: the application sees it once its main loop runs, so callers wait before
 * checking the effect.
 */
#include "real_input.h"

#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

#include <functional>

namespace velmoria::window_test {
namespace {

Display* x_display() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// The result names a physical key, not a character: "a" and "A" give the same code, so Shift is
// the caller's concern.
KeyCode code_of(const std::string& key) {
  return XKeysymToKeycode(x_display(), XStringToKeysym(key.c_str()));
}

// Sends without flushing. Each call with `down` true needs its match with false, or the server
// keeps the keys held for later input.
void hold(const std::vector<std::string>& modifiers, bool down) {
  for (const auto& key : modifiers) XTestFakeKeyEvent(x_display(), code_of(key), down, CurrentTime);
}

// Drops every underscore, so "_Open" compares equal to "Open".
std::string without_mnemonic(const char* label) {
  std::string out;
  for (const char* c = label; *c; ++c)
    if (*c != '_') out.push_back(*c);
  return out;
}

// Visits a parent before its children. The visitor cannot stop the walk, so searches keep their
// own `found` guard.
void each_widget(GtkWidget* widget, const std::function<void(GtkWidget*)>& visit) {
  visit(widget);
  if (!GTK_IS_CONTAINER(widget)) return;
  // GTK takes a plain function and one pointer, so the visitor travels by address; `walk` outlives
  // the call because the walk is synchronous.
  struct Walk {
    const std::function<void(GtkWidget*)>* visit;
  } walk{&visit};
  gtk_container_forall(GTK_CONTAINER(widget), [](GtkWidget* child, gpointer data) {
    each_widget(child, *static_cast<Walk*>(data)->visit);
  }, &walk);
}

}  // namespace

// Adds the window's screen origin, the widget's offset in it and the point: 100 + 20 + 10.7 gives
// 130, the fraction being cut. The toplevel must be realized, or it has no window to ask.
ScreenPoint on_screen(GtkWidget* widget, double x, double y) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  int within_x = 0, within_y = 0;
  gtk_widget_translate_coordinates(widget, toplevel, 0, 0, &within_x, &within_y);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(toplevel), &origin_x, &origin_y);
  return {origin_x + within_x + static_cast<int>(x), origin_y + within_y + static_cast<int>(y)};
}

void click(ScreenPoint at, int button, const std::vector<std::string>& modifiers) {
  Display* display = x_display();
  // Button events carry no position, so the pointer has to move first.
  XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
  hold(modifiers, true);
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
  hold(modifiers, false);
  XFlush(display);
}

void press(const std::string& key, const std::vector<std::string>& modifiers) {
  Display* display = x_display();
  hold(modifiers, true);
  XTestFakeKeyEvent(display, code_of(key), True, CurrentTime);
  XTestFakeKeyEvent(display, code_of(key), False, CurrentTime);
  hold(modifiers, false);
  XFlush(display);
}

void type(const std::string& text) {
  Display* display = x_display();
  for (char c : text) {
    // Printable ASCII characters have the same numbers as their keysyms, so the cast is enough; a
    // newline becomes Return. For "W" the key's unshifted keysym is "w", which differs, so Shift
    // goes around it.
    KeySym sym = c == ' ' ? XK_space : c == '\n' ? XK_Return : static_cast<KeySym>(static_cast<unsigned char>(c));
    KeyCode code = XKeysymToKeycode(display, sym);
    // A character on the key's shifted level needs Shift.
    bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != sym;
    if (shifted) XTestFakeKeyEvent(display, code_of("Shift_L"), True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, code_of("Shift_L"), False, CurrentTime);
  }
  XFlush(display);
}

// This is a request, not a destroy: the window's own close handling runs and may put a question
// first.
void ask_to_close(GtkWindow* window) {
  Display* display = x_display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window)));
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
  XFlush(display);
}

// The window must already be viewable, since X answers focus on an unmapped one with an error.
void focus(GtkWindow* window) {
  Display* display = x_display();
  XSetInputFocus(display, GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))), RevertToParent, CurrentTime);
  XFlush(display);
}

bool save_screen(const std::string& path) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (!picture) return false;
  bool saved = gdk_pixbuf_save(picture, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved;
}

GtkWidget* find_button(GtkWidget* root, const std::string& label) {
  GtkWidget* found = nullptr;
  each_widget(root, [&](GtkWidget* widget) {
    if (found || !GTK_IS_BUTTON(widget) || !gtk_widget_get_mapped(widget)) return;
    const char* text = gtk_button_get_label(GTK_BUTTON(widget));
    if (text && without_mnemonic(text) == label) found = widget;
  });
  return found;
}

// An open menu lives in a toplevel of its own, so every toplevel is searched, not just the main
// window.
GtkWidget* find_menu_item(const std::string& label) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* entry = all; entry && !found; entry = entry->next) {
    if (!gtk_widget_get_mapped(GTK_WIDGET(entry->data))) continue;
    each_widget(GTK_WIDGET(entry->data), [&](GtkWidget* widget) {
      if (found || !GTK_IS_MENU_ITEM(widget) || !gtk_widget_get_mapped(widget)) return;
      const char* text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
      if (text && without_mnemonic(text) == label) found = widget;
    });
  }
  // Frees the list alone; the widgets in it still belong to GTK.
  g_list_free(all);
  return found;
}

GtkWidget* shown_window(GType type) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* entry = all; entry; entry = entry->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(entry->data, type) && gtk_widget_get_visible(GTK_WIDGET(entry->data)))
      found = GTK_WIDGET(entry->data);
  g_list_free(all);
  return found;
}

// Unlike `find_button`, this also lists buttons that are not mapped; those without a label are
// left out.
std::vector<std::string> button_labels(GtkWidget* root) {
  std::vector<std::string> labels;
  each_widget(root, [&](GtkWidget* widget) {
    if (!GTK_IS_BUTTON(widget)) return;
    if (const char* text = gtk_button_get_label(GTK_BUTTON(widget))) labels.push_back(without_mnemonic(text));
  });
  return labels;
}

ScreenPoint centre(GtkWidget* widget) {
  GtkAllocation box;
  gtk_widget_get_allocation(widget, &box);
  return on_screen(widget, box.width / 2.0, box.height / 2.0);
}

}  // namespace velmoria::window_test
