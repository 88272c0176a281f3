// The member's own input for the window tests: pointer clicks and key presses made by the X server
// (XTest), the window manager's close request, and pictures of the whole screen (menus and dialogs
// the toolkit draws included). Nothing here calls into the page: what arrives is what a member's
// mouse and keyboard send.
#pragma once

#include <string>
#include <vector>

#include <gtk/gtk.h>

namespace velmoria::window_test {

// A point of the widget's window, in screen coordinates.
struct ScreenPoint {
  int x = 0;
  int y = 0;
};
ScreenPoint on_screen(GtkWidget* widget, double x, double y);

// Moves the pointer there and clicks `button` (1 left, 2 middle, 3 right), with `modifier` keys
// (X keysym names such as "Control_L") held down around the click.
void click(ScreenPoint at, int button = 1, const std::vector<std::string>& modifiers = {});
// Presses and releases one key (a keysym name: "Escape", "Return", "q") with `modifiers` held.
void press(const std::string& key, const std::vector<std::string>& modifiers = {});
// Types printable ASCII text key by key, Shift where a character needs it.
void type(const std::string& text);
// What the window manager sends when the member clicks the window's close button.
void ask_to_close(GtkWindow* window);
// Gives the window the keyboard, as the window manager does for the window in front.
void focus(GtkWindow* window);

// Saves the whole screen as a PNG; false when it could not.
bool save_screen(const std::string& path);

// The first button, among `root`'s descendants (internal children included), whose label reads
// `label` once its mnemonic underscore is gone; null when none does.
GtkWidget* find_button(GtkWidget* root, const std::string& label);
// The shown menu item (of any open menu) whose label reads `label`; null when none does.
GtkWidget* find_menu_item(const std::string& label);
// The last shown top-level window of `type` (a class or an interface, such as
// GTK_TYPE_MESSAGE_DIALOG or GTK_TYPE_FILE_CHOOSER); null when none shows.
GtkWidget* shown_window(GType type);
// The labels of every button under `root`.
std::vector<std::string> button_labels(GtkWidget* root);
// The centre of a widget, on the screen.
ScreenPoint centre(GtkWidget* widget);

}  // namespace velmoria::window_test
